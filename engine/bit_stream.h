// The raw bit stream (the raw-bit part of a block) and the coding of match lengths and distances as a
// slot plus extra bits: length slots through a 5-bit tree of the range coder, distance slots
// through the distance model of the rANS coder, extra bits raw.
//
// Bits are stored least significant bit first: stream bit k is bit k % 8 of byte k / 8. Each
// put or get is one unaligned 32-bit little-endian access at byte bit_pos / 8 (at most 24
// bits at once), so the writer needs a buffer zeroed beforehand. The word reaches 3 bytes
// past the byte it starts at. Every position a put starts at lies in the part (whose last
// byte is the one of the final bit_pos), so the writer touches at most 3 bytes behind the
// part, and leaves them 0; get_bits may start at the part's very end (a get of 0 bits), so
// it reads up to 4 bytes behind it.
//
// get_bits is the plain reader: it never returns a bit beyond its part; a read that would
// returns 0 and sets `overrun`, which lz_decoder_end_block turns into damage. The LZ decoder
// reads raw bits with its own unchecked copy (lz_decoder.cpp), which tests the position after
// each match and reads up to 7 bytes behind the part (block_format.h).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/range_coder.h"
#include "engine/rans.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "raw bits use little-endian words");

constexpr uint32_t MAX_RAW_BITS = 24;
constexpr uint32_t NUM_DIST_SLOTS = 256;
constexpr uint32_t NUM_LEN_SLOTS = 32;
constexpr uint32_t LEN_VALUE_END = 266258;  // one past the largest length value

namespace slot_tables {

// Slots 0-15: d itself. Slots 16-199: eight slots of n extra bits from 2^(n+3), n = 1..23.
// Slots 200-255: 2^27 + k * 2^24 with 24 extra bits. Entry 256 is the end, 2^30.
constexpr std::array<uint32_t, NUM_DIST_SLOTS + 1> build_dist_base() {
  std::array<uint32_t, NUM_DIST_SLOTS + 1> base{};
  for (uint32_t j = 0; j < 16; j++) base[j] = j;
  for (uint32_t n = 1; n <= 23; n++) {
    for (uint32_t k = 0; k < 8; k++) base[16 + 8 * (n - 1) + k] = (1u << (n + 3)) + (k << n);
  }
  for (uint32_t k = 0; k < 56; k++) base[200 + k] = (1u << 27) + (k << 24);
  base[NUM_DIST_SLOTS] = 1u << 30;
  return base;
}

constexpr std::array<uint32_t, NUM_DIST_SLOTS> build_dist_extra() {
  std::array<uint32_t, NUM_DIST_SLOTS> extra{};
  for (uint32_t n = 1; n <= 23; n++) {
    for (uint32_t k = 0; k < 8; k++) extra[16 + 8 * (n - 1) + k] = n;
  }
  for (uint32_t k = 0; k < 56; k++) extra[200 + k] = 24;
  return extra;
}

}  // namespace slot_tables

inline constexpr std::array<uint32_t, NUM_DIST_SLOTS + 1> dist_base =
    slot_tables::build_dist_base();
inline constexpr std::array<uint32_t, NUM_DIST_SLOTS> dist_extra =
    slot_tables::build_dist_extra();

// Slots 0-19: the value itself; slots 20-30: 18 + 2^(i-19) with i - 19 extra bits; slot 31
// takes 18 extra bits so that it reaches the longest match.
inline constexpr std::array<uint32_t, NUM_LEN_SLOTS + 1> len_base = {
    0,  1,  2,  3,  4,  5,   6,   7,   8,   9,   10,   11,   12,   13,   14,   15,   16,
    17, 18, 19, 20, 22, 26,  34,  50,  82,  146, 274,  530,  1042, 2066, 4114, LEN_VALUE_END};
inline constexpr std::array<uint32_t, NUM_LEN_SLOTS> len_extra = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
    11, 18};

static_assert(dist_base[128] == 0x40000 && dist_base[199] == 0x7800000 &&
                  dist_base[255] == 0x3F000000 && dist_base[255] + (1u << 24) == dist_base[256],
              "distance slots cover 0 to 2^30 - 1");
static_assert(len_base[31] + (1u << len_extra[31]) == len_base[32], "length slots contiguous");
static_assert(dist_extra[NUM_DIST_SLOTS - 1] <= MAX_RAW_BITS &&
                  len_extra[NUM_LEN_SLOTS - 1] <= MAX_RAW_BITS,
              "one put or get moves every extra bit of a slot");
// A length is coded less the least length of its kind, 2 at the smallest: the value of the
// longest match must have a slot.
static_assert(MAX_MATCH_LEN - 2 < LEN_VALUE_END, "every match length has a length value");

