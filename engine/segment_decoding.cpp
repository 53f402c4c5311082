// The decoding side of segment coding: the dispatch on a block's tag, the LZ block decoder,
// and the inverse filters in reverse order, the first from the window into the chunk buffer,
// the others on the chunk buffer. The window keeps the filtered bytes, which later blocks'
// matches refer to.
#include "engine/block_format.h"
#include "engine/engine_state.h"
#include "engine/filters.h"
#include "engine/format_constants.h"
#include "engine/lz_decoder.h"
#include "engine/segment_coding.h"

namespace {

// Reads the two sample parameters of tags 2 and 3 into g_filter_params.
ReadResult read_sample_params() {
  const uint8_t* p = g_buffers.block_area + g_buffers.block_off;
  g_filter_params.sample_bytes = p[0];
  g_filter_params.channels = p[1];
  g_buffers.block_off += 2;
  if (p[1] == 0 || p[1] > MAX_SAMPLE_CHANNELS) return ReadResult::DAMAGED;
  return ReadResult::OK;
}

// The LZ decoding of every tag: the block's (filtered) bytes into the window at its position.
ReadResult decode_in_window(uint8_t* window, uint32_t& length) {
  return lz_decode_block_in_window(window, g_window.pos, length);
}

ReadResult decompress_stride_delta_segment(uint8_t* window, uint32_t& length) {
  const uint32_t stride = g_buffers.block_area[g_buffers.block_off];
  g_buffers.block_off += 1;
  KRU_CHECK(decode_in_window(window, length));
  stride_delta_decode_into(window + g_window.pos, g_buffers.chunk_buf, length, stride);
  return ReadResult::OK;
}

ReadResult decompress_sample_delta_segment(uint8_t* window, uint32_t& length) {
  KRU_CHECK(read_sample_params());
  KRU_CHECK(decode_in_window(window, length));
  sample_delta_decode_into(window + g_window.pos, g_buffers.chunk_buf, length);
  return ReadResult::OK;
}

ReadResult decompress_audio_segment(uint8_t* window, uint32_t& length) {
  KRU_CHECK(read_sample_params());
  KRU_CHECK(decode_in_window(window, length));
  const uint32_t sample_bytes = g_filter_params.sample_bytes;
  const uint32_t channels = g_filter_params.channels;
  uint8_t* chunk = g_buffers.chunk_buf;
  stride_delta_decode_into(window + g_window.pos, chunk, length, sample_bytes * channels);
  if (sample_bytes == 2 && channels > 1) {
    channel_recorrelate16(chunk, static_cast<int32_t>(length / 2), static_cast<int32_t>(channels));
  }
  sample_delta_decode(chunk, length);
  return ReadResult::OK;
}

}  // namespace

ReadResult decompress_segment(uint8_t* window, uint32_t& length, const uint8_t*& bytes) {
  // The first part ends where the block reader placed the raw-bit part.
  const auto first_part_len = static_cast<uint64_t>(g_buffers.bit_stream - g_buffers.block_area);
  if (!first_part_fits(g_buffers.block_area, first_part_len)) return ReadResult::DAMAGED;
  const uint8_t tag = g_buffers.block_area[0];
  g_buffers.block_off = 1;
  // A plain block's bytes are read where they were decoded; the filters' inverses write
  // theirs into the chunk buffer.
  bytes = tag == BLOCK_TAG_PLAIN ? window + g_window.pos : g_buffers.chunk_buf;
  switch (static_cast<BlockTag>(tag)) {
    case BLOCK_TAG_PLAIN:
      return decode_in_window(window, length);
    case BLOCK_TAG_STRIDE:
      return decompress_stride_delta_segment(window, length);
    case BLOCK_TAG_IMAGE:
      return decompress_sample_delta_segment(window, length);
    case BLOCK_TAG_AUDIO:
      return decompress_audio_segment(window, length);
  }
  // Any other byte. No default label: a tag without its case does not compile.
  return ReadResult::DAMAGED;
}
