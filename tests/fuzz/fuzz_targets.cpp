// The five fuzz targets. `l`, `x` and `a` run through the program's own entry point exactly as
// the command line would (`a` in a child process: it checks the archive's end once per
// process); the block decoder and the round trip drive the engine the way the add command and
// the extractor do (chunks that never cross the window's end, the window position advanced and
// wrapped after every chunk or block), with settings taken from the input's first bytes. A
// start position near the window's end lets short inputs reach the wrap; both sides of a round
// trip start there.
#include "fuzz/fuzz_targets.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archiver/archive_end.h"
#include "archiver/archive_entry.h"
#include "archiver/archive_format.h"
#include "archiver/command_line.h"
#include "archiver/fs_helpers.h"
#include "archiver/run_state.h"
#include "engine/block_format.h"
#include "engine/chunk_coder.h"
#include "engine/content_detect.h"
#include "engine/engine_state.h"
#include "engine/format_constants.h"
#include "engine/segment_coding.h"
#include "engine/stream_io.h"
#include "fuzz/fuzz_support.h"

namespace {

// run_catching_exit's result when the body returned rather than calling exit().
constexpr int RETURNED = 1000;

// The program's entry point with the given arguments: the status the process would end with.
int run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  return run_catching_exit([&] { return kru_main(static_cast<int>(args.size()), argv.data()); });
}

// Where a run's first block goes after each reset, by a 3-bit choice.
uint32_t start_position(uint32_t choice, uint32_t window_size) {
  const uint32_t back[8] = {0, 1, 2, 16, 255, 4096, 65536, window_size / 2};
  return choice == 0 ? 0 : window_size - back[choice & 7];
}

void reset_engine(uint32_t window_size, int32_t mode, uint32_t start) {
  engine_setup(window_size, mode);
  engine_reset_models();
  g_window.pos = start;
}

// A read stream over a copy of the bytes (fmemopen cannot take an empty buffer).
FILE* stream_over(std::vector<uint8_t>& bytes) {
  if (bytes.empty()) bytes.push_back(0);
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  if (f == nullptr) fuzz_fault("fmemopen failed");
  return f;
}

uint64_t bytes_left(FILE* f, uint64_t end) {
  long pos = ftell(f);
  return pos < 0 || static_cast<uint64_t>(pos) > end ? 0 : end - static_cast<uint64_t>(pos);
}

// One block read and decoded at the window position; the decoder's promises checked. bytes
// points at the restored bytes.
ReadResult decode_one_block(uint64_t available, uint32_t& length, const uint8_t*& bytes) {
  KRU_CHECK(read_block_parts(available));
  KRU_CHECK(decompress_segment(g_window.data, length, bytes));
  if (bytes != g_window.data + g_window.pos && bytes != g_buffers.chunk_buf) {
    fuzz_fault("restored bytes neither in the window at its position nor in the chunk buffer");
  }
  if (length == 0 || length > CHUNK_MAX ||
      static_cast<uint64_t>(g_window.pos) + length > g_settings.window_size) {
    fuzz_fault("decoded block of " + std::to_string(length) + " bytes at window position " +
               std::to_string(g_window.pos));
  }
  return ReadResult::OK;
}

void expect_exit_status(int status, int expected, const char* what) {
  if (status != expected) {
    fuzz_fault(std::string(what) + " ended with status " + std::to_string(status));
  }
}

// --- Round trip ---------------------------------------------------------------------------

struct RoundTripSettings {
  uint32_t window_size;
  uint32_t chunk_max;  // the add command's chunk is CHUNK_MAX; smaller ones reach later chunks
  uint32_t start;
  bool solid;
  std::vector<std::pair<size_t, size_t>> files;  // offset and length in the input
};

