// The LZ block decoder. A valid block never makes it leave its inputs: the encoder never codes
// a segment across the window end, a match past the segment's end, or a source past the
// window end, and its streams hold every byte and bit that are read. Each of these facts is
// checked, so a damaged block is reported and never reads or writes outside the window, the
// block area or the chunk buffer. The window receives the block's (filtered) bytes.
//
// The decode loop keeps the three stream readers in locals and reads without a bounds test
// per byte. One event reads at most a few bytes past the end of a part (the READ_PAST bounds
// below), which the later parts and the block area's spare bytes hold; the loop stops before
// the next event once a reader has passed its end, which is damage exactly when the plain
// readers of block_format.h would have set their overrun flag.
#include "engine/lz_decoder.h"

#include <array>
#include <cstring>

#include "engine/bit_stream.h"
#include "engine/block_format.h"
#include "engine/engine_state.h"
#include "engine/format_constants.h"

namespace {

// Copies whose source and destination are this far apart or more move this many bytes at once.
constexpr uint32_t BLOCK_MOVE = 16;

// Bytes that one event reads past the end of a part at most, each reader starting the event
// no further than its part's end. The range decoder: one byte per decision, of three flags,
// a 4-bit repeat index and a 5-bit length slot. The rANS refill: the two bytes it looks
// ahead (all a refill can take). The raw bits: the 4-byte word of a length's extra bits, loaded after the distance's
// extra bits have already run up to MAX_RAW_BITS past the end.
constexpr uint32_t MAX_DECISIONS_PER_EVENT = 3 + 4 + 5;
constexpr uint32_t RC_READ_PAST = MAX_DECISIONS_PER_EVENT;
constexpr uint32_t RANS_READ_PAST = RANS_REFILL_MAX_BYTES;
constexpr uint32_t RAW_BITS_READ_PAST = MAX_RAW_BITS / 8 + 4;
static_assert(BLOCK_AREA_SPARE >= RC_READ_PAST,
              "an event's reads past the range-coder part stay in the spare bytes");
static_assert(PART3_MIN + BLOCK_AREA_SPARE >= RAW_BITS_READ_PAST,
              "an event's reads past the raw-bit part stay in the block area");
static_assert(PART2_MIN + PART3_MIN + BLOCK_AREA_SPARE >= RANS_READ_PAST,
              "an event's reads past the first part stay in the block area");

// --- The block's stream readers -----------------------------------------------------------

struct StreamReaders {
  uint32_t range;            // range decoder
  uint32_t code;
  const uint8_t* rc_ptr;
  const uint8_t* rc_end;
  uint32_t rans;             // rANS state
  const uint8_t* rans_ptr;
  const uint8_t* rans_end;
  const uint8_t* bits;       // raw bits
  uint32_t bit_pos;
  uint32_t bit_end;
};

StreamReaders start_readers(const BlockDecoder& dec) {
  StreamReaders in;
  in.range = dec.rc.range;
  in.code = dec.rc.code;
  in.rc_end = dec.rc.in_end;
  // A range-coder part shorter than the decoder's five start bytes has run out already.
  in.rc_ptr = dec.rc.overrun != 0 ? dec.rc.in_end + 1 : dec.rc.in_ptr;
  in.rans = dec.rans.state;
  in.rans_ptr = dec.rans.in_ptr;
  in.rans_end = dec.rans.in_end;
  in.bits = dec.bits.data;
  in.bit_pos = dec.bits.bit_pos;
  in.bit_end = dec.bits.bit_end;
  return in;
}

// Whether the range decoder or the rANS decoder has been asked for more than its part holds.
// Both read at every event; the raw bits only in a match, which tests them itself.
inline bool coders_run_out(const StreamReaders& in) {
  return (in.rc_ptr > in.rc_end) | (in.rans_ptr > in.rans_end);
}

inline bool bits_run_out(const StreamReaders& in) { return in.bit_pos > in.bit_end; }

inline void rc_normalize(StreamReaders& in) {
  if (in.range < RC_TOP) {
    in.range <<= 8;
    in.code = (in.code << 8) | *in.rc_ptr++;
  }
}

// One decision, with the same arithmetic and adaptation as rc_decode_bit.
inline uint32_t decode_bit(StreamReaders& in, uint16_t& p) {
  const uint32_t bound = (in.range >> PROB_BITS) * p;
  uint32_t bit;
  if (in.code < bound) {
    in.range = bound;
    p = prob_after_one(p);
    bit = 1;
  } else {
    in.code -= bound;
    in.range -= bound;
    p = prob_after_zero(p);
    bit = 0;
  }
  rc_normalize(in);
  return bit;
}

// A decision inside a bit tree whose probability p the caller has already loaded. The bit
// only steers the walk: the next probability and the adapted one follow from it without a
// branch. Returns the bit; stores the adapted probability into slot.
inline uint32_t decode_tree_bit(StreamReaders& in, uint32_t p, uint16_t& slot) {
  const uint32_t bound = (in.range >> PROB_BITS) * p;
  const uint32_t bit = in.code < bound ? 1 : 0;
  in.code = bit != 0 ? in.code : in.code - bound;
  in.range = bit != 0 ? bound : in.range - bound;
  slot = prob_after_mask(p, 0u - bit);
  rc_normalize(in);
  return bit;
}

// The walk below node through LEVELS more levels, p being node's probability. Both children's
// probabilities (side by side in the tree) are fetched before the bit is known, so the next
// decision waits only for the bit and not for a load that depends on it. The pair is one
// 32-bit load in the machine's order, which puts the left child (2 * node) in the low half
// only on a little-endian machine: the one place where the trees assume the byte order. The
// last level loads no pair, so a tree of 2^BITS entries is never read past its end.
template <uint32_t LEVELS>
inline uint32_t walk_tree(StreamReaders& in, uint16_t* tree, uint32_t node, uint32_t p) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the left child is the low half");
  if constexpr (LEVELS == 1) {
    return 2 * node + decode_tree_bit(in, p, tree[node]);
  } else {
    uint32_t children;
    memcpy(&children, tree + 2 * node, 4);
    const uint32_t bit = decode_tree_bit(in, p, tree[node]);
    const uint32_t child_p = bit != 0 ? children >> 16 : children & 0xFFFF;
    return walk_tree<LEVELS - 1>(in, tree, 2 * node + bit, child_p);
  }
}

