// The compressed block: three parts, each behind its length as a varint.
//
//   L1 | first part: tag, 0-2 parameter bytes, segment length - 1 (3 bytes big-endian),
//        final rANS state (4 bytes little-endian), rANS renormalisation bytes
//   L2 | raw-bit part: raw bits, least significant bit first; L2 = bit_pos / 8 + 1 >= 1
//   L3 | range-coder part: its bytes, the first always 0x00; L3 >= 5
//
// Writing: compress_segment puts the tag and parameters at block_area[block_off], the LZ
// encoder calls put_block_length, lz_encoder_begin_block, codes the segment into g_encoder,
// and lz_encoder_end_block appends the whole block to g_io.out_file and counts it.
//
// Reading: read_block_parts puts the three parts back to back in block_area, followed by
// BLOCK_AREA_SPARE zero bytes. Every length is checked before anything is read, so no input
// makes a read leave block_area. Two sets of readers work on the parts:
//   - the plain ones, BlockDecoder's (rc_decode_bit, rans_decode_symbol, get_bits and the
//     decode_length and decode_distance built on them), test every byte and bit: one asked
//     for beyond its part reads as 0 or stops, and sets `overrun`, which lz_decoder_end_block
//     turns into damage. They are the reference forms: the tests' reference decoder and the
//     coder tests use them; the engine uses only their start, lz_decoder_begin_block.
//   - the LZ decoder's fast ones (lz_decoder.cpp) start from BlockDecoder's state, test
//     nothing per byte and read past the end of a part within one event: up to 2 bytes past
//     the first part, 7 past the raw-bit part and 12 past the range-coder part. Before the
//     next event, and at the block's end, it reports a reader past its end as damage, which
//     is exactly when a plain reader would have set `overrun`.
// What the spare bytes promise, with the parts that follow the first two: each of those
// reads stays inside block_area and reads bytes that this block defines (the same bytes on
// every run). What they hold never decides the outcome of a block, only what a damaged one
// leaves behind.
#pragma once

#include <cstdint>

#include "engine/bit_stream.h"
#include "engine/format_constants.h"
#include "engine/range_coder.h"
#include "engine/rans.h"
#include "engine/read_result.h"

// Zero bytes behind the range-coder part: room for the LZ decoder's reads past the end of a
// part (lz_decoder.cpp checks that they fit).
constexpr uint32_t BLOCK_AREA_SPARE = 16;
constexpr uint32_t BLOCK_HEADER_MAX = 4 + max_tag_param_bytes();
constexpr uint32_t RANS_STATE_BYTES = 4;  // the rANS start state behind the header
// Largest parts a writer can produce: the header and the worst-case rANS bytes of a segment;
// the writer's raw-bit buffer; one normalisation per decision and at most 6 decisions per
// byte (a repeat match of 2 bytes), plus the 5 flush bytes.
constexpr uint32_t PART1_MAX = BLOCK_HEADER_MAX + RANS_AREA_SIZE;
constexpr uint32_t PART2_MAX = STREAM_BUFFER_SIZE;
constexpr uint32_t PART3_MAX = 6 * CHUNK_MAX + 5;
// Shortest raw-bit and range-coder parts: the byte of the next free bit; the flush.
constexpr uint32_t PART2_MIN = 1;
constexpr uint32_t PART3_MIN = 5;

// h: the offset of the rANS state in the first part for a tag (is_block_tag): the tag, its
// parameter bytes and the 3-byte segment length.
inline uint32_t block_header_size(uint32_t tag) { return 4 + BLOCK_TAGS[tag].param_bytes; }
// The shortest first part of a block of the tag: its header and the rANS state.
inline uint32_t first_part_min(uint32_t tag) { return block_header_size(tag) + RANS_STATE_BYTES; }

// The segment length of a block from the 3 bytes that end its header (the length minus one,
// big-endian).
inline uint32_t segment_length_at(const uint8_t* p) {
  return ((static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2]) + 1;
}
// Whether a first part of `length` bytes opens with a tag and holds its header and the
// rANS state: the test of the first byte that every block reader makes.
inline bool first_part_fits(const uint8_t* first_part, uint64_t length) {
  return length >= 1 && is_block_tag(first_part[0]) && length >= first_part_min(first_part[0]);
}

// --- Writing ------------------------------------------------------------------------------

// length - 1 as 3 bytes big-endian at block_area[block_off]; block_off += 3.
void put_block_length(uint32_t length);
void lz_encoder_begin_block();
void lz_encoder_end_block();

// --- Reading ------------------------------------------------------------------------------

// Reads each part behind its length (L1, L2, L3) from g_io.in_file into block_area and sets
// bit_stream, rc_stream and their lengths; block_off = 0, the tag at block_area[0].
// `available` is the number of bytes that remain readable for the entry from the stream's
// current position. Damage: a malformed varint, a part longer than what remains or than any
// writer produces, a short read, a tag of 4 or more, L1 < h + 4, L2 = 0, L3 < 5.
ReadResult read_block_parts(uint64_t available);
// The bytes that the last read_block_parts which succeeded took from the stream: the three
// lengths and the three parts. A reader can count down what remains of an entry with it
// instead of asking the stream for its position after every block.
uint64_t block_bytes_read();

// Reads the segment length (3 bytes big-endian + 1) at block_off; block_off += 3. Damage:
// a segment that would run past the window's end from window_pos, or a window that does not
// match g_settings.window_size.
ReadResult get_block_length(uint32_t window_pos, uint32_t& length);

// The three stream readers of one block, kept by the LZ decoder in a local.
struct BlockDecoder {
  RangeDecoderState rc;
  RansDecoderState rans;
  BitReader bits;
};

// Starts the decoders at block_off = h: the rANS state and bytes up to the end of the first
// part, the range decoder on the range-coder part, the raw bits on the raw-bit part.
// Damage: a rANS start state outside RANS_LOWER_BOUND..RANS_STATE_MAX.
ReadResult lz_decoder_begin_block(BlockDecoder& dec);

// After the block's last event: damage if any decoder asked for more than its part held.
inline ReadResult lz_decoder_end_block(const BlockDecoder& dec) {
  return (dec.rc.overrun | dec.rans.overrun | dec.bits.overrun) != 0 ? ReadResult::DAMAGED
                                                                     : ReadResult::OK;
}