RoundTripSettings parse_round_trip(const uint8_t* data, size_t size) {
  RoundTripSettings s{};
  const uint8_t b0 = data[0], b1 = data[1], b2 = data[2];
  const uint32_t method = b0 % 16 % 9 + 1;
  const bool lazy = (b0 & 0x10) != 0;
  s.solid = (b0 & 0x20) != 0;
  const uint32_t hash_digit = (b0 >> 6) % 3;
  const uint32_t chunk_sizes[8] = {CHUNK_MAX, 1, 2, 17, 300, 4096, 65536, 300000};
  s.chunk_max = chunk_sizes[b1 & 7];
  const uint32_t file_count = ((b1 >> 3) & 3) + 1;
  s.window_size = WINDOW_SIZE_MIN << (b2 & 1);
  s.start = start_position(b1 >> 5, s.window_size);

  // As the switches -b, -h, -m and -mx set them.
  g_settings.window_size = s.window_size;
  set_hash_digit(static_cast<int>(hash_digit));
  set_method_level(static_cast<int>(method), lazy ? 1 : 0);

  size_t pos = 3;
  std::vector<size_t> lengths;
  for (uint32_t k = 0; k + 1 < file_count && pos + 2 <= size; k++) {
    lengths.push_back(static_cast<size_t>(data[pos] | (data[pos + 1] << 8)));
    pos += 2;
  }
  for (size_t len : lengths) {
    size_t n = len < size - pos ? len : size - pos;
    s.files.emplace_back(pos, n);
    pos += n;
  }
  s.files.emplace_back(pos, size - pos);
  return s;
}

// The add command's loop over one file's chunks.
void compress_file(const uint8_t* bytes, size_t size, uint32_t chunk_max) {
  reset_output_counters();
  g_progress.file_size = static_cast<int64_t>(size);
  bool first_chunk = true;
  while (g_progress.file_pos < g_progress.file_size) {
    uint32_t chunk_len =
        next_chunk_length(static_cast<uint64_t>(g_progress.file_size - g_progress.file_pos));
    if (chunk_len > chunk_max) chunk_len = chunk_max;
    uint8_t* chunk = g_buffers.chunk_buf;
    memcpy(chunk, bytes + g_progress.file_pos, chunk_len);
    int32_t type = first_chunk ? g_analyzer.detect_file_type_checked(chunk, chunk_len)
                               : g_analyzer.analyze_slice(chunk, chunk_len);
    first_chunk = false;
    compress_chunk(chunk, chunk_len, type);
    g_progress.file_pos += chunk_len;
  }
}

// The extractor's loop over one file's blocks, which must end exactly at `end`.
void decode_and_compare(FILE* archive, uint64_t end, const uint8_t* expected, size_t size) {
  reset_read_counters();
  g_progress.file_size = static_cast<int64_t>(size);
  while (g_progress.file_pos < g_progress.file_size) {
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    if (decode_one_block(bytes_left(archive, end), length, bytes) != ReadResult::OK) {
      fuzz_fault("round trip: a block the engine wrote is damaged at file offset " +
                 std::to_string(g_progress.file_pos));
    }
    if (length > static_cast<uint64_t>(g_progress.file_size - g_progress.file_pos)) {
      fuzz_fault("round trip: the blocks decode to more than the file");
    }
    if (memcmp(bytes, expected + g_progress.file_pos, length) != 0) {
      fuzz_fault("round trip: decoded bytes differ in the block at file offset " +
                 std::to_string(g_progress.file_pos));
    }
    g_progress.file_pos += length;
    advance_window_pos(length);
  }
  if (bytes_left(archive, end) != 0) fuzz_fault("round trip: bytes left after the blocks");
}

