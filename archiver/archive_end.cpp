// The walk before appending, and the two tests that tell the tail of an interrupted add from
// damage: the unfinished entry walked field by field as the writer lays it out, and a scan of
// every offset behind its start for what could be a complete entry. Both only read, and both
// compare lengths with what is left of the archive, never add them to an offset first.
#include "archiver/archive_end.h"

#include <cstdio>

#include "archiver/archive_entry.h"
#include "archiver/archive_format.h"
#include "archiver/fs_helpers.h"
#include "archiver/run_state.h"
#include "engine/block_format.h"
#include "engine/little_endian.h"
#include "engine/stream_io.h"
#include "engine/varint.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t TIME_BYTES = 8;
// The smallest entry head: length, flags, a 1-byte name length, the name's NUL, a 1-byte
// file size and a 4-byte window size.
constexpr uint64_t HEAD_MIN = 8 + 1 + 1 + 1 + 1 + 4;
// The most bytes the readers read of a head: the length, the flags, a varint read as far as it
// can go and the longest name.
constexpr uint32_t HEAD_READ_MAX = 8 + 1 + 5 + PATH_BUF;
// Offsets are sifted in steps of this many bytes (and the 8-byte length and the flags of the
// last offsets of a step, read with it).
constexpr uint32_t SCAN_STEP = 1 << 16;

uint8_t g_scan_buffer[SCAN_STEP + 9];
static_assert(HEAD_READ_MAX <= sizeof g_scan_buffer, "a head is read again into the scan buffer");
// A read of the walk came up short before the archive's end: it failed.
bool g_read_failed = false;

// fread from the walk's stream. A read that comes up short without reaching the end of the
// file failed; it is noted here, so that the walk sees the failure also where nothing sets the
// stream's error indicator (a read function put in front of the runtime's).
size_t read_archive(void* out, size_t n) {
  const size_t got = fread(out, 1, n, g_io.in_file);
  if (got < n && !feof(g_io.in_file)) g_read_failed = true;
  return got;
}

// Whether flags is one of the six values the writer gives: no bit above ENTRY_HAS_DATA, and
// ENTRY_RESET or, for the later entries of a solid run, ENTRY_SOLID.
bool is_written_flags(uint8_t flags) {
  return (flags & ~(ENTRY_SOLID | ENTRY_RESET | ENTRY_HAS_DATA)) == 0 &&
         (flags & (ENTRY_SOLID | ENTRY_RESET)) != 0;
}

// Whether the entry at g_entry_offset, whose head the readers refuse, was begun and never
// finished: its length field, as far as the archive holds it, is all zero. The head is read
// again as far as the readers read one, so that a read of it that failed is seen here. Leaves
// the stream anywhere.
bool entry_is_unfinished() {
  seek_output(g_io.in_file, static_cast<int64_t>(g_entry_offset));
  const size_t n = read_archive(g_scan_buffer, HEAD_READ_MAX);
  for (size_t k = 0; k < n && k < 8; k++) {
    if (g_scan_buffer[k] != 0) return false;
  }
  return n > 0;
}

// One field of an unfinished entry as the walk finds it.
enum class Field {
  OK,   // there, and a value the writer writes
  END,  // the archive ends inside it
  BAD,  // there, but a value no writer writes
};

#define TAKE(field)                         \
  do {                                      \
    const Field taken_ = (field);           \
    if (taken_ != Field::OK) return taken_; \
  } while (0)

// Reads an unfinished entry's fields in order. pos: offset of the next field; field: offset
// of the last one begun, where a BAD one stands (and ends at pos, unless its varint could not
// be read at all).
struct EntryCursor {
  uint64_t pos;
  uint64_t field;

  Field skip(uint64_t n) {
    field = pos;
    if (n > g_archive_length - pos) return Field::END;
    pos += n;
    seek_output(g_io.in_file, static_cast<int64_t>(pos));
    return Field::OK;
  }
  Field bytes(void* out, uint32_t n) {
    field = pos;
    if (n > g_archive_length - pos || read_archive(out, n) != n) return Field::END;
    pos += n;
    return Field::OK;
  }
  Field varint(uint64_t& value, uint64_t min, uint64_t max) {
    field = pos;
    if (read_varint(value) != ReadResult::OK) {
      return feof(g_io.in_file) ? Field::END : Field::BAD;
    }
    pos += varint_size(value);
    return value < min || value > max ? Field::BAD : Field::OK;
  }
};

