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

uint8_t g_short_rep_flag = 0;

namespace {

constexpr uint8_t HASH_SHIFT_TABLE[HASH_ORDERS_MAX] = {0, 0, 5, 5, 4, 4, 3, 3, 3, 2, 2};

// The integer part of 1.8 times e, for the e extra bits of a distance slot: the estimated
// cost of a distance's raw bits.
constexpr uint8_t XBITS[25] = {0,  1,  3,  5,  7,  9,  10, 12, 14, 16, 18, 19, 21,
                               23, 25, 27, 28, 30, 32, 34, 36, 37, 39, 41, 43};

inline uint32_t rotl5(uint32_t v) { return (v << 5) | (v >> 27); }
inline uint32_t load16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
inline uint32_t load32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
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
  const uint8_t* data;
  uint32_t window_pos;
  uint32_t pos;
  uint32_t end;
  uint32_t cur;  // the current window index P
};

// Byte j of the candidate at window index c (c != P).
inline uint8_t candidate_byte(const Search& s, uint32_t c, uint32_t j) {
  uint32_t i = c + j;
  if (c < s.cur && i >= s.window_pos) return s.data[i - s.window_pos];
  return g_window.data[i];
}

// The quick check at the best length so far, then the extension from byte 0. Returns the
// match length, 0 for a candidate that is skipped.
inline uint32_t match_length(const Search& s, uint32_t c, uint32_t best_len) {
  if (c == s.cur) return 0;
  uint32_t left = s.end - s.pos;
  uint32_t room = g_settings.window_size - c;
  uint32_t limit = left < room ? left : room;
  if (best_len >= limit || candidate_byte(s, c, best_len) != s.data[s.pos + best_len]) return 0;
  if (limit > MAX_MATCH_LEN) limit = MAX_MATCH_LEN;
  const uint8_t* here = s.data + s.pos;
  if (c > s.cur) return common_prefix(g_window.data + c, here, limit);
  if (c >= s.window_pos) return common_prefix(s.data + (c - s.window_pos), here, limit);
  uint32_t head = s.window_pos - c;  // candidate bytes that lie before the segment
  if (head >= limit) return common_prefix(g_window.data + c, here, limit);
  uint32_t n = common_prefix(g_window.data + c, here, head);
  if (n < head) return n;
  return head + common_prefix(s.data, here + head, limit - head);
}

template <bool INSERT>
void find_match(MatchCandidate& out, const uint8_t* data, uint32_t window_pos, uint32_t pos,
                uint32_t end) {
  const Search s = {data, window_pos, pos, end, window_pos + pos};
  const uint32_t mask = g_settings.window_size - 1;
  g_short_rep_flag = 0;
  out.length = 0;
  out.rep_index = 0;
  int32_t best = 0;

  for (uint32_t k = 0; k < NUM_REP_DISTANCES; k++) {
    uint32_t d = g_models.rep_distances[k];
    uint32_t n = match_length(s, (s.cur - d - 1) & mask, out.length);
    if (n == 0) continue;
    if (k == 0) {
      out.dist = d;
      out.length = 1;
      out.rep_index = 1;
      best = 5;
      if (INSERT) g_short_rep_flag = 1;
    }
    if (n >= (k <= 3 ? 2u : 3u)) {
      int32_t score = static_cast<int32_t>(((17 - k) >> 1) + 8 * n);
      if (score >= best) {
        out.dist = d;
        out.length = n;
        out.rep_index = static_cast<uint8_t>(k + 1);
        best = score;
      }
    }
  }

  uint32_t slots[HASH_ORDERS_MAX];
  hash_slots(data + pos, slots);
  uint32_t* table = g_window.hash_table;
  for (uint32_t i = 0; i < g_settings.hash_orders; i++) {
    uint32_t c = table[slots[i]];
    if (INSERT) table[slots[i]] = s.cur;
    uint32_t n = match_length(s, c, out.length);
    if (n < 2) continue;
    uint32_t d = (s.cur - c - 1) & mask;
    uint32_t cls = distance_class(d);
    if (n < cls + 2) continue;
    uint32_t cost = XBITS[distance_extra_bits(d)] + cls + 3 + (d >= (1u << 26) ? 1 : 0);
    int32_t score = static_cast<int32_t>(8 * n) - static_cast<int32_t>(cost);
    if (score >= best) {
      out.dist = d;
      out.length = n;
      out.rep_index = 0;
      best = score;
    }
  }
  out.score = best;
}

}  // namespace

void hash_slots(const uint8_t* p, uint32_t* slots) {
  const uint8_t* shifts = HASH_SHIFT_TABLE + g_settings.hash_level;
  const uint32_t adj = static_cast<uint32_t>(g_settings.hash_shift_adj);
  const uint32_t orders = g_settings.hash_orders;
  uint32_t s = p[0];
  slots[0] = s;
  s += static_cast<uint32_t>(p[1]) << 8;
  slots[1] = s;
  s = (((s + (static_cast<uint32_t>(p[2]) << 16)) * HASH_MULTIPLIER) >> (shifts[2] + adj)) +
      HASH_REGION;
  slots[2] = s;
  for (uint32_t i = 3; i < orders; i++) {
    uint32_t mix;
    switch (i) {
      case 3: mix = p[3]; break;
      case 4: mix = p[4]; break;
      case 5: mix = p[5]; break;
      case 6: mix = load16(p + 6); break;
      case 7: mix = load16(p + 8); break;
      case 8: mix = load16(p + 10); break;
      case 9: mix = load32(p + 12); break;
      default: mix = load32(p + 16); break;
    }
    s = (((rotl5(s) ^ mix) * HASH_MULTIPLIER) >> (shifts[i] + adj)) + HASH_REGION + (i - 2);
    slots[i] = s;
  }
}

void find_match_insert(MatchCandidate& out, const uint8_t* data, uint32_t window_pos,
                       uint32_t pos, uint32_t end) {
  find_match<true>(out, data, window_pos, pos, end);
}

void find_match_lookahead(MatchCandidate& out, const uint8_t* data, uint32_t window_pos,
                          uint32_t pos, uint32_t end) {
  find_match<false>(out, data, window_pos, pos, end);
}

void hash_insert_position(const uint8_t* data, uint32_t window_pos, uint32_t pos) {
  uint32_t slots[HASH_ORDERS_MAX];
  hash_slots(data + pos, slots);
  for (uint32_t i = 0; i < g_settings.hash_orders; i++) {
    g_window.hash_table[slots[i]] = window_pos + pos;
  }
}
