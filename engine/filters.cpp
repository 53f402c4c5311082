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

// The whole frames (one sample of every channel) for a width and a channel count known at
// compile time: the same steps as whole_samples, the channels' last samples in registers.
template <uint32_t W, uint32_t N>
uint32_t whole_frames(const uint8_t* src, uint8_t* dst, uint32_t length, Direction dir) {
  const uint32_t end = length - length % (W * N);
  uint32_t last[N];
  for (uint32_t c = 0; c < N; c++) last[c] = g_sample_last[c];
  for (uint32_t o = 0; o < end; o += W * N) {
#pragma GCC unroll 4  // the channels' last samples stay in registers
    for (uint32_t c = 0; c < N; c++) {
      const uint32_t stored = read_le(src + o + W * c, W);
      const uint32_t v = dir == Direction::ENCODE ? stored : stored + last[c];
      write_le(dst + o + W * c, W, dir == Direction::ENCODE ? stored - last[c] : v);
      last[c] = v;
    }
  }
  for (uint32_t c = 0; c < N; c++) g_sample_last[c] = last[c];
  return end;
}

// The whole samples from offset `from`, starting at channel g_sample_channel, for one width
// known at compile time: the same steps as the loop in sample_delta, with the channel and
// the width in registers.
template <uint32_t W>
uint32_t whole_samples(const uint8_t* src, uint8_t* dst, uint32_t from, uint32_t length,
                       uint32_t n, Direction dir) {
  const uint32_t end = length - length % W;
  uint32_t c = g_sample_channel;
  for (uint32_t o = from; o < end; o += W) {
    const uint32_t stored = read_le(src + o, W);
    const uint32_t v = dir == Direction::ENCODE ? stored : stored + g_sample_last[c];
    write_le(dst + o, W, dir == Direction::ENCODE ? stored - g_sample_last[c] : v);
    g_sample_last[c] = v;
    c = c + 1 == n ? 0 : c + 1;
  }
  g_sample_channel = c;
  return end;
}

// Frames of up to this many channels take the loop with the channels in registers.
constexpr uint32_t FRAME_LOOP_CHANNELS = 4;

template <uint32_t W>
uint32_t whole_frames_of_channels(const uint8_t* src, uint8_t* dst, uint32_t length,
                                  uint32_t n, Direction dir) {
  switch (n) {
    case 1: return whole_frames<W, 1>(src, dst, length, dir);
    case 2: return whole_frames<W, 2>(src, dst, length, dir);
    case 3: return whole_frames<W, 3>(src, dst, length, dir);
    case FRAME_LOOP_CHANNELS: return whole_frames<W, FRAME_LOOP_CHANNELS>(src, dst, length, dir);
    default: return 0;
  }
}

// Every whole sample: the whole frames first where the channel count has its own loop, then
// the samples after them one by one.
template <uint32_t W>
uint32_t all_whole_samples(const uint8_t* src, uint8_t* dst, uint32_t length, uint32_t n,
                           Direction dir) {
  const uint32_t frames_end = whole_frames_of_channels<W>(src, dst, length, n, dir);
  return whole_samples<W>(src, dst, frames_end, length, n, dir);
}

static_assert(MAX_SAMPLE_BYTES == 4, "one instance per sample width");

uint32_t whole_samples_of_width(const uint8_t* src, uint8_t* dst, uint32_t length,
                                uint32_t width, uint32_t n, Direction dir) {
  switch (width) {
    case 1: return all_whole_samples<1>(src, dst, length, n, dir);
    case 2: return all_whole_samples<2>(src, dst, length, n, dir);
    case 3: return all_whole_samples<3>(src, dst, length, n, dir);
    default: return all_whole_samples<4>(src, dst, length, n, dir);
  }
}

