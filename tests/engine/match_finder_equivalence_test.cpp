// The match finder's fast paths against a plain transcription of its rules: every candidate
// byte fetched one at a time through the decoder's view of the window, every extension a
// byte loop. Random windows, tables and repeat distances put candidates in the segment,
// before it, across its start, ahead of the current index, at it, and next to the ends of the
// segment and of the window. The searches on the slot ring must also agree with the plain
// searches, position for position, together with the table they leave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "archiver/command_line.h"
#include "engine/bit_stream.h"
#include "engine/engine_state.h"
#include "engine/format_constants.h"
#include "engine/match_finder.h"
#include "support/engine_globals.h"
#include "support/xorshift.h"

namespace {

using Rng = XorShift32;

// --- The reference: the rules, one byte at a time ---------------------------------------------

struct RefSearch {
  const uint8_t* data;
  uint32_t window_pos, pos, end, cur;
};

uint8_t ref_candidate_byte(const RefSearch& s, uint32_t c, uint32_t j) {
  uint32_t i = c + j;
  if (c < s.cur && i >= s.window_pos) return s.data[i - s.window_pos];
  return g_window.data[i];
}

uint32_t ref_match_length(const RefSearch& s, uint32_t c, uint32_t best_len) {
  if (c == s.cur) return 0;
  const uint32_t ws = g_settings.window_size;
  if (!(s.pos + best_len < s.end && c + best_len < ws)) return 0;
  if (ref_candidate_byte(s, c, best_len) != s.data[s.pos + best_len]) return 0;
  uint32_t n = 0;
  while (s.pos + n < s.end && c + n < ws && ref_candidate_byte(s, c, n) == s.data[s.pos + n]) {
    n++;
    if (n == MAX_MATCH_LEN) break;
  }
  return n;
}

uint32_t ref_extra_bits(uint32_t d) {
  uint32_t slot = 0;
  while (slot + 1 < NUM_DIST_SLOTS && dist_base[slot + 1] <= d) slot++;
  return dist_extra[slot];
}

void ref_find_match(MatchCandidate& out, uint8_t& flag, uint32_t* table,
                    const uint8_t* data, uint32_t window_pos, uint32_t pos, uint32_t end,
                    bool insert) {
  const RefSearch s = {data, window_pos, pos, end, window_pos + pos};
  const uint32_t mask = g_settings.window_size - 1;
  flag = 0;
  out.length = 0;
  out.rep_index = 0;
  int32_t best = 0;
  for (uint32_t k = 0; k < NUM_REP_DISTANCES; k++) {
    uint32_t d = g_models.rep_distances[k];
    uint32_t n = ref_match_length(s, (s.cur - d - 1) & mask, out.length);
    if (n == 0) continue;
    if (k == 0) {
      out = {d, 1, 5, 1};
      best = 5;
      if (insert) flag = 1;
    }
    if (n >= repeat_min_length(k)) {
      int32_t score = static_cast<int32_t>((17 - k) / 2 + 8 * n);
      if (score >= best) {
        out = {d, n, score, static_cast<uint8_t>(k + 1)};
        best = score;
      }
    }
  }
  static const uint32_t xbits[25] = {0,  1,  3,  5,  7,  9,  10, 12, 14, 16, 18, 19, 21,
                                     23, 25, 27, 28, 30, 32, 34, 36, 37, 39, 41, 43};
  uint32_t slots[HASH_ORDERS_MAX];
  hash_slots(data + pos, slots);
  for (uint32_t i = 0; i < g_settings.hash_orders; i++) {
    uint32_t c = table[slots[i]];
    if (insert) table[slots[i]] = s.cur;
    uint32_t n = ref_match_length(s, c, out.length);
    if (n < 2) continue;
    uint32_t d = (s.cur - c - 1) & mask;
    uint32_t cls = distance_class(d);
    if (n < cls + 2) continue;
    int32_t cost = static_cast<int32_t>(xbits[ref_extra_bits(d)] + cls + 3 + (d >= (1u << 26)));
    int32_t score = static_cast<int32_t>(8 * n) - cost;
    if (score >= best) {
      out = {d, n, score, 0};
      best = score;
    }
  }
  out.score = best;
}

// --- Fixture -------------------------------------------------------------------------------------

class MatchFinderEquivalenceTest : public PlantedWindowTest {
 protected:
  void TearDown() override {
    free(window_);
    PlantedWindowTest::TearDown();
  }

