// Binary range coder with 12-bit adaptive probabilities, and its 5- and 4-bit trees.
//
// A probability p (0..4095) is the probability of a 1; a 1 takes the lower part of the range.
// Adaptation is asymmetric (after a 1 p moves towards 4031, after a 0 towards 0), so p stays
// within 31..4000 and one normalisation step per decision keeps range >= RC_TOP (both checked
// below, where the update is defined).
//
// The encoder's output starts with the byte 0x00 (the initial cache) and holds exactly
// N + 5 bytes for N normalisations; the decoder reads exactly those bytes.
//
// rc_decoder_init and rc_decode_bit (with the trees on it) are the plain decoder: it never
// reads past the end of its part; a byte asked for beyond it reads as 0 and sets `overrun`,
// which lz_decoder_end_block turns into damage. The engine's LZ decoder starts from
// rc_decoder_init's state and decodes with its own copy (lz_decoder.cpp), which reads past
// the part into the block area (block_format.h says how far).
#pragma once

#include <cstdint>

constexpr uint16_t PROB_INIT = 2048;
constexpr uint32_t PROB_ONE_TARGET = 4031;
constexpr uint32_t PROB_BITS = 12;
constexpr uint32_t PROB_ADAPT_SHIFT = 5;
constexpr uint32_t RC_TOP = 0x1000000;

// The update after a decision: a 1 moves p 1/32 of the way up to PROB_ONE_TARGET, a 0 1/32 of
// the way down to 0, each step rounded down.
constexpr uint16_t prob_after_one(uint16_t p) {
  return static_cast<uint16_t>(p + ((PROB_ONE_TARGET - p) >> PROB_ADAPT_SHIFT));
}
constexpr uint16_t prob_after_zero(uint16_t p) {
  return static_cast<uint16_t>(p - (p >> PROB_ADAPT_SHIFT));
}

// The same update without a branch, for a decoder that holds the bit as a mask (ones: all
// ones after a 1, 0 after a 0): both rules are p - floor((p - m) / 32), with m = 0 after a 0
// and m = PROB_ONE_TARGET - 31 after a 1 (the floor of a negative difference rounds the step
// up, as the 1's rule rounds it down). Equal to the rules for every p up to PROB_ONE_TARGET,
// which takes in every p a coder holds (checked below).
constexpr int32_t PROB_ONE_BIAS =
    static_cast<int32_t>(PROB_ONE_TARGET - ((1u << PROB_ADAPT_SHIFT) - 1));
static_assert(static_cast<int32_t>(-1) >> 1 == -1, "right shifts of negative values keep the sign");

constexpr uint16_t prob_after_mask(uint32_t p, uint32_t ones) {
  const int32_t m = PROB_ONE_BIAS & static_cast<int32_t>(ones);
  return static_cast<uint16_t>(
      p - static_cast<uint32_t>((static_cast<int32_t>(p) - m) >> PROB_ADAPT_SHIFT));
}

namespace prob_checks {

constexpr uint32_t PROB_MIN = 31;
constexpr uint32_t PROB_MAX = 4000;

// From PROB_INIT the updates never leave PROB_MIN..PROB_MAX.
constexpr bool updates_stay_in_range() {
  if (PROB_INIT < PROB_MIN || PROB_INIT > PROB_MAX) return false;
  for (uint16_t p = PROB_MIN; p <= PROB_MAX; p++) {
    const uint32_t one = prob_after_one(p), zero = prob_after_zero(p);
    if (one < PROB_MIN || one > PROB_MAX || zero < PROB_MIN || zero > PROB_MAX) return false;
  }
  return true;
}

constexpr bool mask_form_equals_rules() {
  for (uint16_t p = 0; p <= PROB_ONE_TARGET; p++) {
    if (prob_after_mask(p, ~0u) != prob_after_one(p)) return false;
    if (prob_after_mask(p, 0u) != prob_after_zero(p)) return false;
  }
  return true;
}

}  // namespace prob_checks

static_assert(prob_checks::updates_stay_in_range(), "probabilities stay within 31..4000");
static_assert(prob_checks::PROB_MAX <= PROB_ONE_TARGET && prob_checks::mask_form_equals_rules(),
              "the branch-free update equals the two rules for every probability a coder holds");
// With p in PROB_MIN..PROB_MAX, both parts of a range of at least RC_TOP keep at least
// RC_TOP >> 8: one shift of 8 bits after a decision brings the range back to RC_TOP.
static_assert((((RC_TOP >> PROB_BITS) * prob_checks::PROB_MIN) << 8) >= RC_TOP &&
                  (((RC_TOP >> PROB_BITS) * ((1u << PROB_BITS) - prob_checks::PROB_MAX)) << 8) >=
                      RC_TOP,
              "one normalisation per decision");

struct RangeEncoderState {
  uint64_t low;         // bits 0-31: the low word; bit 32: the carry
  uint32_t range;
  uint8_t cache;        // newest output byte, held back until no carry can reach it
  uint32_t cache_size;  // bytes held back: the cache byte and cache_size - 1 bytes of 0xFF
  uint8_t* out_start;
  uint8_t* out_ptr;
  uint8_t* out_end;     // end of the output buffer; rc_grow_output enlarges it
};

struct RangeDecoderState {
  uint32_t range;
  uint32_t code;
  const uint8_t* in_ptr;
  const uint8_t* in_end;  // end of the range-coder part
  uint32_t overrun;       // set once a byte beyond in_end was asked for
};