int round_trip(const uint8_t* data, size_t size) {
  RoundTripSettings s = parse_round_trip(data, size);
  FILE* archive = tmpfile();
  if (archive == nullptr) fuzz_fault("tmpfile failed");
  std::vector<uint64_t> ends;
  g_io.out_file = archive;
  for (size_t k = 0; k < s.files.size(); k++) {
    if (!s.solid || k == 0) reset_engine(s.window_size, ENGINE_COMPRESS, s.start);
    compress_file(data + s.files[k].first, s.files[k].second, s.chunk_max);
    ends.push_back(static_cast<uint64_t>(ftell(archive)));
  }
  g_io.out_file = nullptr;

  // Extraction runs in a process of its own: nothing of the compressing side is left.
  reset_process_state();
  rewind(archive);
  g_io.in_file = archive;
  g_settings.window_size = s.window_size;
  for (size_t k = 0; k < s.files.size(); k++) {
    if (!s.solid || k == 0) reset_engine(s.window_size, ENGINE_EXTRACT, s.start);
    decode_and_compare(archive, ends[k], data + s.files[k].first, s.files[k].second);
  }
  return RETURNED;  // the stream is closed with the rest of the state
}

// --- Append end ---------------------------------------------------------------------------

// The file the add command appends: one tiny block.
const char ADDED_NAME[] = "new.txt";
const char ADDED_BYTES[] = "tiny\n";
// Where the run's source stream stands while the walk runs, which must leave it there.
constexpr long SOURCE_POS = 2;

const char* end_name(ArchiveEnd end) {
  switch (end) {
    case ArchiveEnd::COMPLETE: return "COMPLETE";
    case ArchiveEnd::UNFINISHED: return "UNFINISHED";
    case ArchiveEnd::DAMAGED: return "DAMAGED";
    case ArchiveEnd::UNREADABLE: return "UNREADABLE";
  }
  return "an unknown end";
}

// Where the readers' walk over g_archive_path stops, as `l` walks it: at the first head that
// fails, or at the archive's end when every head passes. Leaves the archive open in
// g_io.in_file.
uint64_t readers_walk_stop() {
  open_archive_for_walk();
  while (g_entry_offset < g_archive_length) {
    if (read_entry_head() != ReadResult::OK) break;
    advance_to_next_entry();
  }
  return g_entry_offset;
}

// find_archive_end on the archive at path, whose bytes are archive, with the run's -s set and
// a source stream open, and what its result promises whatever it takes for the tail of an
// interrupted add: the walk only reads and stops where the readers' walk stops, at the
// archive's end for COMPLETE only, and at a zero length field for UNFINISHED.
ArchiveEnd checked_archive_end(const std::string& path, const std::string& archive,
                               const std::string& source_path, uint64_t& end) {
  ArchiveEnd found = ArchiveEnd::COMPLETE;
  uint64_t stop = 0;
  int status = run_catching_exit([&] {
    snprintf(g_archive_path, PATH_BUF, "%s", path.c_str());
    FILE* source = fopen(source_path.c_str(), "rb");
    if (source == nullptr || fseek(source, SOURCE_POS, SEEK_SET) != 0) {
      fuzz_fault("cannot open " + source_path);
    }
    g_io.in_file = source;
    g_solid = 1;
    guard_writes_below(path + ".nothing may be written");
    found = find_archive_end(end);
    guard_off();
    if (g_solid != 1) fuzz_fault("find_archive_end set -s to " + std::to_string(g_solid));
    if (g_io.in_file != source) fuzz_fault("find_archive_end replaced the source stream");
    if (ftell(source) != SOURCE_POS) fuzz_fault("find_archive_end moved the source stream");
    fclose(source);
    g_io.in_file = nullptr;
    stop = readers_walk_stop();
    return RETURNED;
  });
  guard_off();
  expect_exit_status(status, RETURNED, "find_archive_end");

  const uint64_t length = archive.size();
  const std::string said = std::string(end_name(found)) + " at " + std::to_string(end) +
                           " of a " + std::to_string(length) + "-byte archive whose readers' " +
                           "walk stops at " + std::to_string(stop);
  if (end > length) fuzz_fault("find_archive_end: " + said);
  switch (found) {
    case ArchiveEnd::COMPLETE:
      if (end != length || stop != length) fuzz_fault("find_archive_end: " + said);
      break;
    case ArchiveEnd::UNFINISHED:
    case ArchiveEnd::DAMAGED:
      if (end != stop || stop == length) fuzz_fault("find_archive_end: " + said);
      for (uint64_t k = end; found == ArchiveEnd::UNFINISHED && k < end + 8 && k < length; k++) {
        if (archive[k] != '\0') fuzz_fault("find_archive_end: " + said + ", not at a zero length");
      }
      break;
    case ArchiveEnd::UNREADABLE:
      fuzz_fault("find_archive_end: a readable archive is " + said);
  }
  return found;
}

