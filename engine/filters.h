// Reversible filters that prepare sampled data for the LZ coder: the byte-plane delta with a
// stride, the per-channel sample delta and the 16-bit channel decorrelation. Each works in
// place on one segment (the *_into inverses from one buffer into another) and each pair is
// exact: decoding with the same parameters restores every byte. The inverses never write the
// window, which keeps the filtered bytes on both sides: the first inverse of a block reads it
// and writes the chunk buffer, the others work on the chunk buffer.
#pragma once

#include <cstdint>

// Parameters of the sample filters. Detection and slice analysis write them while
// compressing, a block's parameter bytes while extracting; nothing ever resets them.
struct FilterParams {
  uint8_t sample_bytes = 1;   // width of one sample in bytes; 1 to 4 are filtered
  uint8_t channels = 0;       // interleaved channels
  uint32_t image_width = 0;   // range check of image blocks only
  uint32_t image_height = 0;  // PNM size checks only
};

extern FilterParams g_filter_params;

constexpr uint32_t STRIDE_DELTA_MIN_LEN = 128;  // shorter segments stay unfiltered
constexpr uint32_t MAX_SAMPLE_CHANNELS = 32;
constexpr uint32_t MAX_SAMPLE_BYTES = 4;     // widest sample the sample filters take
constexpr uint32_t MAX_AUDIO_CHANNELS = 8;

// Whether the parameters make an audio block: 1 to MAX_SAMPLE_BYTES bytes a sample and 1 to
// MAX_AUDIO_CHANNELS channels. Audio content with other parameters is coded as generic.
inline bool audio_params_ok(const FilterParams& fp) {
  return fp.sample_bytes >= 1 && fp.sample_bytes <= MAX_SAMPLE_BYTES && fp.channels >= 1 &&
         fp.channels <= MAX_AUDIO_CHANNELS;
}

// Byte-plane delta: the planes (positions j, j + stride, j + 2 stride, ...) are gathered one
// after another and every byte is replaced by its difference to the byte before it in that
// order. Uses g_buffers.scratch_buf; length below STRIDE_DELTA_MIN_LEN or stride 0: no change.
void stride_delta_encode(uint8_t* bytes, uint32_t length, uint32_t stride);
void stride_delta_decode(uint8_t* bytes, uint32_t length, uint32_t stride);
// stride_delta_decode from coded into out (length bytes each, not overlapping); a segment
// that stays unfiltered is copied.
void stride_delta_decode_into(const uint8_t* coded, uint8_t* out, uint32_t length,
                              uint32_t stride);

// Every sample of g_filter_params.sample_bytes bytes replaced by its difference to the
// previous sample of its channel (channels taken in turn); a cut-short last sample counts
// modulo its own width. Widths outside 1 to 4 (and channel counts outside 1 to 32, which no
// caller passes) leave the bytes unchanged. Every call starts with all channels at 0.
void sample_delta_encode(uint8_t* bytes, uint32_t length);
void sample_delta_decode(uint8_t* bytes, uint32_t length);
// sample_delta_decode from coded into out (length bytes each, not overlapping); parameters
// that leave the bytes unchanged copy them.
void sample_delta_decode_into(const uint8_t* coded, uint8_t* out, uint32_t length);

// Per frame of n little-endian 16-bit values: differences between neighbouring channels, the
// last channel taken against half the difference before it. values holds count 16-bit values;
// the values after the last whole frame stay unchanged; n below 2 changes nothing.
void channel_decorrelate16(uint8_t* values, int32_t count, int32_t n);
void channel_recorrelate16(uint8_t* values, int32_t count, int32_t n);
