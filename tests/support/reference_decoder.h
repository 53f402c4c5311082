// The LZ block decoder in its plainest form: every stream read checked byte by byte, the match
// copied one byte at a time, the block copied to the chunk buffer at the end. The tests decode
// the same blocks with it and with the engine's decoder and compare the outcome, the window,
// the chunk buffer and the coder state.
#pragma once

#include <cstdint>

#include "engine/read_result.h"

// Same contract as lz_decompress_block.
ReadResult reference_lz_decompress_block(uint8_t* window, uint32_t pos, uint32_t& length);
