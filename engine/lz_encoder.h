// The LZ block encoder: parses one segment into literals, short reps, repeat matches and new
// matches and codes each event at once into the block's three streams.
#pragma once

#include <cstdint>

// Codes the segment data[0 .. len) that goes to window index window_pos into one block and
// writes the block (its length field at block_off of the block area first, after the tag and
// parameters that the caller placed there). Copies the segment into the window and keeps the
// hash table in step; the caller advances the window position.
// Preconditions: 1 <= len <= CHUNK_MAX, window_pos + len <= window_size, at least
// HASH_CONTEXT_MAX readable bytes behind data + len, the engine set up and reset.
void lz_compress_block(const uint8_t* data, uint32_t window_pos, uint32_t len);