// One block: three parts behind their lengths, each within what a writer produces, the first
// holding the tag and the segment length, which must fit what is left of the file (left).
Field walk_block(EntryCursor& cur, uint64_t left, uint32_t& segment) {
  uint64_t l1 = 0;
  TAKE(cur.varint(l1, first_part_min(BLOCK_TAG_PLAIN), PART1_MAX));
  uint8_t header[BLOCK_HEADER_MAX];
  TAKE(cur.bytes(header, 1));
  const uint32_t tag = header[0];
  if (!is_block_tag(tag) || l1 < first_part_min(tag)) return Field::BAD;
  const uint32_t header_size = block_header_size(tag);
  TAKE(cur.bytes(header + 1, header_size - 1));
  segment = segment_length_at(header + header_size - 3);
  if (segment > left) return Field::BAD;
  TAKE(cur.skip(l1 - header_size));
  uint64_t l2 = 0, l3 = 0;
  TAKE(cur.varint(l2, PART2_MIN, PART2_MAX));
  TAKE(cur.skip(l2));
  TAKE(cur.varint(l3, PART3_MIN, PART3_MAX));
  return cur.skip(l3);
}

// Walks the unfinished entry from its start (cur.pos, where the stream stands) as the writer
// lays an entry out. OK: the entry is whole and ends at cur.pos.
Field walk_unfinished_entry(EntryCursor& cur) {
  TAKE(cur.skip(8));  // the length field, zero as far as the archive holds it
  uint8_t flags = 0;
  TAKE(cur.bytes(&flags, 1));
  if (!is_written_flags(flags)) return Field::BAD;
  uint64_t name_length = 0;
  TAKE(cur.varint(name_length, 1, PATH_BUF));
  char name[PATH_BUF];
  TAKE(cur.bytes(name, static_cast<uint32_t>(name_length)));
  if (name[name_length - 1] != '\0') return Field::BAD;
  uint64_t file_size = 0, window_size = 0;
  TAKE(cur.varint(file_size, 0, VARINT_MAX));
  TAKE(cur.varint(window_size, WINDOW_SIZE_MIN, WINDOW_SIZE_MAX));
  if (!is_allowed_window_size(window_size)) return Field::BAD;
  if (!(flags & ENTRY_HAS_DATA)) {
    if (file_size != 0) return Field::BAD;
    return cur.skip(TIME_BYTES * count_dir_times(name));
  }
  for (uint64_t covered = 0; covered < file_size;) {
    uint32_t segment = 0;
    TAKE(walk_block(cur, file_size - covered, segment));
    covered += segment;
  }
  return cur.skip(TIME_BYTES);
}

#undef TAKE

// Whether every byte of the archive from offset to its end is zero.
bool only_zeros_from(uint64_t offset) {
  seek_output(g_io.in_file, static_cast<int64_t>(offset));
  size_t n = 0;
  while ((n = read_archive(g_scan_buffer, SCAN_STEP)) > 0) {
    for (size_t k = 0; k < n; k++) {
      if (g_scan_buffer[k] != 0) return false;
    }
  }
  return true;
}

// Where a zero fill that runs to the archive's end may begin in the bad field at
// [cur.field, cur.pos): behind the field's last byte that is not zero, when the field ends in
// a zero byte, since a crash's fill can begin inside a field (`80 ff 00 00` is no window
// size); the field's start otherwise, as a field whose written bytes are wrong is no fill.
uint64_t zero_fill_start(const EntryCursor& cur) {
  const uint64_t n = cur.pos - cur.field;
  if (n == 0 || n > SCAN_STEP) return cur.field;
  seek_output(g_io.in_file, static_cast<int64_t>(cur.field));
  if (read_archive(g_scan_buffer, n) != n) return cur.field;
  uint64_t end = n;
  while (end > 0 && g_scan_buffer[end - 1] == 0) end--;
  return end == n ? cur.field : cur.field + end;
}