// The archive after an append that kept its first `kept` bytes: those as they were, behind
// them the added file's entry, the first of a solid run, then the entries the add command
// adds after it (its directory's); the walk before appending finds it complete, so every head
// is whole up to the archive's end and nothing is left for the next append to cut off.
void check_appended(const std::string& path, const std::string& before, uint64_t kept,
                    const std::string& source_path) {
  const std::string after = read_file(path);
  const std::string first = "the first " + std::to_string(kept) + " bytes";
  if (after.size() <= kept) fuzz_fault("a appended nothing behind " + first);
  if (after.compare(0, kept, before, 0, kept) != 0) fuzz_fault("a changed " + first);
  int status = run_catching_exit([&] {
    snprintf(g_archive_path, PATH_BUF, "%s", path.c_str());
    open_archive_for_walk();
    g_entry_offset = kept;
    seek_output(g_io.in_file, static_cast<int64_t>(kept));
    if (read_entry_head() != ReadResult::OK) {
      fuzz_fault("a appended a damaged head at " + std::to_string(kept));
    }
    const std::string name = g_entry_name;
    const size_t n = sizeof ADDED_NAME - 1;
    if (name.size() < n || name.compare(name.size() - n, n, ADDED_NAME) != 0 ||
        g_entry_flags != (ENTRY_SOLID | ENTRY_RESET | ENTRY_HAS_DATA)) {
      fuzz_fault("the entry appended behind " + first + " is " + name + " with flags " +
                 std::to_string(g_entry_flags));
    }
    return RETURNED;
  });
  expect_exit_status(status, RETURNED, "reading the appended entry");
  uint64_t end = 0;
  if (checked_archive_end(path, after, source_path, end) != ArchiveEnd::COMPLETE) {
    fuzz_fault("after the append the archive does not end complete");
  }
}

}  // namespace

void fuzz_list(const uint8_t* data, size_t size) {
  static const std::string dir = work_dir() + "/l";
  static bool made = false;
  if (!made) make_dir(dir);
  made = true;
  write_file(dir + "/arc.kru", data, size);
  enter_dir(dir);
  guard_writes_below(dir + "/nothing may be written");
  int status = run_program({"kru", "l", "arc.kru", "*", "*.t?t"});
  guard_off();
  leave_dir();
  expect_exit_status(status, 1, "l");
}

void fuzz_extract(const uint8_t* data, size_t size) {
  // The destination sits a few levels down so that a name climbing out of it lands in the
  // sandbox, where the check below sees it (the write guard stops it first).
  const std::string sandbox = work_dir() + "/x";
  const std::string box = sandbox + "/a/b/box";
  remove_tree(sandbox);
  make_dir(sandbox);
  make_dir(sandbox + "/a");
  make_dir(sandbox + "/a/b");
  make_dir(box);
  write_file(box + "/arc.kru", data, size);
  enter_dir(box);
  guard_writes_below(box + "/out");
  // The second spec selects by wildcard, so that a solid run's other entries are decoded
  // without being written.
  int status = run_program({"kru", "x", "arc.kru", "out", "out/*.t*"});
  guard_off();
  leave_dir();
  expect_exit_status(status, 1, "x");

  for (const std::string& p : list_tree(sandbox)) {
    if (p == "a" || p == "a/b" || p == "a/b/box" || p == "a/b/box/arc.kru" ||
        p == "a/b/box/out" || p.compare(0, 12, "a/b/box/out/") == 0) {
      continue;
    }
    fuzz_fault("x created " + p + " outside the destination");
  }
  const std::string after = read_file(box + "/arc.kru");
  if (after.size() != size || (size > 0 && memcmp(after.data(), data, size) != 0)) {
    fuzz_fault("x changed the archive");
  }
  remove_tree(sandbox);
}

