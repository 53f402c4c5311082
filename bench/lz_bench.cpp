// Speed of the LZ block coder on one file: compresses it as tag-0 blocks (one segment per
// 16 MiB chunk, chunks ending at the window's end) into a temporary stream, decompresses it
// again and checks the result, for the default settings and the -m1, -m9 and -mx9 methods.
// Prints MB/s of both directions and the compressed size. It measures; it never fails on
// speed. The engine's reset (allocating and clearing the window and table) is not timed.
//
//   lz_bench FILE [METHOD [RUNS]]
//
// METHOD (default, -m1, -m9 or -mx9) measures that method alone, RUNS times (default 1), and
// prints the fastest run of each direction: a quick figure for comparing two builds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archiver/command_line.h"
#include "engine/block_format.h"
#include "engine/chunk_coder.h"
#include "engine/engine_state.h"
#include "engine/format_constants.h"
#include "engine/lz_decoder.h"
#include "engine/lz_encoder.h"
#include "engine/stream_io.h"

namespace {

struct Method {
  const char* name;
  int level;  // -m digit
  uint8_t lazy_eval;
};

const Method METHODS[] = {{"default", 3, 0}, {"-m1", 1, 0}, {"-m9", 9, 0}, {"-mx9", 9, 1}};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Codes the whole input; the blocks go to out. Returns the seconds spent after the reset.
double compress_all(const std::vector<uint8_t>& input, FILE* out) {
  engine_setup(g_settings.window_size, ENGINE_COMPRESS);
  engine_reset_models();
  reset_output_counters();
  g_io.out_file = out;
  auto start = std::chrono::steady_clock::now();
  size_t done = 0;
  while (done < input.size()) {
    const uint32_t chunk = next_chunk_length(input.size() - done);
    memcpy(g_buffers.chunk_buf, input.data() + done, chunk);
    memset(g_buffers.chunk_buf + chunk, 0, CHUNK_SPARE);
    g_buffers.block_area[g_buffers.block_off++] = BLOCK_TAG_PLAIN;
    lz_compress_block(g_buffers.chunk_buf, g_window.pos, chunk);
    advance_window_pos(chunk);
    done += chunk;
  }
  fflush(out);
  g_io.out_file = nullptr;
  return seconds_since(start);
}

// Decodes blocks from in until the input's size has come out; ok is false on damage or a
// difference from the input. Returns the seconds spent after the reset.
double decompress_all(const std::vector<uint8_t>& input, FILE* in, uint64_t file_size,
                      bool& ok) {
  engine_setup(g_settings.window_size, ENGINE_EXTRACT);
  engine_reset_models();
  reset_read_counters();
  g_io.in_file = in;
  auto start = std::chrono::steady_clock::now();
  ok = false;
  size_t done = 0;
  bool same = true;
  while (done < input.size()) {
    uint64_t at = static_cast<uint64_t>(ftell(in));
    if (read_block_parts(file_size - at) != ReadResult::OK) break;
    g_buffers.block_off = 1;
    uint32_t n = 0;
    if (lz_decompress_block(g_window.data, g_window.pos, n) != ReadResult::OK) break;
    if (n > input.size() - done || memcmp(g_buffers.chunk_buf, input.data() + done, n) != 0) {
      same = false;
    }
    done += n;
    advance_window_pos(n);
  }
  g_io.in_file = nullptr;
  ok = same && done == input.size();
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: lz_bench FILE [METHOD [RUNS]]\n");
    return 2;
  }
  const char* only = argc >= 3 ? argv[2] : nullptr;
  const int runs = argc >= 4 ? atoi(argv[3]) : 1;
  if (runs < 1) {
    fprintf(stderr, "RUNS must be at least 1\n");
    return 2;
  }
  bool known = only == nullptr;
  for (const Method& m : METHODS) known = known || strcmp(m.name, only) == 0;
  if (!known) {
    fprintf(stderr, "unknown method %s (default, -m1, -m9, -mx9)\n", only);
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (f == nullptr) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  std::vector<uint8_t> input;
  uint8_t buf[1 << 16];
  size_t got;
  while ((got = fread(buf, 1, sizeof(buf), f)) > 0) input.insert(input.end(), buf, buf + got);
  fclose(f);
  if (input.empty()) {
    fprintf(stderr, "%s is empty\n", argv[1]);
    return 2;
  }
  const double mb = static_cast<double>(input.size()) / 1e6;
  printf("%s: %zu bytes\n", argv[1], input.size());
  printf("%-14s %14s %8s %12s %12s\n", "method", "compressed", "ratio", "comp MB/s", "dec MB/s");
  // The process's first block allocates the coders' queues and clears their buffers: do it
  // once untimed.
  {
    FILE* tmp = tmpfile();
    if (tmp == nullptr) return 2;
    size_t n = input.size() < 4096 ? input.size() : 4096;
    std::vector<uint8_t> first(input.begin(), input.begin() + static_cast<long>(n));
    compress_all(first, tmp);
    fclose(tmp);
  }
  for (const Method& m : METHODS) {
    if (only != nullptr && strcmp(m.name, only) != 0) continue;
    set_default_settings();
    set_method_level(m.level, m.lazy_eval);
    double comp = 0, dec = 0;
    uint64_t size = 0;
    bool ok = true;
    for (int run = 0; run < runs; run++) {
      FILE* tmp = tmpfile();
      if (tmp == nullptr) return 2;
      double c = compress_all(input, tmp);
      size = static_cast<uint64_t>(ftell(tmp));
      rewind(tmp);
      bool same = false;
      double d = decompress_all(input, tmp, size, same);
      fclose(tmp);
      comp = run == 0 || c < comp ? c : comp;
      dec = run == 0 || d < dec ? d : dec;
      ok = ok && same;
    }
    printf("%-14s %14llu %8.4f %12.2f %12.2f%s\n", m.name, static_cast<unsigned long long>(size),
           static_cast<double>(size) / static_cast<double>(input.size()), mb / comp, mb / dec,
           ok ? "" : "  ROUND TRIP FAILED");
  }
  return 0;
}