// Whether a complete entry could begin at offset: a head that passes the readers' check, flags
// the writer gives, sizes, and a length that fits what follows the sizes (exactly the times of
// a directory or of an empty file, more than the time of a file with data).
bool could_be_complete_entry(uint64_t offset) {
  g_entry_offset = offset;
  seek_output(g_io.in_file, static_cast<int64_t>(offset));
  uint64_t file_size = 0;
  uint32_t window_size = 0;
  if (read_entry_head() != ReadResult::OK || !is_written_flags(g_entry_flags) ||
      read_entry_sizes(file_size, window_size) != ReadResult::OK ||
      g_io.entry_length < g_entry_bytes_read) {
    return false;
  }
  const uint64_t body = g_io.entry_length - g_entry_bytes_read;
  if (!(g_entry_flags & ENTRY_HAS_DATA)) {
    return file_size == 0 && body == TIME_BYTES * count_dir_times(g_entry_name);
  }
  return file_size == 0 ? body == TIME_BYTES : body > TIME_BYTES;
}

// Whether any offset behind start begins what could be a complete entry. Reads the rest of
// the archive once; the full check runs only where the length fits and the flags are written.
bool complete_entry_behind(uint64_t start) {
  for (uint64_t step = start + 1; step < g_archive_length; step += SCAN_STEP) {
    seek_output(g_io.in_file, static_cast<int64_t>(step));
    const size_t n = read_archive(g_scan_buffer, sizeof g_scan_buffer);
    for (size_t i = 0; i < SCAN_STEP && i + 9 <= n; i++) {
      const uint64_t offset = step + i;
      const uint64_t length = load_u64(g_scan_buffer + i);
      if (length < HEAD_MIN || length > g_archive_length - offset) continue;
      if (!is_written_flags(g_scan_buffer[i + 8])) continue;
      if (could_be_complete_entry(offset)) return true;
    }
  }
  return false;
}

// Whether the unfinished entry at offset is the tail of an interrupted add (see the header).
bool is_interrupted_tail(uint64_t offset) {
  seek_output(g_io.in_file, static_cast<int64_t>(offset));
  EntryCursor cur{offset, offset};
  switch (walk_unfinished_entry(cur)) {
    case Field::OK:
      if (cur.pos < g_archive_length) return false;  // whole, and bytes follow it
      break;
    case Field::END:
      break;
    case Field::BAD:
      if (!only_zeros_from(zero_fill_start(cur))) return false;
      break;
  }
  return !complete_entry_behind(offset);
}

}  // namespace

ArchiveEnd find_archive_end(uint64_t& end_offset) {
  end_offset = 0;
  FILE* f = open_archive_reader();
  if (f == nullptr) {
    uint32_t attributes = 0;
    if (plat_get_attributes(g_archive_path, &attributes)) return ArchiveEnd::UNREADABLE;
    return ArchiveEnd::COMPLETE;  // created empty by the first entry
  }
  const uint8_t solid = g_solid;      // the head reader sets it; here it is the -s of the run
  FILE* const source = g_io.in_file;  // the head reader reads g_io.in_file
  g_io.in_file = f;
  int64_t length = stream_length(f);
  g_archive_length = length < 0 ? 0 : static_cast<uint64_t>(length);
  g_entry_offset = 0;
  g_read_failed = false;
  ArchiveEnd end = ArchiveEnd::COMPLETE;
  // The stream stands at g_entry_offset (stream_length rewinds it): a head read and one seek
  // to the next entry, as listing walks. A head the readers take has a length other than zero.
  // A stream without a length walks nothing: the archive's length is taken as 0.
  while (g_entry_offset < g_archive_length) {
    if (read_entry_head() == ReadResult::OK) {
      advance_to_next_entry();
      continue;
    }
    end = ArchiveEnd::DAMAGED;
    if (entry_is_unfinished()) {
      const uint64_t unfinished = g_entry_offset;
      if (is_interrupted_tail(unfinished)) end = ArchiveEnd::UNFINISHED;
      g_entry_offset = unfinished;
    }
    break;
  }
  // A read that failed made the walk stop where the file does not end, or take bytes it
  // never read for zeros or for nothing behind: the end it found means nothing. Seeks clear
  // only the end-of-file indicator, so the error indicator tells of a failed read anywhere
  // in the walk (the rewind of stream_length, which clears it, came before). Any failure
  // that decides an end shows in the walk's own reads too: a refused head is read again,
  // and the tests of an unfinished entry read the rest of the archive.
  if (length < 0 || g_read_failed || ferror(f)) end = ArchiveEnd::UNREADABLE;
  end_offset = g_entry_offset;
  fclose(f);
  g_io.in_file = source;
  g_solid = solid;
  return end;
}