  // A window of size bytes over a small alphabet (so that candidates match for a while),
  // and a segment of len bytes at window_pos made of pieces copied from the window and from
  // itself, with HASH_CONTEXT_MAX readable bytes behind it.
  void build(Rng& rng, uint32_t size, uint32_t orders, uint32_t window_pos, uint32_t len) {
    free(window_);
    window_ = static_cast<uint8_t*>(malloc(size));
    ASSERT_NE(window_, nullptr);
    g_settings = EngineSettings{};
    g_settings.window_size = size;
    set_method_level(static_cast<int>(orders) - 2, 0);  // the orders of -m(orders - 2)
    set_hash_digit(0);
    // A random block of 4093 bytes over and over (a prime length, so that copies of it do not
    // line up with powers of two).
    uint8_t block[4093];
    for (uint8_t& b : block) b = static_cast<uint8_t>('a' + rng.below(3));
    for (uint32_t i = 0; i < size; i += sizeof block) {
      memcpy(window_ + i, block, size - i < sizeof block ? size - i : sizeof block);
    }
    g_window.data = window_;
    window_pos_ = window_pos;
    data_.assign(len + HASH_CONTEXT_MAX, 0);
    for (uint32_t i = 0; i < len;) {
      uint32_t piece = 1 + rng.below(40);
      uint32_t from = rng.below(3);
      for (uint32_t j = 0; j < piece && i < len; j++, i++) {
        if (from == 0 && i > 0) {
          data_[i] = data_[i - 1 - rng.below(i < 8 ? i : 8)];
        } else if (from == 1) {
          data_[i] = window_[(window_pos + i + size - 1 - rng.below(64)) % size];
        } else {
          data_[i] = static_cast<uint8_t>('a' + rng.below(3));
        }
      }
    }
    for (uint32_t i = len; i < data_.size(); i++) data_[i] = static_cast<uint8_t>(rng.next());
    end_ = len;
    table_.assign((1u << 21) + HASH_TABLE_EXTRA, 0);
    other_table_.assign(table_.size(), 0);
    g_hash_table.slots = table_.data();
  }

  // Window index of an interesting candidate for a search at pos.
  uint32_t pick_index(Rng& rng, uint32_t pos) {
    const uint32_t size = g_settings.window_size;
    const uint32_t mask = size - 1;
    const uint32_t cur = window_pos_ + pos;
    switch (rng.below(7)) {
      case 0: return cur;                                         // the current index
      case 1: return (cur - 1 - rng.below(pos + 1)) & mask;       // in the segment, or just before
      case 2: return (window_pos_ - 1 - rng.below(64)) & mask;    // before the segment
      case 3: return (cur + 1 + rng.below(64)) & mask;            // just ahead
      case 4: return size - 1 - rng.below(32);                    // at the window's end
      case 5: return 0;                                           // an empty slot
      default: return rng.below(size);
    }
  }

  void plant(Rng& rng, uint32_t pos) {
    const uint32_t size = g_settings.window_size;
    const uint32_t cur = window_pos_ + pos;
    for (uint32_t k = 0; k < NUM_REP_DISTANCES; k++) {
      g_models.rep_distances[k] = (cur - pick_index(rng, pos) - 1) & (size - 1);
    }
    uint32_t slots[HASH_ORDERS_MAX];
    hash_slots(data_.data() + pos, slots);
    for (uint32_t i = 0; i < g_settings.hash_orders; i++) table_[slots[i]] = pick_index(rng, pos);
  }

  // One search at pos by both, from the same table; the slots of pos must end up alike.
  void compare_search(uint32_t pos, bool insert, uint32_t dist_before) {
    uint32_t slots[HASH_ORDERS_MAX];
    hash_slots(data_.data() + pos, slots);
    const uint32_t orders = g_settings.hash_orders;
    uint32_t before[HASH_ORDERS_MAX], want_after[HASH_ORDERS_MAX];
    for (uint32_t i = 0; i < orders; i++) before[i] = table_[slots[i]];
    MatchCandidate want = {dist_before, 9, 9, 9};
    uint8_t want_flag = 0;
    ref_find_match(want, want_flag, table_.data(), data_.data(), window_pos_, pos, end_, insert);
    for (uint32_t i = 0; i < orders; i++) want_after[i] = table_[slots[i]];
    for (uint32_t i = orders; i-- > 0;) table_[slots[i]] = before[i];
    MatchCandidate got = {dist_before, 9, 9, 9};
    g_short_rep_flag = 1;
    if (insert) {
      find_match_insert(got, data_.data(), window_pos_, pos, end_);
    } else {
      find_match_lookahead(got, data_.data(), window_pos_, pos, end_);
    }
    SCOPED_TRACE(testing::Message() << "window_pos " << window_pos_ << " end " << end_
                                    << " orders " << orders << " pos " << pos << " insert "
                                    << insert);
    expect_same(got, want);
    EXPECT_EQ(g_short_rep_flag, want_flag);
    for (uint32_t i = 0; i < orders; i++) EXPECT_EQ(table_[slots[i]], want_after[i]) << i;
  }

  static void expect_same(const MatchCandidate& a, const MatchCandidate& b) {
    EXPECT_EQ(a.dist, b.dist);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.rep_index, b.rep_index);
  }