// src and dst are the same bytes or do not overlap.
void sample_delta(const uint8_t* src, uint8_t* dst, uint32_t length, Direction dir) {
  g_sample_channel = 0;
  std::memset(g_sample_last, 0, sizeof g_sample_last);
  const uint32_t width = g_filter_params.sample_bytes;
  const uint32_t n = g_filter_params.channels;
  const bool filtered = width >= 1 && width <= MAX_SAMPLE_BYTES && n >= 1 &&
                        n <= MAX_SAMPLE_CHANNELS;
  if (!filtered) {
    if (dst != src) std::memcpy(dst, src, length);
    return;
  }
  // The whole samples first; the loop below then takes the cut-short last one.
  const uint32_t start = whole_samples_of_width(src, dst, length, width, n, dir);
  for (uint32_t o = start; o < length; o += width) {
    // A cut-short last sample is a sample of its own, narrower width.
    const uint32_t w = length - o < width ? length - o : width;
    const uint32_t c = g_sample_channel;
    const uint32_t stored = read_le(src + o, w);
    uint32_t v;
    if (dir == Direction::ENCODE) {
      v = stored;
      write_le(dst + o, w, stored - g_sample_last[c]);
    } else {
      v = stored + g_sample_last[c];
      write_le(dst + o, w, v);
    }
    // Only the low w bytes of v ever take part in a difference that is written back.
    g_sample_last[c] = v;
    g_sample_channel = c + 1 == n ? 0 : c + 1;
  }
}

// --- Byte-plane delta decoding --------------------------------------------------------------

// The planes of a segment: plane j holds the bytes j, j + stride, ... below length; the first
// `longer` planes have one byte more than the others' `count`.
struct Planes {
  uint32_t count;
  uint32_t longer;
};

Planes planes_of(uint32_t length, uint32_t stride) { return {length / stride, length % stride}; }

// Where plane j starts in the coded order (all planes one after another).
inline uint32_t plane_start(const Planes& p, uint32_t j) {
  return j * p.count + (j < p.longer ? j : p.longer);
}

// Sum of bytes, modulo 256.
uint8_t byte_sum(const uint8_t* bytes, uint32_t count) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count; i++) sum += bytes[i];
  return static_cast<uint8_t>(sum);
}

// Strides up to this many planes advance all planes together (a block's stride is a byte).
constexpr uint32_t MAX_INTERLEAVED_PLANES = 256;

// Plane after plane, the definition's order: for the strides above MAX_INTERLEAVED_PLANES.
void planes_in_order(const uint8_t* coded, uint8_t* out, uint32_t length, uint32_t stride) {
  uint8_t sum = 0;
  uint32_t i = 0;
  for (uint32_t j = 0; j < stride && j < length; j++) {
    for (uint32_t k = j; k < length; k += stride) {
      sum = static_cast<uint8_t>(sum + coded[i++]);
      out[k] = sum;
      if (length - k <= stride) break;  // k + stride would reach length (or wrap)
    }
  }
}

// The running sum restarts at no plane: plane j's first byte adds to the sum of every byte
// coded before it. Those sums come first, then all planes advance together, one frame
// (stride bytes) at a time, so that the restored bytes are written in order. The planes'
// sums and read positions are copied into locals: out may alias anything.
template <uint32_t S>
void interleave_planes(uint8_t* out, const Planes& p, uint8_t* plane_sums,
                       const uint8_t* const* planes) {
  uint8_t sums[S];
  const uint8_t* in[S];
  for (uint32_t j = 0; j < S; j++) {
    sums[j] = plane_sums[j];
    in[j] = planes[j];
  }
  for (uint32_t f = 0; f < p.count; f++) {
    uint8_t* frame = out + static_cast<size_t>(f) * S;
#pragma GCC unroll 8  // the planes' sums stay in registers
    for (uint32_t j = 0; j < S; j++) {
      sums[j] = static_cast<uint8_t>(sums[j] + in[j][f]);
      frame[j] = sums[j];
    }
  }
  for (uint32_t j = 0; j < S; j++) plane_sums[j] = sums[j];
}

// Any stride up to MAX_INTERLEAVED_PLANES: the same steps with the sums in memory.
void interleave_planes_of_stride(uint8_t* out, const Planes& p, uint32_t stride,
                                 uint8_t* sums, const uint8_t* const* in) {
  for (uint32_t f = 0; f < p.count; f++) {
    uint8_t* frame = out + static_cast<size_t>(f) * stride;
    for (uint32_t j = 0; j < stride; j++) {
      sums[j] = static_cast<uint8_t>(sums[j] + in[j][f]);
      frame[j] = sums[j];
    }
  }
}