// --- Writing: g_buffers.bit_stream at g_buffers.bit_pos --------------------------------------

inline void put_bits(uint32_t value, uint32_t n) {
  uint8_t* p = g_buffers.bit_stream + (g_buffers.bit_pos >> 3);
  uint32_t w;
  memcpy(&w, p, 4);
  w |= value << (g_buffers.bit_pos & 7);
  memcpy(p, &w, 4);
  g_buffers.bit_pos += n;
}

// The raw-bit part runs up to the byte of the next free bit: every byte that holds a bit, and
// a zero byte more when bit_pos is a multiple of 8, so it is never empty.
inline void bit_stream_bytes() { g_buffers.bit_stream_len = g_buffers.bit_pos / 8 + 1; }

// --- Reading: a part of known length -----------------------------------------------------------

struct BitReader {
  const uint8_t* data;  // the raw-bit part, with 4 readable bytes behind it (see the top)
  uint32_t bit_pos;
  uint32_t bit_end;     // 8 * the length of the raw-bit part
  uint32_t overrun;     // set once a read would pass bit_end
};

inline void bit_reader_init(BitReader& br, const uint8_t* data, uint32_t length) {
  br.data = data;
  br.bit_pos = 0;
  br.bit_end = length * 8;
  br.overrun = 0;
}

inline uint32_t get_bits(BitReader& br, uint32_t n) {
  uint32_t pos = br.bit_pos;
  if (n > br.bit_end - pos) {
    br.overrun = 1;
    return 0;
  }
  uint32_t w;
  memcpy(&w, br.data + (pos >> 3), 4);
  br.bit_pos = pos + n;
  return (w >> (pos & 7)) & ((1u << n) - 1);
}

// --- Slots -------------------------------------------------------------------------------------

// The largest i with len_base[i] <= value, for value < LEN_VALUE_END: below 20 the value
// itself, above it 19 + floor(log2(value - 18)), capped at 31.
inline uint32_t length_slot(uint32_t value) {
  if (value < 20) return value;
  uint32_t slot = 19 + (31 - static_cast<uint32_t>(__builtin_clz(value - 18)));
  return slot < NUM_LEN_SLOTS - 1 ? slot : NUM_LEN_SLOTS - 1;
}

// The largest j with dist_base[j] <= d: binary search from dist_base[128] down.
inline uint32_t distance_slot(uint32_t d) {
  uint32_t slot = 0;
  for (uint32_t step = NUM_DIST_SLOTS / 2; step != 0; step >>= 1) {
    if (dist_base[slot + step] <= d) slot += step;
  }
  return slot;
}

// Number of the thresholds 63, 0x1FFF, 0x3FFFF, 0x3FFFFF that d exceeds: selects the minimum
// length (class + 2) and the length tree (class + 2) of a new match.
constexpr uint32_t distance_class(uint32_t d) {
  return static_cast<uint32_t>(d > 63) + static_cast<uint32_t>(d > 0x1FFF) +
         static_cast<uint32_t>(d > 0x3FFFF) + static_cast<uint32_t>(d > 0x3FFFFF);
}

// A repeat match of index k (0: the most recent distance): the four most recent take length
// tree 0 and the minimum length 2, the older ones tree 1 and the minimum length 3.
constexpr uint32_t NEAR_REPEATS = 4;
constexpr uint32_t repeat_length_tree(uint32_t k) { return k < NEAR_REPEATS ? 0 : 1; }
constexpr uint32_t repeat_min_length(uint32_t k) { return 2 + repeat_length_tree(k); }

// --- Lengths and distances ---------------------------------------------------------------------

inline void encode_length(RangeEncoderState& rc, uint32_t value, uint16_t* tree) {
  uint32_t slot = length_slot(value);
  rc_encode_tree5(rc, slot, tree);
  if (len_extra[slot] > 0) put_bits(value - len_base[slot], len_extra[slot]);
}

inline uint32_t decode_length(RangeDecoderState& rc, BitReader& br, uint16_t* tree) {
  uint32_t slot = rc_decode_tree5(rc, tree);
  return len_base[slot] + get_bits(br, len_extra[slot]);
}

// d = distance - 1; its slot goes through g_models.distance_model.
inline void encode_distance(RansEncoderState& rans, uint32_t d) {
  uint32_t slot = distance_slot(d);
  rans_encode_symbol(rans, g_models.distance_model, slot);
  if (dist_extra[slot] > 0) put_bits(d - dist_base[slot], dist_extra[slot]);
}

inline uint32_t decode_distance(RansDecoderState& rans, BitReader& br) {
  uint32_t slot = rans_decode_symbol(rans, g_models.distance_model);
  return dist_base[slot] + get_bits(br, dist_extra[slot]);
}
