// The walk and the damage check. All arithmetic on lengths is done so that it cannot wrap: an
// entry length is compared with what is left of the archive, never added to an offset first.
#include "archiver/archive_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archiver/fs_helpers.h"
#include "archiver/paths.h"
#include "archiver/run_state.h"
#include "engine/format_constants.h"
#include "engine/little_endian.h"
#include "engine/stream_io.h"
#include "engine/varint.h"
#include "platform/platform.h"

uint64_t g_archive_length = 0;
uint64_t g_entry_offset = 0;
uint8_t g_entry_flags = 0;
char g_entry_name[PATH_BUF];
uint64_t g_entry_bytes_read = 0;

namespace {

constexpr uint32_t NAME_LENGTH_MAX = PATH_BUF;  // 259 characters and the NUL

// The walk's read buffer: a block's parts and most entries of small files come in one read.
char g_archive_buffer[1 << 16];

bool read_le64(uint64_t& value) {
  uint8_t bytes[8];
  if (fread(bytes, 1, 8, g_io.in_file) != 8) return false;
  value = load_u64(bytes);
  return true;
}

}  // namespace

FILE* open_archive_reader() {
  FILE* f = plat_fopen(g_archive_path, "rb");
  if (f != nullptr) setvbuf(f, g_archive_buffer, _IOFBF, sizeof g_archive_buffer);
  return f;
}

void open_archive_for_walk() {
  g_io.in_file = open_archive_reader();
  if (g_io.in_file == nullptr) fail_source_file(g_archive_path);
  int64_t length = stream_length(g_io.in_file);
  if (length < 0) fail_source_file(g_archive_path);  // the stream reports no position
  g_archive_length = static_cast<uint64_t>(length);
  g_entry_offset = 0;
}

ReadResult read_entry_head() {
  g_entry_name[0] = '\0';
  g_entry_bytes_read = 0;
  if (!read_le64(g_io.entry_length)) return ReadResult::DAMAGED;
  int flags = getc(g_io.in_file);
  if (flags == EOF) return ReadResult::DAMAGED;
  g_entry_flags = static_cast<uint8_t>(flags);
  g_solid = g_entry_flags & ENTRY_SOLID;
  uint64_t name_varint = 0;
  KRU_CHECK(read_varint(name_varint));
  uint32_t name_length = static_cast<uint32_t>(name_varint & 0xFFFF);
  if (name_length == 0 || name_length > NAME_LENGTH_MAX) return ReadResult::DAMAGED;
  if (fread(g_entry_name, 1, name_length, g_io.in_file) != name_length) {
    g_entry_name[0] = '\0';
    return ReadResult::DAMAGED;
  }
  if (g_entry_name[name_length - 1] != '\0') {
    g_entry_name[0] = '\0';
    return ReadResult::DAMAGED;
  }
  uint64_t head_bytes = 8 + 1 + varint_size(name_varint) + name_length;
  if (g_io.entry_length < head_bytes) return ReadResult::DAMAGED;
  if (g_entry_offset > g_archive_length ||
      g_io.entry_length > g_archive_length - g_entry_offset) {
    return ReadResult::DAMAGED;
  }
  g_entry_bytes_read = head_bytes;
  return ReadResult::OK;
}

bool is_allowed_window_size(uint64_t window_size) {
  for (uint64_t allowed = WINDOW_SIZE_MIN; allowed <= WINDOW_SIZE_MAX; allowed <<= 1) {
    if (window_size == allowed) return true;
  }
  return false;
}

ReadResult read_entry_sizes(uint64_t& file_size, uint32_t& window_size) {
  KRU_CHECK(read_varint(file_size));
  uint64_t window = 0;
  KRU_CHECK(read_varint(window));
  if (!is_allowed_window_size(window)) return ReadResult::DAMAGED;
  window_size = static_cast<uint32_t>(window);
  // A varint has one form, so the reads took exactly these bytes.
  g_entry_bytes_read += varint_size(file_size) + varint_size(window);
  return ReadResult::OK;
}

void advance_to_next_entry() {
  g_entry_offset += g_io.entry_length;
  seek_output(g_io.in_file, static_cast<int64_t>(g_entry_offset));
}

void pass_read_entry() { g_entry_offset += g_io.entry_length; }

void write_le64(uint64_t v) {
  for (int k = 0; k < 8; k++) putc(static_cast<int>((v >> (8 * k)) & 0xFF), g_io.out_file);
}

namespace {

// No head field can fail to fit under the caller's limits: names and window sizes are small,
// and a file size over VARINT_MAX is refused before its entry begins.
void write_head_varint(uint64_t v) {
  const bool written = write_varint(v);
  (void)written;
}

}  // namespace

void write_entry_head(uint8_t flags, const char* name, uint64_t file_size, uint64_t window_size) {
  write_le64(0);
  g_io.entry_length += 8;
  putc(flags, g_io.out_file);
  g_io.entry_length += 1;
  const uint32_t name_length = static_cast<uint32_t>(strlen(name) + 1) & 0xFFFF;
  write_head_varint(name_length);
  fwrite(name, 1, name_length, g_io.out_file);
  g_io.entry_length += name_length;
  write_head_varint(file_size);
  write_head_varint(window_size);
}

size_t next_dir_level(const char* name, size_t end) {
  if (end == 0) {
    if (name[0] == '\0') return 0;
    end = 1;  // the first character ends no level
  }
  for (size_t i = end; name[i] != '\0'; i++) {
    if (is_path_separator(name[i])) return i + 1;
  }
  return 0;
}

uint32_t count_dir_times(const char* name) {
  uint32_t count = 0;
  for (size_t end = next_dir_level(name, 0); end != 0; end = next_dir_level(name, end)) count++;
  return count;
}

void fail_damaged_archive() {
  fflush(stdout);
  fputs("size error\n", stderr);
  exit(1);
}
