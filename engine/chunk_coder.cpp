// Chunk segmentation. Every slice is analysed before the run in front of it is filtered, so
// analysis always sees the file's own bytes; a run is handed over with the filter parameters
// as they stand then, which its block records.
#include "engine/chunk_coder.h"

#include <cstring>

#include "engine/content_detect.h"
#include "engine/engine_state.h"
#include "engine/filters.h"
#include "engine/format_constants.h"
#include "engine/segment_coding.h"
#include "engine/slice_analysis.h"

uint32_t next_chunk_length(uint64_t left) {
  const uint32_t room = g_settings.window_size - g_window.pos;
  uint32_t len = room < CHUNK_MAX ? room : CHUNK_MAX;
  if (len > left) len = static_cast<uint32_t>(left);
  return len;
}

void compress_chunk(uint8_t* bytes, uint32_t length, int32_t initial_type) {
  if (length == 0) return;
  // Hashing reads up to CHUNK_SPARE bytes behind the last segment: they must be zeros, not
  // what an earlier, longer chunk left there, or the archive would depend on earlier files.
  if (bytes == g_buffers.chunk_buf) std::memset(bytes + length, 0, CHUNK_SPARE);
  int32_t run_type = initial_type;
  uint32_t run_start = 0;
  uint32_t run_length = 0;
  uint32_t offset = 0;
  uint32_t n = length < SLICE_SIZE ? length : SLICE_SIZE;
  while (offset < length) {
    int32_t t = g_analyzer.analyze_slice(bytes + offset, n);
    if (t == CONTENT_AUDIO && !audio_params_ok(g_filter_params)) t = CONTENT_GENERIC;
    if (t == run_type) {
      run_length += n;
    } else {
      // An empty first run (the initial type differed) writes nothing.
      if (run_length != 0) compress_segment(bytes + run_start, run_length, run_type);
      run_start = offset;
      run_length = n;
      run_type = t;
    }
    offset += n;
    n = length - offset < SLICE_SIZE ? length - offset : SLICE_SIZE;
  }
  compress_segment(bytes + run_start, run_length, run_type);
}