void fuzz_blocks(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const uint32_t window_size = WINDOW_SIZE_MIN << (data[0] & 1);
  const uint32_t start = start_position(data[0] >> 1, window_size);
  std::vector<uint8_t> blocks(data + 1, data + size);
  const uint64_t end = size - 1;
  set_lazy_zeroing(true);
  int status = run_catching_exit([&] {
    g_io.in_file = stream_over(blocks);
    g_settings.window_size = window_size;
    reset_engine(window_size, ENGINE_EXTRACT, start);
    reset_read_counters();
    while (bytes_left(g_io.in_file, end) > 0) {
      uint32_t length = 0;
      const uint8_t* bytes = nullptr;
      if (decode_one_block(bytes_left(g_io.in_file, end), length, bytes) != ReadResult::OK) break;
      advance_window_pos(length);
    }
    return RETURNED;
  });
  set_lazy_zeroing(false);
  expect_exit_status(status, RETURNED, "the block decoder");
}

void fuzz_round_trip(const uint8_t* data, size_t size) {
  if (size < 3) return;
  int status = run_catching_exit([&] { return round_trip(data, size); });
  expect_exit_status(status, RETURNED, "the round trip");
}

void fuzz_append_end(const uint8_t* data, size_t size) {
  static const std::string dir = work_dir() + "/a";
  static const std::string archive_path = dir + "/arc.kru";
  static const std::string source_path = dir + "/" + ADDED_NAME;
  static bool made = false;
  if (!made) {
    make_dir(dir);
    write_file(source_path, reinterpret_cast<const uint8_t*>(ADDED_BYTES), sizeof ADDED_BYTES - 1);
    // The writer's buffers are allocated once, here, where every child finds them zero as a
    // fresh process would: allocated in each child, blocks of that size cost the sanitizer
    // more than the run. The window and the hash table go to the harness's stash, from which
    // the child's add command takes them.
    run_catching_exit([] {
      set_hash_digit(0);
      engine_setup(WINDOW_SIZE_MIN, ENGINE_COMPRESS);
      return RETURNED;
    });
  }
  made = true;
  const std::string before(reinterpret_cast<const char*>(data), size);
  write_file(archive_path, data, size);
  uint64_t end = 0;
  const ArchiveEnd found = checked_archive_end(archive_path, before, source_path, end);

  // -s, which the appended entry's flags show the walk kept; -h0 and -b0, the smallest hash
  // table and window, as much as the tiny file needs.
  int status = run_in_child([&] {
    set_lazy_zeroing(true);  // pages the child never touches are never cleared
    enter_dir(dir);
    guard_writes_below(archive_path);
    return run_program({"kru", "a", "-s", "-h0", "-b0", "arc.kru", ADDED_NAME});
  });
  switch (found) {
    case ArchiveEnd::COMPLETE:
      expect_exit_status(status, 0, "a on a complete archive");
      check_appended(archive_path, before, size, source_path);
      break;
    case ArchiveEnd::UNFINISHED:
      expect_exit_status(status, 0, "a on an archive with an unfinished tail");
      check_appended(archive_path, before, end, source_path);
      break;
    case ArchiveEnd::DAMAGED:
    case ArchiveEnd::UNREADABLE:
      expect_exit_status(status, 1, "a on a damaged archive");
      if (read_file(archive_path) != before) fuzz_fault("a refused and changed the archive");
      break;
  }
}