// A symbol of BITS bits from its bit tree, most significant bit first.
template <uint32_t BITS>
inline uint32_t decode_tree(StreamReaders& in, uint16_t* tree) {
  return walk_tree<BITS>(in, tree, 1, tree[1]) - (1u << BITS);
}

// The renormalisation without a branch: how many bytes the state needs (zero, one or two,
// never more: rans.h) decides how far the two bytes ahead are shifted in, since which of the
// three it is varies from symbol to symbol. It reads both bytes whatever it takes, at most
// RANS_READ_PAST bytes past the part, and takes the bytes that rans_decode_symbol's loop
// would: the pointer passes the part's end exactly when that loop would have set `overrun`.
inline uint32_t rans_renormalize(StreamReaders& in, uint32_t x) {
  static_assert(RANS_REFILL_MAX_BYTES == 2, "the two bytes ahead are all a refill needs");
  const uint32_t take = static_cast<uint32_t>(x < RANS_LOWER_BOUND) +
                        static_cast<uint32_t>(x < (RANS_LOWER_BOUND >> 8));
  const uint32_t ahead = (static_cast<uint32_t>(in.rans_ptr[0]) << 8) | in.rans_ptr[1];
  in.rans_ptr += take;
  return (x << (8 * take)) | (ahead >> (16 - 8 * take));
}

// rans_decode_symbol on the local state.
inline uint32_t decode_symbol(StreamReaders& in, FrequencyModel& model) {
  const uint32_t x = in.rans;
  const uint32_t slot = x & (RANS_SCALE - 1);
  const uint32_t symbol = model.slot_symbol[slot];
  const uint32_t decoded = model.freq[symbol] * (x >> RANS_SCALE_BITS) + slot - model.cum[symbol];
  in.rans = rans_renormalize(in, decoded);
  model_update(model, symbol);
  return symbol;
}

// get_bits without the test: the same little-endian word (bit_stream.h asserts the order).
inline uint32_t read_bits(StreamReaders& in, uint32_t n) {
  uint32_t w;
  memcpy(&w, in.bits + (in.bit_pos >> 3), 4);
  const uint32_t value = (w >> (in.bit_pos & 7)) & ((1u << n) - 1);
  in.bit_pos += n;
  return value;
}

inline uint32_t decode_length_value(StreamReaders& in, uint16_t* tree) {
  const uint32_t slot = decode_tree<5>(in, tree);
  return len_base[slot] + read_bits(in, len_extra[slot]);
}

