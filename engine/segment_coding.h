// Segment coding: one segment of one content type becomes one compressed block, and one
// block becomes one segment again. The block's first byte is its filter tag, followed by the
// tag's parameter bytes:
//
//   tag  name              parameters             forward filters, in order
//   0    BLOCK_TAG_PLAIN   -                      -
//   1    BLOCK_TAG_STRIDE  stride                 byte-plane delta (128 bytes or more)
//   2    BLOCK_TAG_IMAGE   sample_bytes channels  sample delta
//   3    BLOCK_TAG_AUDIO   sample_bytes channels  sample delta, 16-bit channel transform
//                                                 (2-byte samples), byte-plane delta with
//                                                 stride sample_bytes x channels (128 or more)
//
// The window holds the filtered bytes on both sides; the restored bytes of a filtered block
// are only ever in the chunk buffer.
#pragma once

#include <cstdint>

#include "engine/read_result.h"

// Compresses bytes[0 .. length) (inside g_buffers.chunk_buf, filtered in place) as one block
// of the given content type and appends it to g_io.out_file, counted in g_io.entry_length.
// The tag's parameters are taken from g_filter_params as they stand now.
// Before: the engine reset has run (engine_setup, engine_reset_models); g_buffers.block_off
// is 0; 1 <= length <= CHUNK_MAX; g_window.pos + length <= window_size; at least
// CHUNK_SPARE readable bytes follow the segment. After: g_window.pos has moved past the
// segment (advance_window_pos).
void compress_segment(uint8_t* bytes, uint32_t length, int32_t type);

// Decodes the block that read_block_parts placed in g_buffers.block_area into the window at
// g_window.pos and points bytes at its restored bytes [bytes, bytes + length): the window at
// g_window.pos for a plain block (tag 0), g_buffers.chunk_buf for the filtered tags, whose
// inverses never touch the window. Tags 2 and 3 leave their parameters in g_filter_params.
// g_window.pos is not moved: the caller writes the length bytes out, then moves the
// position past them with advance_window_pos. The bytes stay valid until the next block
// is decoded. A tag above 3, a tag-2 or tag-3 block with 0 or more than 32 channels, a first
// part too short for its header and rANS state, and any damage the LZ decoder finds give
// DAMAGED.
ReadResult decompress_segment(uint8_t* window, uint32_t& length, const uint8_t*& bytes);