  uint8_t* window_ = nullptr;
  std::vector<uint32_t> table_;
  std::vector<uint32_t> other_table_;  // a second table, empty like the first after build
  std::vector<uint8_t> data_;
  uint32_t end_ = 0;
  uint32_t window_pos_ = 0;
};

TEST_F(MatchFinderEquivalenceTest, SearchesEqualTheByteLoopRules) {
  Rng rng{12345};
  struct Layout {
    uint32_t window_pos;
    uint32_t len;
  };
  const uint32_t size = WINDOW_SIZE_MIN;
  const Layout layouts[] = {
      {0, 3000},                  // the first segment of a run
      {5000, 3000},               // a later one
      {size - 3000, 3000},        // ending at the window's end
      {size - 40, 40},            // a short one there
      {100, 1},                   // one byte
  };
  for (const Layout& layout : layouts) {
    for (uint32_t orders : {3u, 5u, 11u}) {
      build(rng, size, orders, layout.window_pos, layout.len);
      for (int round = 0; round < 400; round++) {
        uint32_t pos = round < 8 ? (round < 4 ? static_cast<uint32_t>(round)
                                              : end_ - 1 - (static_cast<uint32_t>(round) - 4) % end_)
                                 : rng.below(end_);
        if (pos >= end_) pos = end_ - 1;
        plant(rng, pos);
        compare_search(pos, rng.below(2) == 0, 7);
      }
    }
  }
}

TEST_F(MatchFinderEquivalenceTest, LongMatchesStopAtTheSegmentTheWindowAndTheLongestLength) {
  // One byte value everywhere: every candidate matches until a limit stops it.
  const uint32_t size = WINDOW_SIZE_MIN;
  Rng rng{99};
  const uint32_t lens[] = {MAX_MATCH_LEN + 50, 20000, 9};
  for (uint32_t len : lens) {
    for (uint32_t window_pos : {0u, 300000u, size - len}) {
      build(rng, size, 5, window_pos, len);
      memset(window_, 'a', size);
      memset(data_.data(), 'a', len);
      for (int round = 0; round < 60; round++) {
        uint32_t pos = round == 0 ? 0 : rng.below(len);
        plant(rng, pos);
        compare_search(pos, true, 7);
      }
    }
  }
}

TEST_F(MatchFinderEquivalenceTest, TheSlotRingGivesThePlainSearchesAndTable) {
  Rng rng{777};
  for (uint32_t orders : {3u, 5u, 11u}) {
    for (uint32_t len : {1u, 5u, 17u, 40u, 5000u}) {
      build(rng, WINDOW_SIZE_MIN, orders, 20000, len);
      for (uint32_t k = 0; k < NUM_REP_DISTANCES; k++) g_models.rep_distances[k] = rng.below(300);
      std::vector<uint32_t>& plain_table = table_;
      std::vector<uint32_t>& ring_table = other_table_;
      SlotRing ring;
      slot_ring_begin(ring, data_.data(), window_pos_, end_);
      // The encoder's order: a search with insertion, sometimes a look-ahead anywhere ahead,
      // then the insertion of the positions a match would cover.
      uint32_t pos = 0;
      while (pos < end_) {
        SCOPED_TRACE(testing::Message() << "orders " << orders << " len " << len << " pos " << pos);
        MatchCandidate plain = {1, 0, 0, 0};
        MatchCandidate on_ring = {1, 0, 0, 0};
        g_hash_table.slots = plain_table.data();
        find_match_insert(plain, data_.data(), window_pos_, pos, end_);
        const uint8_t plain_flag = g_short_rep_flag;
        g_hash_table.slots = ring_table.data();
        find_match_insert(on_ring, ring, pos);
        expect_same(on_ring, plain);
        EXPECT_EQ(g_short_rep_flag, plain_flag);
        if (rng.below(3) == 0) {
          uint32_t ahead = pos + rng.below(end_ - pos + 1);
          g_hash_table.slots = plain_table.data();
          find_match_lookahead(plain, data_.data(), window_pos_, ahead, end_);
          g_hash_table.slots = ring_table.data();
          find_match_lookahead(on_ring, ring, ahead);
          expect_same(on_ring, plain);
        }
        uint32_t step = 1 + rng.below(rng.below(4) == 0 ? 60 : 3);
        for (uint32_t q = pos + 1; q < pos + step && q < end_; q++) {
          g_hash_table.slots = plain_table.data();
          hash_insert_position(data_.data(), window_pos_, q);
          g_hash_table.slots = ring_table.data();
          hash_insert_position(ring, q);
        }
        pos += step;
      }
      EXPECT_TRUE(ring_table == plain_table) << "orders " << orders << " len " << len;
    }
  }
}

}  // namespace
