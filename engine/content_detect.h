// Content classification state and the signature detection on the first chunk of a file.
// The one analyzer g_analyzer carries an open region: a count of bytes over which slice
// analysis keeps answering with the region's type without looking at the data again.
// Detection and analysis write g_filter_params, which the filters read.
#pragma once

#include <cstdint>

#include "engine/filters.h"
#include "engine/format_constants.h"
#include "engine/little_endian.h"

// Detection looks at a first chunk only from this length on.
constexpr uint32_t DETECT_MIN_LEN = 128;

struct ContentAnalyzer {
  int32_t region_type;       // content type of the open region (2, 3, 4, 5 or 6)
  int32_t region_remaining;  // bytes of it still ahead; 0: none; < 0: ran out inside a slice
  uint32_t equal_count[NUM_DELTA_DISTANCES];  // positions equal to the byte at the distance
  uint32_t diff_sum[NUM_DELTA_DISTANCES];     // absolute differences to it, summed

  ContentAnalyzer() { analyzer_init(); }
  // Clears every field.
  void analyzer_init();

  // The first chunk of a file: region (2, 0), then detection from DETECT_MIN_LEN bytes on;
  // a shorter chunk is type 2.
  int32_t detect_file_type_checked(const uint8_t* bytes, uint32_t length);
  // Signature detection; needs length >= DETECT_MIN_LEN and the region at (2, 0).
  int32_t detect_file_type(const uint8_t* bytes, uint32_t length);
  // Reads the width and height of a PNM header at bytes ('P' first, count bytes available)
  // into image_width and image_height; false when the two numbers cannot both be read.
  bool parse_pnm_size(const uint8_t* bytes, uint32_t count, uint64_t& product);

  // Slice analysis (slice_analysis.cpp): the content type of one stretch of a file.
  int32_t analyze_slice(const uint8_t* bytes, uint32_t length);
  // Index into DELTA_DISTANCES of the distance at which the bytes look like delta data,
  // or -1; needs length >= 17. Overwrites equal_count and diff_sum.
  int32_t measure_delta_strides(const uint8_t* bytes, uint32_t length);
};

extern ContentAnalyzer g_analyzer;

// The pieces of parse_pnm_size, shared with the embedded scan of slice analysis.
// Offset in a header of count bytes at which its two numbers are read.
uint32_t pnm_numbers_start(const uint8_t* bytes, uint32_t count);
// Reads up to two numbers as "%d %d" would from text[0 .. avail); returns how many were read.
int pnm_read_numbers(const uint8_t* text, uint32_t avail, int32_t& width, int32_t& height);
// First offset q in [from, last] with bytes[q] and bytes[q + 1] both decimal digits, or -1.
int64_t find_digit_pair(const uint8_t* bytes, uint32_t from, uint32_t last);

// The low 32 bits of v as a signed value: how region counts are stored.
inline int32_t low32_signed(uint64_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  return u <= 0x7FFFFFFFu ? static_cast<int32_t>(u)
                          : static_cast<int32_t>(u - 0x80000000u) - 0x7FFFFFFF - 1;
}
inline bool dimension_ok(uint32_t v) { return v >= DIMENSION_MIN && v <= DIMENSION_MAX; }

// The header fields of a BMP ("BM" first) that detection and the embedded scan read.
struct BmpHeader {
  uint32_t file_size;       // offset 2: the region an image opens
  uint32_t width;           // offset 18
  uint32_t height;          // offset 22
  uint32_t bits_per_pixel;  // offset 28
};

inline BmpHeader read_bmp_header(const uint8_t* p) {
  return {load_u32(p + 2), load_u32(p + 18), load_u32(p + 22), load_u16(p + 28)};
}

inline bool bmp_dimensions_ok(const BmpHeader& h) {
  return dimension_ok(h.width) && dimension_ok(h.height);
}

// The parameters of a BMP image of 1-byte samples in `channels` channels (3 for 24 bits per
// pixel, 1 for 8) into g_filter_params.
inline void set_bmp_params(const BmpHeader& h, uint8_t channels) {
  g_filter_params.image_width = h.width;
  g_filter_params.sample_bytes = 1;
  g_filter_params.channels = channels;
}

// "RIFF" at offset 0 and "WAVE" at offset 8.
bool is_wave_header(const uint8_t* p);
// The RIFF size field of a WAVE header: what an audio region is measured by.
inline uint32_t wave_riff_size(const uint8_t* p) { return load_u32(p + 4); }
// The sample width (bits at offset 34) and the channels (offset 22) of a WAVE header into
// g_filter_params, a 3-byte sample taken as three 1-byte channels; whether an audio block can
// use them (audio_params_ok). Written before they are tested: a rejected header leaves its
// values behind.
bool take_wave_params(const uint8_t* p);