// The distance class of every distance of a slot: the class thresholds fall on slot
// boundaries, so the length tree of a new match is known from the slot, before its raw bits.
constexpr std::array<uint8_t, NUM_DIST_SLOTS> build_slot_class() {
  std::array<uint8_t, NUM_DIST_SLOTS> cls{};
  for (uint32_t s = 0; s < NUM_DIST_SLOTS; s++) {
    cls[s] = static_cast<uint8_t>(distance_class(dist_base[s]));
  }
  return cls;
}
constexpr std::array<uint8_t, NUM_DIST_SLOTS> slot_class = build_slot_class();

constexpr bool class_fixed_in_every_slot() {
  for (uint32_t s = 0; s < NUM_DIST_SLOTS; s++) {
    if (distance_class(dist_base[s + 1] - 1) != slot_class[s]) return false;
  }
  return true;
}
static_assert(class_fixed_in_every_slot(), "no slot spans a class threshold");

// --- The match copy -----------------------------------------------------------------------

template <uint32_t N>
inline void move_bytes(uint8_t* dst, const uint8_t* src) {
  uint8_t piece[N];
  memcpy(piece, src, N);
  memcpy(dst, piece, N);
}

// count bytes as two pieces of N that overlap in the middle, N <= count <= 2 * N: both are
// read before either is written.
template <uint32_t N>
inline void move_head_and_tail(uint8_t* dst, const uint8_t* src, uint32_t count) {
  uint8_t head[N], tail[N];
  memcpy(head, src, N);
  memcpy(tail, src + count - N, N);
  memcpy(dst, head, N);
  memcpy(dst + count - N, tail, N);
}

// Source and destination 16 or more bytes apart (either way round), or at least count apart,
// so no piece reads a byte that this copy writes later. Writes exactly [dst, dst + count):
// the window ahead of the match may be the previous lap that later matches still read.
inline void copy_apart(const uint8_t* src, uint8_t* dst, uint32_t count) {
  if (count >= BLOCK_MOVE) {
    uint32_t i = 0;
    do {
      move_bytes<BLOCK_MOVE>(dst + i, src + i);
      i += BLOCK_MOVE;
    } while (count - i > BLOCK_MOVE);
    // The last piece ends at the match's end; it may rewrite bytes already final.
    move_bytes<BLOCK_MOVE>(dst + count - BLOCK_MOVE, src + count - BLOCK_MOVE);
  } else if (count >= 8) {
    move_head_and_tail<8>(dst, src, count);
  } else if (count >= 4) {
    move_head_and_tail<4>(dst, src, count);
  } else if (count >= 2) {
    move_head_and_tail<2>(dst, src, count);
  } else if (count != 0) {
    *dst = *src;
  }
}

// A source 8 to 15 bytes behind the destination: pieces of 8 read only bytes already final.
// The last piece ends at the match's end and rewrites some bytes with the values they have.
inline void copy_in_steps_of_8(const uint8_t* src, uint8_t* dst, uint32_t count) {
  uint32_t i = 0;
  while (count - i > 8) {
    move_bytes<8>(dst + i, src + i);
    i += 8;
  }
  move_bytes<8>(dst + count - 8, src + count - 8);
}

inline void copy_match(const uint8_t* src, uint8_t* dst, uint32_t count) {
  const size_t apart = dst > src ? static_cast<size_t>(dst - src) : static_cast<size_t>(src - dst);
  if (apart >= BLOCK_MOVE || apart >= count) {
    copy_apart(src, dst, count);
  } else if (src < dst && apart >= 8) {
    copy_in_steps_of_8(src, dst, count);
  } else {
    while (count-- != 0) *dst++ = *src++;
  }
}

// --- The repeat distances -----------------------------------------------------------------

// The repeat distances as a ring: entry k (most recent first) is slot[(head + k) % 16], so a
// new distance costs one store instead of moving the other fifteen.
static_assert((NUM_REP_DISTANCES & (NUM_REP_DISTANCES - 1)) == 0, "a ring of a power of two");
constexpr uint32_t REP_MASK = NUM_REP_DISTANCES - 1;

struct RepeatDistances {
  uint32_t slot[NUM_REP_DISTANCES];
  uint32_t head;
};

RepeatDistances load_reps(const uint32_t* rep) {
  RepeatDistances r;
  memcpy(r.slot, rep, sizeof r.slot);
  r.head = 0;
  return r;
}

