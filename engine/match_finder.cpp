// The match finder. Candidate bytes are the bytes the decoder will hold when it produces the
// byte at the same offset: below the segment's start they come from the window, from the
// segment's start on from the segment itself (a match may overlap what it produces), and for a
// candidate ahead of the current index from the window's previous lap. The search never writes
// the window; only find_match_insert and hash_insert_position write the table.
#include "engine/match_finder.h"

#include <cstring>

#include "engine/bit_stream.h"
#include "engine/engine_state.h"
#include "engine/format_constants.h"
#include "engine/hash_table.h"

uint8_t g_short_rep_flag = 0;

namespace {

// The integer part of 1.8 times e, for the e extra bits of a distance slot: the estimated
// cost of a distance's raw bits (a tuned weight, see find_match).
constexpr uint8_t XBITS[dist_extra[NUM_DIST_SLOTS - 1] + 1] = {
    0, 1, 3, 5, 7, 9, 10, 12, 14, 16, 18, 19, 21, 23, 25, 27, 28, 30, 32, 34, 36, 37, 39, 41, 43};

constexpr bool xbits_are_nine_fifths() {
  for (uint32_t e = 0; e < sizeof XBITS; e++) {
    if (XBITS[e] != 9 * e / 5) return false;
  }
  return true;
}
static_assert(xbits_are_nine_fifths(), "XBITS[e] is 9 e / 5, rounded down");

// Cache hints: they change no result, only when memory is fetched.
inline void prefetch_for_read(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p, 0, 3);
#else
  (void)p;
#endif
}
inline void prefetch_for_write(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p, 1, 3);
#else
  (void)p;
#endif
}

// The extra bits of d's distance slot: none below 16, n for 2^(n+3) <= d < 2^(n+4), and 24 from
// 2^27 on.
inline uint32_t distance_extra_bits(uint32_t d) {
  if (d < 16) return 0;
  uint32_t e = 31 - static_cast<uint32_t>(__builtin_clz(d)) - 3;
  return e < 24 ? e : 24;
}

