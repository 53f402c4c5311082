// The LZ block decoder: the mirror of the LZ block encoder. It reads the same decisions,
// symbols and raw bits in the same order, applies the same updates to the adaptive state and
// rebuilds the segment in the window at the index where the encoder placed it.
#pragma once

#include <cstdint>

#include "engine/read_result.h"

// The match copy: destination byte i = source byte i for i = 0, 1, ... in this order, so a
// source that lies closer than count bytes before the destination repeats its pattern.
void copy_bytes(const uint8_t* src, uint8_t* dst, uint32_t count);

// Decodes the block whose length field stands at g_buffers.block_area + block_off into window
// indices pos to pos + length - 1. The block's parts must stand in the block area as
// read_block_parts leaves them (followed by its spare bytes). block_off advances past the
// length field; the coder models advance over the block; the window position is the caller's.
// Damage (a block that would cross the window end, a copy past the block end or the window
// end, a stream that runs out) gives DAMAGED, with nothing read or written outside the window
// and the block area.
ReadResult lz_decode_block_in_window(uint8_t* window, uint32_t pos, uint32_t& length);

// lz_decode_block_in_window, then the decoded bytes copied to the start of
// g_buffers.chunk_buf.
ReadResult lz_decompress_block(uint8_t* window, uint32_t pos, uint32_t& length);