void store_reps(const RepeatDistances& r, uint32_t* rep) {
  for (uint32_t k = 0; k < NUM_REP_DISTANCES; k++) rep[k] = r.slot[(r.head + k) & REP_MASK];
}

inline uint32_t rep_at(const RepeatDistances& r, uint32_t k) {
  return r.slot[(r.head + k) & REP_MASK];
}

// A new distance in front; the oldest drops out.
inline void push_distance(RepeatDistances& r, uint32_t d) {
  r.head = (r.head - 1) & REP_MASK;
  r.slot[r.head] = d;
}

// Entry k to the front, entries 0 to k - 1 one place back.
inline void move_to_front(RepeatDistances& r, uint32_t k) {
  const uint32_t d = rep_at(r, k);
  for (uint32_t i = k; i > 0; i--) {
    r.slot[(r.head + i) & REP_MASK] = r.slot[(r.head + i - 1) & REP_MASK];
  }
  r.slot[r.head] = d;
}

}  // namespace

void copy_bytes(const uint8_t* src, uint8_t* dst, uint32_t count) { copy_match(src, dst, count); }

ReadResult lz_decode_block_in_window(uint8_t* window, uint32_t pos, uint32_t& length) {
  uint32_t len = 0;
  KRU_CHECK(get_block_length(pos, len));  // also: the block ends inside the window
  const uint32_t window_size = g_settings.window_size;
  BlockDecoder dec;
  KRU_CHECK(lz_decoder_begin_block(dec));
  StreamReaders in = start_readers(dec);

  const uint32_t mask = window_size - 1;
  uint16_t* const flags = g_models.flag_probs;
  RepeatDistances rep = load_reps(g_models.rep_distances);
  uint8_t state = g_models.coder_state;
  uint32_t e = pos;
  const uint32_t end = pos + len;
  ReadResult result = ReadResult::OK;
  while (e < end) {
    // A stream that has run out only yields garbage from here on: stop at once.
    if (coders_run_out(in)) break;
    if (decode_bit(in, flags[state]) == 0) {
      window[e++] = static_cast<uint8_t>(decode_symbol(in, g_models.literal_model));
      state = STATE_AFTER_LITERAL;
      continue;
    }
    uint32_t d;
    uint16_t* len_tree;
    uint32_t least;  // the length that the coded value 0 stands for
    if (decode_bit(in, flags[state + 1]) != 0) {
      const uint32_t slot = decode_symbol(in, g_models.distance_model);
      const uint32_t cls = slot_class[slot];
      d = dist_base[slot] + read_bits(in, dist_extra[slot]);
      // The trees are indexed directly, not through len_tree_ptrs: one load less before
      // the length's first decision.
      len_tree = g_models.len_trees[2 + cls];
      least = 2 + cls;
      state = cls == 0 ? STATE_AFTER_MATCH : STATE_AFTER_LONG_MATCH;
      push_distance(rep, d);
    } else if (decode_bit(in, flags[state + 2]) != 0) {
      // Short rep: one byte from the last distance, never past the block or the window end.
      window[e] = window[(e - rep_at(rep, 0) - 1) & mask];
      e++;
      state = STATE_AFTER_SHORT_REP;
      continue;
    } else {
      const uint32_t k = decode_tree<4>(in, g_models.rep_index_trees[state / 3]);
      d = rep_at(rep, k);
      len_tree = g_models.len_trees[repeat_length_tree(k)];
      least = repeat_min_length(k);
      state = STATE_AFTER_MATCH;
      move_to_front(rep, k);
    }
    const uint32_t count = decode_length_value(in, len_tree) + least;
    const uint32_t src = (e - d - 1) & mask;
    if (count > end - e || count > window_size - src || bits_run_out(in)) {
      result = ReadResult::DAMAGED;
      break;
    }
    copy_match(window + src, window + e, count);
    e += count;
  }
  g_models.coder_state = state;
  store_reps(rep, g_models.rep_distances);
  KRU_CHECK(result);
  if (coders_run_out(in) || bits_run_out(in)) return ReadResult::DAMAGED;
  length = len;
  return ReadResult::OK;
}

ReadResult lz_decompress_block(uint8_t* window, uint32_t pos, uint32_t& length) {
  KRU_CHECK(lz_decode_block_in_window(window, pos, length));
  memcpy(g_buffers.chunk_buf, window + pos, length);
  return ReadResult::OK;
}
