// The `x` command's worker: walks the archive's entries in order and, entry by entry, writes
// it below the destination, decodes it without writing (an unwanted or refused entry of a
// solid run, so that the engine's state reaches the run's later entries exactly as it was
// written), or passes over it after its head.
//
// Nothing is ever created or written outside g_dest_dir: every path is the destination joined
// with the stored name (or a prefix of it), and an entry whose name would climb above the
// destination, or whose joined path would pass the path limit, is refused before anything of
// it is created. Each decoded block is written with one write behind the one before it, from
// the window (a plain block) or the chunk buffer (a filtered one); the window keeps the
// filtered bytes that later blocks refer to.
#include "archiver/extract.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "archiver/archive_entry.h"
#include "archiver/archive_format.h"
#include "archiver/extract_paths.h"
#include "archiver/fs_helpers.h"
#include "archiver/listing.h"
#include "archiver/paths.h"
#include "archiver/run_state.h"
#include "engine/block_format.h"
#include "engine/engine_state.h"
#include "engine/little_endian.h"
#include "engine/read_result.h"
#include "engine/segment_coding.h"
#include "engine/stream_io.h"
#include "platform/platform.h"

namespace {

// Why an entry that the wildcard selects is not written.
enum class Refusal { NONE, OUTSIDE, TOO_LONG };

uint8_t g_selected = 0;  // 1: the entry is written; 0: it is only decoded
char g_out_dir[PATH_SCRATCH];  // the directory to create for the entry
// Two caches of the directories that entries ask for, one per question, since entries come
// in two orders: the entries of one directory follow each other and are followed by those of
// a directory near it, or the entries of a few directories take turns (files sorted by their
// extension across a tree). g_asked_dirs: was this very directory asked for earlier in the
// run? Then nothing is asked again. g_made_dir, the directory of the entry before: which
// levels of a new directory are new? A subdirectory or a sibling of it shares the levels
// above, which make_directories_after passes over.
std::unordered_set<std::string> g_asked_dirs;  // forgotten when it grows large: costs calls only
constexpr size_t ASKED_DIRS_MAX = 4096;
char g_made_dir[PATH_SCRATCH];

constexpr size_t PATH_MAX_CHARS = PATH_BUF - 1;

// The entry's two joined paths: the output path in g_dir_buf (dest, '\', stored name) and
// the directory to create in g_out_dir (dest, '\', relative_dir_part of the name; the output
// path itself for a directory entry). Both are left empty when the entry is refused.
Refusal build_entry_paths(bool has_data) {
  char rel_dir[PATH_SCRATCH];
  snprintf(rel_dir, sizeof rel_dir, "%s", relative_dir_part(g_entry_name));
  g_dir_buf[0] = '\0';
  g_out_dir[0] = '\0';
  if (name_leads_above(g_entry_name) || name_leads_above(rel_dir)) return Refusal::OUTSIDE;
  if (!join_path(g_dir_buf, sizeof g_dir_buf, g_dest_dir, g_entry_name, PATH_MAX_CHARS) ||
      !join_path(g_out_dir, sizeof g_out_dir, g_dest_dir, has_data ? rel_dir : g_entry_name,
                 PATH_MAX_CHARS)) {
    g_dir_buf[0] = '\0';
    g_out_dir[0] = '\0';
    return Refusal::TOO_LONG;
  }
  return Refusal::NONE;
}

// Whether an entry asked for dir earlier in the run; from now on it has.
bool asked_for_before(const char* dir) {
  if (g_asked_dirs.count(dir) != 0) return true;
  if (g_asked_dirs.size() >= ASKED_DIRS_MAX) g_asked_dirs.clear();
  g_asked_dirs.insert(dir);
  return false;
}

// Makes the entry's directory g_out_dir and those above it. The system is asked only for the
// levels that no entry before has asked for: those were made then, or cannot be made.
void make_entry_directories() {
  if (!asked_for_before(g_out_dir)) make_directories_after(g_out_dir, g_made_dir);
  memcpy(g_made_dir, g_out_dir, sizeof g_made_dir);
}

void report_refusal(Refusal refusal) {
  if (refusal == Refusal::OUTSIDE) {
    printf("Not extracted (outside the destination): %s\n", g_entry_name);
  } else if (refusal == Refusal::TOO_LONG) {
    printf("Not extracted (path too long): %s\n", g_entry_name);
  }
}

// Bytes of the current entry that remain behind its head and sizes.
uint64_t entry_bytes_left() {
  if (g_entry_bytes_read > g_io.entry_length) return 0;
  return g_io.entry_length - g_entry_bytes_read;
}

// entry_bytes_left() taken once behind the entry's sizes, then counted down by every block
// and time field read, which take exactly their bytes from the stream: 0 once the stream
// stands at the next entry.
uint64_t g_entry_left = 0;

// Whether the entry's bytes have all been read, none beyond them: the stream stands at the
// next entry.
bool read_to_entry_end() { return g_entry_left == 0 && g_entry_bytes_read <= g_io.entry_length; }

ReadResult read_time_field(uint64_t& time) {
  uint8_t bytes[8];
  if (g_entry_left < 8 || fread(bytes, 1, 8, g_io.in_file) != 8) {
    return ReadResult::DAMAGED;
  }
  g_entry_left -= 8;
  time = load_u64(bytes);
  return ReadResult::OK;
}

// The output file, opened to write from its start. It has no buffer: each block goes to the
// system in one write as it is decoded, so a failed write is seen at the block that made it.
// seekable: whether it is known to be able to seek (a file this open created).
void open_output(bool& seekable) {
  g_io.out_file = plat_fopen_output(g_dir_buf, &seekable);
  if (g_io.out_file == nullptr) fail_source_file(g_dir_buf);
  setvbuf(g_io.out_file, nullptr, _IONBF, 0);
}

// Closes the output file, if one is open, on a path that has already failed.
void close_output() {
  if (g_io.out_file != nullptr) {
    fclose(g_io.out_file);
    g_io.out_file = nullptr;
  }
}

// Closes the written output file; one whose last bytes cannot be written ends the run as a
// failed write does.
void finish_output() {
  const int closed = fclose(g_io.out_file);
  g_io.out_file = nullptr;
  if (closed != 0) fail_source_file(g_dir_buf);
}

// A written directory entry: one time per level of the stored name, outermost first; each
// level below the destination gets all three times.
ReadResult restore_dir_times() {
  char prefix[PATH_BUF];
  char level[PATH_SCRATCH];
  for (size_t end = next_dir_level(g_entry_name, 0); end != 0;
       end = next_dir_level(g_entry_name, end)) {
    memcpy(prefix, g_entry_name, end);
    prefix[end] = '\0';
    // A prefix of the name joins shorter than the whole name, which did fit.
    if (!join_path(level, sizeof level, g_dest_dir, prefix, PATH_MAX_CHARS)) {
      return ReadResult::DAMAGED;
    }
    normalize_path(level);
    uint64_t time = 0;
    KRU_CHECK(read_time_field(time));
    set_file_times(level, time);
  }
  return ReadResult::OK;
}

// The blocks of a file entry, decoded at the window position one after another until they
// add up to the file's size; written at their offset when the entry is selected.
// seekable: the output is known to seek, so the first block needs no seek to fail on.
ReadResult decode_file_blocks(bool seekable) {
  while (g_progress.file_pos < g_progress.file_size) {
    KRU_CHECK(read_block_parts(g_entry_left));
    g_entry_left -= block_bytes_read();
    uint32_t length = 0;  // of the block decoded
    const uint8_t* bytes = nullptr;
    KRU_CHECK(decompress_segment(g_window.data, length, bytes));
    // The blocks of an entry add up to exactly its size: a block beyond it is damage.
    if (length > g_progress.file_size - g_progress.file_pos) return ReadResult::DAMAGED;
    if (g_selected) {
      // Every block is written where the one before it ended, so only the first seeks (an
      // output that cannot seek fails there).
      const bool first = g_progress.file_pos == 0;
      if ((first && !seekable && plat_fseek64(g_io.out_file, 0, SEEK_SET) != 0) ||
          fwrite(bytes, 1, length, g_io.out_file) != length) {
        close_output();
        fail_source_file(g_dir_buf);
      }
    }
    g_progress.file_pos += length;
    advance_window_pos(length);
  }
  return ReadResult::OK;
}

// One entry from behind its head, which the walk has read: directories, reset, blocks or
// directory times, file time.
ReadResult extract_entry() {
  // The reading side's g_reset_flag.
  const bool entry_reset = (g_entry_flags & ENTRY_RESET) != 0;
  const bool has_data = (g_entry_flags & ENTRY_HAS_DATA) != 0;
  const Refusal refusal = build_entry_paths(has_data);

  uint64_t file_size = 0;
  uint32_t window_size = 0;
  KRU_CHECK(read_entry_sizes(file_size, window_size));
  if (file_size > static_cast<uint64_t>(INT64_MAX)) return ReadResult::DAMAGED;
  g_progress.file_size = static_cast<int64_t>(file_size);
  g_settings.window_size = window_size;
  g_entry_left = entry_bytes_left();

  if (refusal == Refusal::NONE) {
    make_entry_directories();
  }
  if (entry_reset) {
    engine_reset_window(g_settings.window_size, ENGINE_EXTRACT);
    engine_reset_models();
  }

  if (!has_data) return g_selected ? restore_dir_times() : ReadResult::OK;

  normalize_path(g_dir_buf);
  bool seekable = false;
  if (g_selected) {
    open_output(seekable);
    if (g_verbose) printf(" %s \n", g_dir_buf);
  }
  reset_read_counters();
  // Blocks decode only into a window of the entry's size: one the last reset made. Its memory
  // comes with the first entry that has data to decode.
  if (g_progress.file_size > 0) {
    if (g_window.reset_size != g_settings.window_size) return ReadResult::DAMAGED;
    engine_reserve(ENGINE_EXTRACT);
  }
  KRU_CHECK(decode_file_blocks(seekable));
  if (g_selected) {
    uint64_t mtime = 0;
    KRU_CHECK(read_time_field(mtime));
    set_stream_mtime(g_io.out_file, mtime);
    finish_output();
  }
  return ReadResult::OK;
}

}  // namespace

void extract_archive(const char* wild) {
  open_archive_for_walk();
  g_made_dir[0] = '\0';
  g_asked_dirs.clear();
  while (g_entry_offset < g_archive_length) {
    if (read_entry_head() != ReadResult::OK) fail_damaged_archive();

    char name_part[PATH_SCRATCH];
    snprintf(name_part, sizeof name_part, "%s", file_name_part(g_entry_name));
    lowercase_ascii(name_part);
    const bool has_data = (g_entry_flags & ENTRY_HAS_DATA) != 0;
    const bool wanted = wildcard_match_iter(wild, name_part);
    const Refusal refusal = build_entry_paths(has_data);
    if (wanted) report_refusal(refusal);

    if (wanted && refusal == Refusal::NONE) {
      g_selected = 1;
    } else if (g_entry_flags & ENTRY_SOLID) {
      g_selected = 0;
    } else {
      advance_to_next_entry();
      continue;
    }
    if (extract_entry() != ReadResult::OK) {
      close_output();
      fail_damaged_archive();
    }
    if (read_to_entry_end()) {
      pass_read_entry();
    } else {
      advance_to_next_entry();
    }
  }
  fclose(g_io.in_file);
  g_io.in_file = nullptr;
}
