// The three filter pairs. All arithmetic is modulo the width of the value; multi-byte values
// are little-endian. Nothing is read or written outside the segment and the scratch buffer.
#include "engine/filters.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/little_endian.h"

FilterParams g_filter_params;

namespace {

// Sample-delta state, cleared at the start of every call so that every segment is filtered
// on its own.
uint32_t g_sample_channel;
uint32_t g_sample_last[MAX_SAMPLE_CHANNELS];

uint32_t read_le(const uint8_t* p, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t b = 0; b < width; b++) v |= static_cast<uint32_t>(p[b]) << (8 * b);
  return v;
}

void write_le(uint8_t* p, uint32_t width, uint32_t v) {
  for (uint32_t b = 0; b < width; b++) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

// A 16-bit value read as signed and halved toward minus infinity: -1 gives -1, -3 gives -2.
int32_t half_signed16(uint32_t v) {
  int32_t s = v >= 0x8000 ? static_cast<int32_t>(v) - 0x10000 : static_cast<int32_t>(v);
  return (s - (s & 1)) / 2;
}

enum class Direction { ENCODE, DECODE };

// The whole samples of a segment for one width known at compile time: the same steps as the
// loop in sample_delta, with the channel and the width in registers.
template <uint32_t W>
uint32_t whole_samples(uint8_t* bytes, uint32_t length, uint32_t n, Direction dir) {
  const uint32_t end = length - length % W;
  uint32_t c = 0;
  for (uint32_t o = 0; o < end; o += W) {
    const uint32_t stored = read_le(bytes + o, W);
    const uint32_t v = dir == Direction::ENCODE ? stored : stored + g_sample_last[c];
    write_le(bytes + o, W, dir == Direction::ENCODE ? stored - g_sample_last[c] : v);
    g_sample_last[c] = v;
    c = c + 1 == n ? 0 : c + 1;
  }
  g_sample_channel = c;
  return end;
}

static_assert(MAX_SAMPLE_BYTES == 4, "one instance per sample width");

uint32_t whole_samples_of_width(uint8_t* bytes, uint32_t length, uint32_t width, uint32_t n,
                                Direction dir) {
  switch (width) {
    case 1: return whole_samples<1>(bytes, length, n, dir);
    case 2: return whole_samples<2>(bytes, length, n, dir);
    case 3: return whole_samples<3>(bytes, length, n, dir);
    default: return whole_samples<4>(bytes, length, n, dir);
  }
}

void sample_delta(uint8_t* bytes, uint32_t length, Direction dir) {
  g_sample_channel = 0;
  std::memset(g_sample_last, 0, sizeof g_sample_last);
  const uint32_t width = g_filter_params.sample_bytes;
  const uint32_t n = g_filter_params.channels;
  if (width < 1 || width > MAX_SAMPLE_BYTES) return;
  if (n < 1 || n > MAX_SAMPLE_CHANNELS) return;
  // The whole samples first; the loop below then takes the cut-short last one.
  const uint32_t start = whole_samples_of_width(bytes, length, width, n, dir);
  for (uint32_t o = start; o < length; o += width) {
    // A cut-short last sample is a sample of its own, narrower width.
    const uint32_t w = length - o < width ? length - o : width;
    const uint32_t c = g_sample_channel;
    const uint32_t stored = read_le(bytes + o, w);
    uint32_t v;
    if (dir == Direction::ENCODE) {
      v = stored;
      write_le(bytes + o, w, stored - g_sample_last[c]);
    } else {
      v = stored + g_sample_last[c];
      write_le(bytes + o, w, v);
    }
    // Only the low w bytes of v ever take part in a difference that is written back.
    g_sample_last[c] = v;
    g_sample_channel = c + 1 == n ? 0 : c + 1;
  }
}

}  // namespace

void stride_delta_encode(uint8_t* bytes, uint32_t length, uint32_t stride) {
  if (length < STRIDE_DELTA_MIN_LEN || stride == 0) return;
  uint8_t* scratch = g_buffers.scratch_buf;
  std::memcpy(scratch, bytes, length);
  uint8_t prev = 0;
  uint32_t i = 0;
  for (uint32_t j = 0; j < stride && j < length; j++) {
    for (uint32_t k = j; k < length; k += stride) {
      bytes[i++] = static_cast<uint8_t>(scratch[k] - prev);
      prev = scratch[k];
      if (length - k <= stride) break;  // k + stride would reach length (or wrap)
    }
  }
}

void stride_delta_decode(uint8_t* bytes, uint32_t length, uint32_t stride) {
  if (length < STRIDE_DELTA_MIN_LEN || stride == 0) return;
  uint8_t* scratch = g_buffers.scratch_buf;
  std::memcpy(scratch, bytes, length);
  uint8_t sum = 0;
  uint32_t i = 0;
  for (uint32_t j = 0; j < stride && j < length; j++) {
    for (uint32_t k = j; k < length; k += stride) {
      sum = static_cast<uint8_t>(sum + scratch[i++]);
      bytes[k] = sum;
      if (length - k <= stride) break;
    }
  }
}

void sample_delta_encode(uint8_t* bytes, uint32_t length) {
  sample_delta(bytes, length, Direction::ENCODE);
}

void sample_delta_decode(uint8_t* bytes, uint32_t length) {
  sample_delta(bytes, length, Direction::DECODE);
}

void channel_decorrelate16(uint8_t* values, int32_t count, int32_t n) {
  if (n < 2 || count < n) return;
  const int32_t frames = count / n;
  for (int32_t f = 0; f < frames; f++) {
    uint8_t* v = values + 2 * static_cast<size_t>(f) * static_cast<size_t>(n);
    for (int32_t k = 0; k + 1 < n; k++) {
      store_u16(v + 2 * k, load_u16(v + 2 * (k + 1)) - load_u16(v + 2 * k));
    }
    const int32_t h = half_signed16(load_u16(v + 2 * (n - 2)));
    store_u16(v + 2 * (n - 1), static_cast<uint32_t>(load_u16(v + 2 * (n - 1)) - h));
  }
}

void channel_recorrelate16(uint8_t* values, int32_t count, int32_t n) {
  if (n < 2 || count < n) return;
  const int32_t frames = count / n;
  for (int32_t f = 0; f < frames; f++) {
    uint8_t* v = values + 2 * static_cast<size_t>(f) * static_cast<size_t>(n);
    const int32_t h = half_signed16(load_u16(v + 2 * (n - 2)));
    store_u16(v + 2 * (n - 1), static_cast<uint32_t>(load_u16(v + 2 * (n - 1)) + h));
    for (int32_t k = n - 2; k >= 0; k--) {
      store_u16(v + 2 * k, load_u16(v + 2 * (k + 1)) - load_u16(v + 2 * k));
    }
  }
}