// Number of equal leading bytes of a and b, at most limit; 8 bytes per step.
inline uint32_t common_prefix(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    memcpy(&x, a + n, 8);
    memcpy(&y, b + n, 8);
    if (x != y) return n + (static_cast<uint32_t>(__builtin_ctzll(x ^ y)) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

// One search's fixed inputs.
struct Search {
  const uint8_t* data;    // the segment
  const uint8_t* here;    // data + pos
  const uint8_t* window;  // g_window.data
  uint32_t window_pos;
  uint32_t pos;
  uint32_t cur;           // the current window index P
  uint32_t left;          // end - pos: no match runs past the segment's end
  uint32_t window_size;
};

inline Search make_search(const uint8_t* data, uint32_t window_pos, uint32_t pos, uint32_t end) {
  return {data,        data + pos,  g_window.data,           window_pos,
          pos,         window_pos + pos, end - pos, g_settings.window_size};
}

// Byte j of the candidate at window index c (c != P).
inline uint8_t candidate_byte(const Search& s, uint32_t c, uint32_t j) {
  uint32_t i = c + j;
  if (c < s.cur && i >= s.window_pos) return s.data[i - s.window_pos];
  return s.window[i];
}

// The extension of a candidate outside the segment that passed the quick check: ahead of the
// current index (the window's previous lap), or before the segment, where its bytes may run
// from the window on into the segment. limit is at most MAX_MATCH_LEN.
uint32_t extend_from_window(const Search& s, uint32_t c, uint32_t limit) {
  const uint8_t* from = s.window + c;
  if (c > s.cur) return common_prefix(from, s.here, limit);
  uint32_t head = s.window_pos - c;  // candidate bytes that lie before the segment
  if (head >= limit) return common_prefix(from, s.here, limit);
  uint32_t n = common_prefix(from, s.here, head);
  if (n < head) return n;
  return head + common_prefix(s.data, s.here + head, limit - head);
}

// The quick check at the best length so far, then the extension from byte 0, for a candidate
// cand inside the segment before the current position: every byte is the segment's, and the
// segment ends before the window does. Returns the match length, 0 for a skipped candidate.
inline uint32_t segment_match_length(const Search& s, const uint8_t* cand, uint32_t best_len) {
  if (best_len >= s.left || cand[best_len] != s.here[best_len]) return 0;
  return common_prefix(cand, s.here, s.left < MAX_MATCH_LEN ? s.left : MAX_MATCH_LEN);
}

// The same for any candidate at window index c. A match stops at the segment's end, at the
// window's last index and at MAX_MATCH_LEN.
inline uint32_t match_length(const Search& s, uint32_t c, uint32_t best_len) {
  const uint32_t off = c - s.window_pos;
  if (off < s.pos) return segment_match_length(s, s.data + off, best_len);
  if (c == s.cur) return 0;
  uint32_t room = s.window_size - c;
  uint32_t limit = s.left < room ? s.left : room;
  if (best_len >= limit || candidate_byte(s, c, best_len) != s.here[best_len]) return 0;
  return extend_from_window(s, c, limit < MAX_MATCH_LEN ? limit : MAX_MATCH_LEN);
}

// The candidate at repeat distance d: inside the segment exactly when d < pos.
inline uint32_t rep_match_length(const Search& s, uint32_t d, uint32_t best_len) {
  if (d < s.pos) return segment_match_length(s, s.here - d - 1, best_len);
  return match_length(s, (s.cur - d - 1) & (s.window_size - 1), best_len);
}

template <bool INSERT>
void find_match(MatchCandidate& out, const uint8_t* data, uint32_t window_pos, uint32_t pos,
                uint32_t end, const uint32_t* slots) {
  // A local copy that no table store can alias, so its fields stay in registers.
  const Search s = make_search(data, window_pos, pos, end);
  const uint32_t mask = s.window_size - 1;
  // The best candidate so far, kept in locals and stored once at the end; dist keeps what
  // the record held until a candidate is taken.
  uint32_t best_dist = out.dist;
  uint32_t best_len = 0;
  uint8_t best_rep = 0;
  int32_t best = 0;
  uint8_t short_rep = 0;

  // A score estimates the bits a candidate saves: 8 for every byte it covers (a byte's width)
  // less an estimate of its own cost. The costs are tuned weights, not measured prices, and
  // the archives' bytes depend on each of them: the short rep scores 5; repeat distance k
  // adds a bonus of (17 - k) >> 1, from 8 for the most recent down to 1; a new distance
  // costs 1.8 per extra bit of its slot (XBITS), its class + 3, and 1 more from 2^26 on.
  const uint32_t* reps = g_models.rep_distances;
  for (uint32_t k = 0; k < NUM_REP_DISTANCES; k++) {
    uint32_t d = reps[k];
    uint32_t n = rep_match_length(s, d, best_len);
    if (n == 0) continue;
    if (k == 0) {
      best_dist = d;
      best_len = 1;
      best_rep = 1;
      best = 5;
      short_rep = 1;
    }
    if (n >= repeat_min_length(k)) {
      int32_t score = static_cast<int32_t>(((17 - k) >> 1) + 8 * n);
      if (score >= best) {
        best_dist = d;
        best_len = n;
        best_rep = static_cast<uint8_t>(k + 1);
        best = score;
      }
    }
  }

  uint32_t* table = g_hash_table.slots;
  const uint32_t orders = g_settings.hash_orders;
  for (uint32_t i = 0; i < orders; i++) {
    uint32_t c = table[slots[i]];
    if (INSERT) table[slots[i]] = s.cur;
    uint32_t n = match_length(s, c, best_len);
    if (n < 2) continue;
    uint32_t d = (s.cur - c - 1) & mask;
    uint32_t cls = distance_class(d);
    if (n < cls + 2) continue;
    uint32_t cost = XBITS[distance_extra_bits(d)] + cls + 3 + (d >= (1u << 26) ? 1 : 0);
    int32_t score = static_cast<int32_t>(8 * n) - static_cast<int32_t>(cost);
    if (score >= best) {
      best_dist = d;
      best_len = n;
      best_rep = 0;
      best = score;
    }
  }
  out.dist = best_dist;
  out.length = best_len;
  out.score = best;
  out.rep_index = best_rep;
  g_short_rep_flag = INSERT ? short_rep : 0;
}

inline void insert_slots(const uint32_t* slots, uint32_t index) {
  uint32_t* table = g_hash_table.slots;
  const uint32_t orders = g_settings.hash_orders;
  for (uint32_t i = 0; i < orders; i++) table[slots[i]] = index;
}

// Fetches the bytes that the table entries of position q point to, where its search will
// test them (in the segment or in the window, as match_length reads them). Forced inline: as a
// function of its own the compiler finds it free of effects and drops the call.
[[gnu::always_inline]] inline void prefetch_candidates(const SlotRing& ring, uint32_t q,
                                                       const uint32_t* slots) {
  const uint32_t* table = g_hash_table.slots;
  const uint32_t orders = g_settings.hash_orders;
  const uint32_t window_size = g_settings.window_size;
  for (uint32_t i = 0; i < orders; i++) {
    uint32_t c = table[slots[i]];
    uint32_t off = c - ring.window_pos;
    if (off < q) {
      prefetch_for_read(ring.data + off);
    } else if (c < window_size) {
      prefetch_for_read(g_window.data + c);
    }
  }
}

// hash_slots of SLOT_RING_BATCH positions from p on. Each order's hash follows from the one
// below it, one multiply depending on the last; computing the positions order by order lets
// their multiplies run side by side instead of one after the other.
void hash_slot_batch(const uint8_t* p, uint32_t (*slots)[HASH_ORDERS_MAX]) {
  const uint8_t* shifts = HASH_SHIFT_TABLE + g_settings.hash_level;
  const uint32_t adj = static_cast<uint32_t>(g_settings.hash_shift_adj);
  const uint32_t orders = g_settings.hash_orders;
  uint32_t s[SLOT_RING_BATCH];
  const uint32_t shift2 = shifts[2] + adj;
  for (uint32_t k = 0; k < SLOT_RING_BATCH; k++) {
    const uint8_t* q = p + k;
    low_order_slots(q, slots[k]);
    s[k] = order2_slot(q, shift2);
    slots[k][2] = s[k];
  }
  for (uint32_t i = 3; i < orders; i++) {
    const uint32_t shift = shifts[i] + adj;
    for (uint32_t k = 0; k < SLOT_RING_BATCH; k++) {
      s[k] = next_order_slot(s[k], p + k, i, shift);
      slots[k][i] = s[k];
    }
  }
}

// Computes the slots of the ring's next positions: a whole batch while the segment has one
// left, else one position.
void fill_ring(SlotRing& ring) {
  if (ring.end - ring.next >= SLOT_RING_BATCH && ring.next % SLOT_RING_BATCH == 0) {
    hash_slot_batch(ring.data + ring.next, ring.slots + ring_index(ring.next));
    ring.next += SLOT_RING_BATCH;
  } else {
    hash_slots(ring.data + ring.next, ring_row(ring, ring.next));
    ring.next++;
  }
}

// The slots of pos, after the ring has been filled and the table lines fetched up to
// SLOT_RING_AHEAD positions beyond it.
const uint32_t* ring_slots(SlotRing& ring, uint32_t pos) {
  uint32_t last = pos + SLOT_RING_AHEAD;
  if (last >= ring.end) last = ring.end - 1;
  const uint32_t orders = g_settings.hash_orders;
  const uint32_t* table = g_hash_table.slots;
  while (ring.fetched <= last) {
    if (ring.fetched == ring.next) fill_ring(ring);
    const uint32_t* slots = ring_row(ring, ring.fetched);
    for (uint32_t i = 1; i < orders; i++) prefetch_for_write(table + slots[i]);
    ring.fetched++;
  }
  if (pos + SLOT_RING_FETCH <= last) {
    const uint32_t q = pos + SLOT_RING_FETCH;
    prefetch_candidates(ring, q, ring_row(ring, q));
  }
  return ring_row(ring, pos);
}

}  // namespace

void slot_ring_begin(SlotRing& ring, const uint8_t* data, uint32_t window_pos, uint32_t end) {
  ring.data = data;
  ring.window_pos = window_pos;
  ring.end = end;
  ring.next = 0;
  ring.fetched = 0;
}

void find_match_insert(MatchCandidate& out, const uint8_t* data, uint32_t window_pos,
                       uint32_t pos, uint32_t end) {
  uint32_t slots[HASH_ORDERS_MAX];
  hash_slots(data + pos, slots);
  find_match<true>(out, data, window_pos, pos, end, slots);
}

void find_match_lookahead(MatchCandidate& out, const uint8_t* data, uint32_t window_pos,
                          uint32_t pos, uint32_t end) {
  uint32_t slots[HASH_ORDERS_MAX];
  hash_slots(data + pos, slots);
  find_match<false>(out, data, window_pos, pos, end, slots);
}

void hash_insert_position(const uint8_t* data, uint32_t window_pos, uint32_t pos) {
  uint32_t slots[HASH_ORDERS_MAX];
  hash_slots(data + pos, slots);
  insert_slots(slots, window_pos + pos);
}

void find_match_insert(MatchCandidate& out, SlotRing& ring, uint32_t pos) {
  const uint32_t* slots = ring_slots(ring, pos);
  find_match<true>(out, ring.data, ring.window_pos, pos, ring.end, slots);
}

void find_match_lookahead(MatchCandidate& out, SlotRing& ring, uint32_t pos) {
  // Positions the ring already holds keep their slots; any other is hashed here.
  uint32_t own[HASH_ORDERS_MAX];
  const uint32_t* slots = own;
  if (pos < ring.next && ring.next - pos <= SLOT_RING_SIZE) {
    slots = ring_row(ring, pos);
  } else {
    // Far ahead (lazy evaluation looks past a match): all table entries are read first and
    // their candidates fetched, so that the misses overlap instead of following each other.
    hash_slots(ring.data + pos, own);
    prefetch_candidates(ring, pos, own);
  }
  find_match<false>(out, ring.data, ring.window_pos, pos, ring.end, slots);
}

void hash_insert_position(SlotRing& ring, uint32_t pos) {
  insert_slots(ring_slots(ring, pos), ring.window_pos + pos);
}
