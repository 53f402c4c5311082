// Speed of content analysis and of the reversible filters: analyze_slice over every 256 KiB
// slice of the input (with no region open, so each slice runs the full tests), and each
// filter pair forward and back over the whole input. Prints MB/s. It measures; it never
// fails on speed. Without a file it uses 64 MiB of generated 16-bit stereo samples.
//
//   analysis_bench [FILE]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/content_detect.h"
#include "engine/engine_state.h"
#include "engine/filters.h"
#include "engine/format_constants.h"
#include "engine/slice_analysis.h"
#include "engine/stream_io.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<uint8_t> generated(size_t size) {
  std::vector<uint8_t> b(size);
  uint32_t noise = 1;
  for (size_t i = 0; i + 1 < size; i += 2) {
    noise = noise * 1103515245u + 12345u;
    double t = static_cast<double>(i / 4);
    int v = static_cast<int>(8000 * std::sin(t / (i % 4 ? 31.0 : 47.0))) + static_cast<int>((noise >> 16) % 9);
    b[i] = static_cast<uint8_t>(v);
    b[i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return b;
}

bool read_file(const char* path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return true;
}

void report(const char* what, size_t bytes, double seconds) {
  std::printf("%-34s %9.1f MB/s\n", what, seconds > 0 ? bytes / seconds / 1e6 : 0.0);
}

// Runs a filter over the input chunk by chunk, in place, as segment coding does.
template <typename F>
double run_chunks(std::vector<uint8_t>& data, F filter) {
  auto start = std::chrono::steady_clock::now();
  for (size_t off = 0; off < data.size(); off += CHUNK_MAX) {
    const size_t n = data.size() - off < CHUNK_MAX ? data.size() - off : CHUNK_MAX;
    filter(data.data() + off, static_cast<uint32_t>(n));
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> input;
  if (argc > 1) {
    if (!read_file(argv[1], input)) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
  } else {
    input = generated(64u << 20);
  }
  if (input.empty()) return 0;
  g_progress.file_size = static_cast<int64_t>(input.size());
  g_progress.file_pos = 0;

  uint32_t types[256] = {};
  auto start = std::chrono::steady_clock::now();
  for (size_t off = 0; off < input.size(); off += SLICE_SIZE) {
    const size_t n = input.size() - off < SLICE_SIZE ? input.size() - off : SLICE_SIZE;
    g_analyzer.region_type = CONTENT_GENERIC;
    g_analyzer.region_remaining = 0;
    types[g_analyzer.analyze_slice(input.data() + off, static_cast<uint32_t>(n)) & 0xFF]++;
  }
  report("analyze_slice", input.size(), seconds_since(start));
  for (int t = 0; t < 256; t++) {
    if (types[t]) std::printf("  type %d: %u slices\n", t, types[t]);
  }

  std::vector<uint8_t> data = input;
  g_filter_params.sample_bytes = 2;
  g_filter_params.channels = 2;
  report("stride_delta_encode (stride 4)", data.size(),
         run_chunks(data, [](uint8_t* p, uint32_t n) { stride_delta_encode(p, n, 4); }));
  report("stride_delta_decode (stride 4)", data.size(),
         run_chunks(data, [](uint8_t* p, uint32_t n) { stride_delta_decode(p, n, 4); }));
  report("sample_delta_encode (2 x 2)", data.size(),
         run_chunks(data, [](uint8_t* p, uint32_t n) { sample_delta_encode(p, n); }));
  report("sample_delta_decode (2 x 2)", data.size(),
         run_chunks(data, [](uint8_t* p, uint32_t n) { sample_delta_decode(p, n); }));
  report("channel_decorrelate16 (2)", data.size(), run_chunks(data, [](uint8_t* p, uint32_t n) {
           channel_decorrelate16(p, static_cast<int32_t>(n / 2), 2);
         }));
  report("channel_recorrelate16 (2)", data.size(), run_chunks(data, [](uint8_t* p, uint32_t n) {
           channel_recorrelate16(p, static_cast<int32_t>(n / 2), 2);
         }));
  if (data != input) {
    std::fprintf(stderr, "filters did not restore the input\n");
    return 1;
  }
  return 0;
}
