// The compression side of segment coding: the choice of the filter tag from the content type
// and the current filter parameters, the forward filters in place on the chunk buffer, and
// the hand-over to the LZ block encoder. Unusable parameters fall back to a plain block.
#include "engine/segment_coding.h"

#include "engine/engine_state.h"
#include "engine/filters.h"
#include "engine/format_constants.h"
#include "engine/lz_encoder.h"

namespace {

void put_header_byte(uint32_t v) {
  g_buffers.block_area[g_buffers.block_off] = static_cast<uint8_t>(v);
  g_buffers.block_off += 1;
}

void compress_stride_delta_segment(uint8_t* bytes, uint32_t length, uint32_t stride) {
  put_header_byte(stride);
  stride_delta_encode(bytes, length, stride);
  lz_compress_block(bytes, g_window.pos, length);
}

void compress_sample_delta_segment(uint8_t* bytes, uint32_t length) {
  put_header_byte(g_filter_params.sample_bytes);
  put_header_byte(g_filter_params.channels);
  sample_delta_encode(bytes, length);
  lz_compress_block(bytes, g_window.pos, length);
}

void compress_audio_segment(uint8_t* bytes, uint32_t length) {
  const uint32_t sample_bytes = g_filter_params.sample_bytes;
  const uint32_t channels = g_filter_params.channels;
  put_header_byte(sample_bytes);
  put_header_byte(channels);
  sample_delta_encode(bytes, length);
  if (sample_bytes == 2) {
    channel_decorrelate16(bytes, static_cast<int32_t>(length / 2), static_cast<int32_t>(channels));
  }
  stride_delta_encode(bytes, length, sample_bytes * channels);
  lz_compress_block(bytes, g_window.pos, length);
}

}  // namespace

void compress_segment(uint8_t* bytes, uint32_t length, int32_t type) {
  const FilterParams& fp = g_filter_params;
  if (type == CONTENT_AUDIO && audio_params_ok(fp)) {
    put_header_byte(BLOCK_TAG_AUDIO);
    compress_audio_segment(bytes, length);
  } else if (type >= CONTENT_DELTA && type < CONTENT_DELTA + NUM_DELTA_DISTANCES) {
    put_header_byte(BLOCK_TAG_STRIDE);
    compress_stride_delta_segment(bytes, length,
                                  static_cast<uint32_t>(DELTA_DISTANCES[type - CONTENT_DELTA]));
  } else if (type == CONTENT_IMAGE && fp.channels >= 1 && fp.channels <= MAX_SAMPLE_CHANNELS &&
             fp.sample_bytes != 0 && fp.image_width >= 1 && fp.image_width <= DIMENSION_MAX) {
    put_header_byte(BLOCK_TAG_IMAGE);
    compress_sample_delta_segment(bytes, length);
  } else {
    put_header_byte(BLOCK_TAG_PLAIN);
    lz_compress_block(bytes, g_window.pos, length);
  }
  advance_window_pos(length);
}
