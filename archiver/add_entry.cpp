// One archive entry written from a source file or a directory. Chunks are read straight into
// the engine's chunk buffer, as long as next_chunk_length allows: a chunk never crosses the
// end of the window, so no block wraps inside it.
#include "archiver/add_entry.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archiver/archive_end.h"
#include "archiver/archive_entry.h"
#include "archiver/archive_format.h"
#include "archiver/fs_helpers.h"
#include "archiver/paths.h"
#include "archiver/progress.h"
#include "archiver/run_state.h"
#include "engine/chunk_coder.h"
#include "engine/content_detect.h"
#include "engine/engine_state.h"
#include "engine/format_constants.h"
#include "engine/stream_io.h"
#include "platform/platform.h"

uint8_t g_reset_flag = 0;
uint8_t g_solid_started = 0;
int64_t g_archive_size_before = 0;

namespace {

bool g_archive_ready = false;  // the archive's end has been checked for this run
// The archive holds the begun entry at g_entry_offset: from the opening of the archive for it
// until it is closed complete or cut off, also when its stream is gone after a failed close.
bool g_entry_begun = false;

// The archive's unfinished last entry could not be cut off: the message and exit status 1.
[[noreturn]] void fail_unfinished_entry_kept() {
  printf("The unfinished entry could not be removed from %s.\n", g_archive_path);
  exit(1);
}

// The archive is damaged at offset end: the message and exit status 1, nothing appended.
[[noreturn]] void fail_damaged_archive_before_append(uint64_t end) {
  printf("Archive %s is damaged at offset %" PRIu64 "; nothing was added.\n", g_archive_path,
         end);
  exit(1);
}

// Before the run's first entry: an archive that ends in the tail of an interrupted add is cut
// back to that tail's start, since no reader could pass it to reach what this run appends; an
// archive damaged in any other way, or one that cannot be read, is left as it is and the run
// ends.
void ready_archive_for_append() {
  if (g_archive_ready) return;
  g_archive_ready = true;
  uint64_t end = 0;
  switch (find_archive_end(end)) {
    case ArchiveEnd::COMPLETE:
      return;
    case ArchiveEnd::UNFINISHED:
      printf("The unfinished entry at offset %" PRIu64 " of %s is removed before adding.\n", end,
             g_archive_path);
      if (!plat_truncate_file(g_archive_path, static_cast<int64_t>(end))) {
        fail_unfinished_entry_kept();
      }
      g_archive_size_before = static_cast<int64_t>(end);
      return;
    case ArchiveEnd::DAMAGED:
      fail_damaged_archive_before_append(end);
    case ArchiveEnd::UNREADABLE:
      fail_source_file(g_archive_path);
  }
}

void write_time(uint64_t filetime) {
  write_le64(filetime);
  g_io.entry_length += 8;
}

void check_archive_writes() {
  if (ferror(g_io.out_file)) abort_entry("Write error on archive %s", g_archive_path);
}

void reset_engine_if_due() {
  if (!g_solid || !g_solid_started) {
    engine_reset_window(g_settings.window_size, ENGINE_COMPRESS);
    engine_reset_models();
    if (g_solid) g_solid_started = 1;
    g_reset_flag = 1;
  } else {
    g_reset_flag = 0;
  }
}

// "File too large: %s" and exit status 1, before the archive is opened for the entry.
[[noreturn]] void fail_file_too_large(const char* path) {
  close_entry_streams();
  printf("File too large: %s\n", path);
  exit(1);
}

void write_header(const char* file_name, const char* rel_dir, bool has_data) {
  g_entry_flags = static_cast<uint8_t>((g_solid ? ENTRY_SOLID : 0) |
                                       (g_reset_flag ? ENTRY_RESET : 0) |
                                       (has_data ? ENTRY_HAS_DATA : 0));
  memset(g_entry_name, 0, PATH_BUF);
  const size_t dir_len = strlen(rel_dir);
  memcpy(g_entry_name, rel_dir, dir_len);
  memcpy(g_entry_name + dir_len, file_name, strlen(file_name) + 1);
  write_entry_head(g_entry_flags, g_entry_name, static_cast<uint64_t>(g_progress.file_size),
                   g_settings.window_size);
}

void compress_file(const char* path) {
  bool first_chunk = true;
  while (g_progress.file_pos < g_progress.file_size) {
    const uint32_t chunk_len =
        next_chunk_length(static_cast<uint64_t>(g_progress.file_size - g_progress.file_pos));
    uint8_t* chunk = g_buffers.chunk_buf;
    if (fread(chunk, 1, chunk_len, g_io.in_file) != chunk_len) {
      abort_entry("Source file %s ended before its size was read", path);
    }

    int32_t type = first_chunk ? g_analyzer.detect_file_type_checked(chunk, chunk_len)
                               : g_analyzer.analyze_slice(chunk, chunk_len);
    first_chunk = false;
    compress_chunk(chunk, chunk_len, type);
    check_archive_writes();

    g_progress.file_pos += chunk_len;
    g_bytes_done += chunk_len;
    if (g_verbose) {
      print_progress(path, g_progress.file_pos, static_cast<int64_t>(g_io.entry_length), false);
    }
  }
  write_time(get_file_mtime(path));
}

// One time per level of the directory's path, outermost first, the directory itself last: the
// levels of the stored name, which is the path below its root prefix. So they are counted in
// the path from the prefix's last character on, the root's separator, which ends no level.
void write_dir_times(const char* path) {
  char level[PATH_BUF];
  const char* d = dir_part(path);
  const size_t root = static_cast<size_t>(plat_root_prefix_len());
  if (strlen(d) < root) return;
  const char* below_root = d + root - 1;
  for (size_t end = next_dir_level(below_root, 0); end != 0;
       end = next_dir_level(below_root, end)) {
    memcpy(level, d, root - 1 + end);
    level[root - 1 + end] = '\0';
    write_time(get_file_mtime(level));
  }
}

}  // namespace