// out must come from alloc_or_die (or calloc): should a block ever fill it, the encoder
// replaces it by a larger allocation and frees it.
void rc_encoder_init(RangeEncoderState& rc, uint8_t* out, uint32_t capacity);
// Makes room for at least `needed` more bytes: a larger zeroed allocation, the bytes so far
// copied over, the old buffer freed. Out of line: ordinary data never gets here.
void rc_grow_output(RangeEncoderState& rc, uint32_t needed);
void rc_decoder_init(RangeDecoderState& rc, const uint8_t* start, uint32_t length);

inline void rc_shift_low(RangeEncoderState& rc) {
  uint32_t low_word = static_cast<uint32_t>(rc.low);
  uint32_t carry = static_cast<uint32_t>(rc.low >> 32);
  if (carry != 0 || low_word < 0xFF000000u) {
    if (rc.cache_size > static_cast<uint32_t>(rc.out_end - rc.out_ptr)) {
      rc_grow_output(rc, rc.cache_size);
    }
    uint8_t* out = rc.out_ptr;
    *out++ = static_cast<uint8_t>(rc.cache + carry);
    uint8_t fill = static_cast<uint8_t>(0xFF + carry);
    for (uint32_t i = 1; i < rc.cache_size; i++) *out++ = fill;
    rc.out_ptr = out;
    rc.cache = static_cast<uint8_t>(low_word >> 24);
    rc.cache_size = 0;
  }
  rc.cache_size++;
  rc.low = static_cast<uint32_t>(low_word << 8);
}

inline void rc_encode_bit(RangeEncoderState& rc, uint16_t& p, uint32_t bit) {
  uint32_t bound = (rc.range >> PROB_BITS) * p;
  if (bit) {
    rc.range = bound;
    p = prob_after_one(p);
  } else {
    rc.low += bound;
    rc.range -= bound;
    p = prob_after_zero(p);
  }
  if (rc.range < RC_TOP) {
    rc.range <<= 8;
    rc_shift_low(rc);
  }
}

// Five shift-lows: everything held back goes out except the final 0x00 cache byte.
inline void rc_encoder_flush(RangeEncoderState& rc) {
  for (int i = 0; i < 5; i++) rc_shift_low(rc);
}

inline uint32_t rc_encoded_bytes(const RangeEncoderState& rc) {
  return static_cast<uint32_t>(rc.out_ptr - rc.out_start);
}

inline uint32_t rc_next_byte(RangeDecoderState& rc) {
  if (rc.in_ptr < rc.in_end) return *rc.in_ptr++;
  rc.overrun = 1;
  return 0;
}

inline uint32_t rc_decode_bit(RangeDecoderState& rc, uint16_t& p) {
  uint32_t bound = (rc.range >> PROB_BITS) * p;
  uint32_t bit;
  if (rc.code < bound) {
    rc.range = bound;
    p = prob_after_one(p);
    bit = 1;
  } else {
    rc.code -= bound;
    rc.range -= bound;
    p = prob_after_zero(p);
    bit = 0;
  }
  if (rc.range < RC_TOP) {
    rc.range <<= 8;
    rc.code = (rc.code << 8) | rc_next_byte(rc);
  }
  return bit;
}

// Trees: node 1 is the root, node k has the children 2k and 2k + 1; entry 0 is unused.
// Symbols are coded most significant bit first.

inline void rc_encode_tree5(RangeEncoderState& rc, uint32_t symbol, uint16_t* tree) {
  uint32_t b4 = (symbol >> 4) & 1, b3 = (symbol >> 3) & 1, b2 = (symbol >> 2) & 1;
  uint32_t b1 = (symbol >> 1) & 1, b0 = symbol & 1;
  rc_encode_bit(rc, tree[1], b4);
  rc_encode_bit(rc, tree[2 + b4], b3);
  rc_encode_bit(rc, tree[4 + (b4 << 1) + b3], b2);
  rc_encode_bit(rc, tree[8 + (b4 << 2) + (b3 << 1) + b2], b1);
  rc_encode_bit(rc, tree[16 + (b4 << 3) + (b3 << 2) + (b2 << 1) + b1], b0);
}

inline void rc_encode_tree4(RangeEncoderState& rc, uint32_t symbol, uint16_t* tree) {
  uint32_t b3 = (symbol >> 3) & 1, b2 = (symbol >> 2) & 1;
  uint32_t b1 = (symbol >> 1) & 1, b0 = symbol & 1;
  rc_encode_bit(rc, tree[1], b3);
  rc_encode_bit(rc, tree[2 + b3], b2);
  rc_encode_bit(rc, tree[4 + (b3 << 1) + b2], b1);
  rc_encode_bit(rc, tree[8 + (b3 << 2) + (b2 << 1) + b1], b0);
}

inline uint32_t rc_decode_tree5(RangeDecoderState& rc, uint16_t* tree) {
  uint32_t node = 1;
  node = 2 * node + rc_decode_bit(rc, tree[node]);
  node = 2 * node + rc_decode_bit(rc, tree[node]);
  node = 2 * node + rc_decode_bit(rc, tree[node]);
  node = 2 * node + rc_decode_bit(rc, tree[node]);
  node = 2 * node + rc_decode_bit(rc, tree[node]);
  return node - 32;
}

inline uint32_t rc_decode_tree4(RangeDecoderState& rc, uint16_t* tree) {
  uint32_t node = 1;
  node = 2 * node + rc_decode_bit(rc, tree[node]);
  node = 2 * node + rc_decode_bit(rc, tree[node]);
  node = 2 * node + rc_decode_bit(rc, tree[node]);
  node = 2 * node + rc_decode_bit(rc, tree[node]);
  return node - 16;
}