// Stride 1: one plane, a running sum.
void running_sum(const uint8_t* coded, uint8_t* out, uint32_t length) {
  uint8_t sum = 0;
  for (uint32_t i = 0; i < length; i++) {
    sum = static_cast<uint8_t>(sum + coded[i]);
    out[i] = sum;
  }
}

}  // namespace

void stride_delta_decode_into(const uint8_t* coded, uint8_t* out, uint32_t length,
                              uint32_t stride) {
  if (length < STRIDE_DELTA_MIN_LEN || stride == 0) {
    std::memcpy(out, coded, length);
    return;
  }
  if (stride > length) stride = length;  // every plane one byte
  if (stride == 1) {
    running_sum(coded, out, length);
    return;
  }
  if (stride > MAX_INTERLEAVED_PLANES) {
    planes_in_order(coded, out, length, stride);
    return;
  }
  const Planes p = planes_of(length, stride);
  uint8_t sums[MAX_INTERLEAVED_PLANES];
  const uint8_t* in[MAX_INTERLEAVED_PLANES];
  uint8_t sum = 0;
  for (uint32_t j = 0; j < stride; j++) {
    in[j] = coded + plane_start(p, j);
    sums[j] = sum;
    sum = static_cast<uint8_t>(sum + byte_sum(in[j], p.count + (j < p.longer ? 1 : 0)));
  }
  switch (stride) {
    case 2: interleave_planes<2>(out, p, sums, in); break;
    case 3: interleave_planes<3>(out, p, sums, in); break;
    case 4: interleave_planes<4>(out, p, sums, in); break;
    case 6: interleave_planes<6>(out, p, sums, in); break;
    case 8: interleave_planes<8>(out, p, sums, in); break;
    default: interleave_planes_of_stride(out, p, stride, sums, in); break;
  }
  // The last, cut-short frame: one byte of each longer plane.
  for (uint32_t j = 0; j < p.longer; j++) {
    out[static_cast<size_t>(p.count) * stride + j] = static_cast<uint8_t>(sums[j] + in[j][p.count]);
  }
}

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
  stride_delta_decode_into(scratch, bytes, length, stride);
}

void sample_delta_encode(uint8_t* bytes, uint32_t length) {
  sample_delta(bytes, bytes, length, Direction::ENCODE);
}

void sample_delta_decode(uint8_t* bytes, uint32_t length) {
  sample_delta(bytes, bytes, length, Direction::DECODE);
}

void sample_delta_decode_into(const uint8_t* coded, uint8_t* out, uint32_t length) {
  sample_delta(coded, out, length, Direction::DECODE);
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

namespace {

// One frame of n channels restored: the last channel first, then the others from the back.
inline void recorrelate_frame(uint8_t* v, int32_t n) {
  const int32_t h = half_signed16(load_u16(v + 2 * (n - 2)));
  store_u16(v + 2 * (n - 1), static_cast<uint32_t>(load_u16(v + 2 * (n - 1)) + h));
  for (int32_t k = n - 2; k >= 0; k--) {
    store_u16(v + 2 * k, load_u16(v + 2 * (k + 1)) - load_u16(v + 2 * k));
  }
}

// The frames with the channel count known at compile time (N > 0) or taken from n.
template <int32_t N>
void recorrelate_frames(uint8_t* values, int32_t frames, int32_t n) {
  const int32_t channels = N > 0 ? N : n;
  for (int32_t f = 0; f < frames; f++) {
    recorrelate_frame(values + 2 * static_cast<size_t>(f) * static_cast<size_t>(channels),
                      channels);
  }
}

}  // namespace

void channel_recorrelate16(uint8_t* values, int32_t count, int32_t n) {
  if (n < 2 || count < n) return;
  const int32_t frames = count / n;
  switch (n) {
    case 2: recorrelate_frames<2>(values, frames, n); break;
    case 3: recorrelate_frames<3>(values, frames, n); break;
    case 4: recorrelate_frames<4>(values, frames, n); break;
    default: recorrelate_frames<0>(values, frames, n); break;
  }
}