bool entry_in_progress() { return g_entry_begun; }

void open_archive_for_entry() {
  open_for_append(g_archive_path);
  g_entry_offset = static_cast<uint64_t>(stream_length(g_io.out_file));
  seek_output(g_io.out_file, static_cast<int64_t>(g_entry_offset));
  g_entry_begun = true;
}

void close_entry_streams() {
  if (g_io.in_file) fclose(g_io.in_file);
  if (g_io.out_file) fclose(g_io.out_file);
  g_io.in_file = nullptr;
  g_io.out_file = nullptr;
}

void cut_unfinished_entry() {
  if (!entry_in_progress()) return;
  close_entry_streams();
  g_entry_begun = false;
  if (plat_truncate_file(g_archive_path, static_cast<int64_t>(g_entry_offset))) {
    printf("The unfinished entry was removed; the archive ends after its last complete entry.\n");
  } else {
    printf("The unfinished entry could not be removed from %s.\n", g_archive_path);
  }
  fflush(stdout);
}

void abort_entry(const char* message, const char* what) {
  if (g_verbose) printf("\n");  // below an open progress line
  printf(message, what);
  printf("\n");
  cut_unfinished_entry();
  close_entry_streams();
  exit(1);
}

void add_entry(char* path, char* file_name, char* rel_dir, bool has_data) {
  if (strlen(rel_dir) + strlen(file_name) >= static_cast<size_t>(PATH_BUF)) {
    fail_path_too_long((std::string(rel_dir) + file_name).c_str());
  }
  if (has_data) open_input_or_die(path);
  // 0 for a directory entry: its path ends in a separator.
  g_progress.file_size = get_file_size(path);
  if (g_progress.file_size > static_cast<int64_t>(VARINT_MAX)) fail_file_too_large(path);
  ready_archive_for_append();
  reset_engine_if_due();
  // Everything the blocks need is allocated before the archive is opened, so that running
  // out of memory leaves it as it was.
  if (g_progress.file_size > 0) engine_reserve(ENGINE_COMPRESS);
  open_archive_for_entry();

  normalize_path(path);
  if (g_recurse) {
    normalize_path(file_name);
    normalize_path(rel_dir);
  }
  reset_output_counters();
  write_header(file_name, rel_dir, has_data);
  if (has_data) {
    compress_file(path);
  } else {
    write_dir_times(path);
  }
  finish_archive_entry(path, has_data);
}

void finish_archive_entry(const char* path, bool final_line) {
  if (final_line && g_verbose) {
    print_progress(path, g_progress.file_size, static_cast<int64_t>(g_io.entry_length), true);
  }
  seek_output(g_io.out_file, static_cast<int64_t>(g_entry_offset));
  write_le64(g_io.entry_length);
  fflush(g_io.out_file);
  check_archive_writes();
  if (g_io.in_file) fclose(g_io.in_file);
  g_io.in_file = nullptr;
  int closed = fclose(g_io.out_file);
  g_io.out_file = nullptr;
  if (closed != 0) {
    // The entry is still begun, so it is cut off; nothing is buffered any more, so the cut
    // cannot be undone by a late flush.
    abort_entry("Write error on archive %s", g_archive_path);
  }
  g_entry_begun = false;
}
