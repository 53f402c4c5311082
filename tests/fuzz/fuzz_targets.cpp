// The four fuzz targets. `l` and `x` run through the program's own entry point exactly as
// the command line would; the block decoder and the round trip drive the engine the way the
// add command and the extractor do (chunks that never cross the window's end, the window
// position advanced and wrapped after every chunk or block), with settings taken from the
// input's first bytes. A start position near the window's end lets short inputs reach the
// wrap; both sides of a round trip start there.
#include "fuzz/fuzz_targets.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archiver/command_line.h"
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

// The program's entry point with the given arguments.
int run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  return run_catching_exit([&] {
    kru_main(static_cast<int>(args.size()), argv.data());
    return RETURNED;
  });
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
