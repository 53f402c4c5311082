// The match finder on a window and table of the fixture's own, so that each case can plant
// the exact window bytes, table entries and repeat distances it needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "archiver/command_line.h"
#include "engine/engine_state.h"
#include "engine/format_constants.h"
#include "engine/match_finder.h"
#include "support/engine_globals.h"

namespace {

class MatchFinderTest : public PlantedWindowTest {
 protected:
  void SetUp() override { use_window(WINDOW_SIZE_MIN); }

  void TearDown() override {
    free(window_);
    PlantedWindowTest::TearDown();
  }

  // A zero window of size bytes and an empty table of -h0 with the default five orders.
  void use_window(uint32_t size) {
    free(window_);
    window_ = static_cast<uint8_t*>(calloc(size, 1));
    ASSERT_NE(window_, nullptr);
    g_settings = EngineSettings{};
    g_settings.window_size = size;
    set_orders(5);
    set_hash_digit(0);
    table_.assign((1u << 21) + HASH_TABLE_EXTRA, 0);
    g_window.data = window_;
    g_hash_table.slots = table_.data();
    memset(g_models.rep_distances, 0, sizeof(g_models.rep_distances));
  }

  // The orders of -m(orders - 2).
  static void set_orders(uint32_t orders) { set_method_level(static_cast<int>(orders) - 2, 0); }

  // The segment's bytes with the readable zero bytes that hashing may read behind them.
  void set_data(const std::vector<uint8_t>& bytes) {
    data_ = bytes;
    end_ = static_cast<uint32_t>(bytes.size());
    data_.resize(bytes.size() + HASH_CONTEXT_MAX, 0);
  }

  // Makes every order's slot for position pos hold window index c.
  void plant(uint32_t pos, uint32_t c) {
    uint32_t slots[HASH_ORDERS_MAX];
    hash_slots(data_.data() + pos, slots);
    for (uint32_t i = 0; i < g_settings.hash_orders; i++) table_[slots[i]] = c;
  }

  MatchCandidate insert(uint32_t pos) {
    MatchCandidate m = {77, 9, 9, 9};
    find_match_insert(m, data_.data(), window_pos_, pos, end_);
    return m;
  }

  MatchCandidate lookahead(uint32_t pos) {
    MatchCandidate m = {77, 9, 9, 9};
    find_match_lookahead(m, data_.data(), window_pos_, pos, end_);
    return m;
  }

  static void expect(const MatchCandidate& m, uint32_t dist, uint32_t length, int32_t score,
                     uint8_t rep_index) {
    EXPECT_EQ(m.dist, dist);
    EXPECT_EQ(m.length, length);
    EXPECT_EQ(m.score, score);
    EXPECT_EQ(m.rep_index, rep_index);
  }

  uint8_t* window_ = nullptr;
  std::vector<uint32_t> table_;
  std::vector<uint8_t> data_;
  uint32_t end_ = 0;
  uint32_t window_pos_ = 0;
};

std::vector<uint8_t> text(const char* s) { return std::vector<uint8_t>(s, s + strlen(s)); }

TEST_F(MatchFinderTest, HashSlotsOfEveryOrder) {
  uint8_t p[HASH_CONTEXT_MAX];
  for (uint32_t i = 0; i < HASH_CONTEXT_MAX; i++) p[i] = static_cast<uint8_t>(37 * i + 11);
  uint32_t slots[HASH_ORDERS_MAX];

  set_orders(5);  // the defaults: order 2 shifted by 10, orders 3 and 4 by 9
  set_hash_digit(2);
  hash_slots(p, slots);
  const uint32_t defaults[] = {11, 12299, 899693, 280260, 2745495};
  for (int i = 0; i < 5; i++) EXPECT_EQ(slots[i], defaults[i]) << "order " << i;

  set_orders(11);
  set_hash_digit(0);
  hash_slots(p, slots);
  const uint32_t all_orders[] = {11,     12299,  117670, 100700,  125720, 140680,
                                 233839, 345739, 477906, 1856681, 566402};
  for (int i = 0; i < 11; i++) EXPECT_EQ(slots[i], all_orders[i]) << "order " << i;

  set_hash_digit(9);  // the highest orders span 2^30 slots
  hash_slots(p, slots);
  const uint32_t widest[] = {11,       12299,     26758580,  67597020,  15222618, 94784545,
                             26181192, 453425396, 471793279, 705544232, 153759059};
  for (int i = 0; i < 11; i++) EXPECT_EQ(slots[i], widest[i]) << "order " << i;
}

TEST_F(MatchFinderTest, FirstPositionAfterReset) {
  // Every repeat candidate is the window's last index, which holds 0.
  set_data({0, 5, 6});
  MatchCandidate m = insert(0);
  expect(m, 0, 1, 5, 1);
  EXPECT_EQ(g_short_rep_flag, 1);

  set_data({7, 5, 6});
  m = insert(0);
  EXPECT_EQ(m.length, 0u);
  EXPECT_EQ(m.score, 0);
  EXPECT_EQ(m.rep_index, 0);
  EXPECT_EQ(m.dist, 77u);  // nothing recorded: dist keeps what the record held
  EXPECT_EQ(g_short_rep_flag, 0);
}

TEST_F(MatchFinderTest, InsertStoresEveryOrderLookaheadStoresNone) {
  for (uint32_t orders = 3; orders <= 11; orders++) {
    set_orders(orders);
    set_data(text("the quick brown fox jumps"));
    table_.assign(table_.size(), 0);
    window_pos_ = 1000;
    uint32_t slots[HASH_ORDERS_MAX];
    hash_slots(data_.data() + 3, slots);

    (void)lookahead(3);
    for (uint32_t i = 0; i < orders; i++) EXPECT_EQ(table_[slots[i]], 0u);
    (void)insert(3);
    for (uint32_t i = 0; i < orders; i++) EXPECT_EQ(table_[slots[i]], 1003u) << orders;

    table_.assign(table_.size(), 0);
    hash_insert_position(data_.data(), window_pos_, 3);
    for (uint32_t i = 0; i < orders; i++) EXPECT_EQ(table_[slots[i]], 1003u) << orders;
  }
}

TEST_F(MatchFinderTest, LookaheadNeverSetsTheFlagAndFindsNothingAtTheEnd) {
  set_data({0, 0, 0, 0});
  MatchCandidate m = lookahead(0);
  expect(m, 0, 1, 5, 1);
  EXPECT_EQ(g_short_rep_flag, 0);

  g_short_rep_flag = 1;
  plant(4, 3);
  m = lookahead(4);
  EXPECT_EQ(m.length, 0u);
  EXPECT_EQ(m.score, 0);
  EXPECT_EQ(g_short_rep_flag, 0);
}

TEST_F(MatchFinderTest, RepeatCandidates) {
  // Repeat distance 0 matching 3 bytes replaces the short rep and keeps the flag.
  set_data(text("abcXabcY"));
  window_pos_ = 1000;  // the empty slots then point at zero window bytes
  g_models.rep_distances[0] = 3;
  MatchCandidate m = insert(4);
  expect(m, 3, 3, 8 + 24, 1);
  EXPECT_EQ(g_short_rep_flag, 1);

  // Index 3 with 2 bytes scores 16 plus its bonus 7; index 4 with 2 bytes is dropped.
  set_data(text("ab...abX"));
  g_models.rep_distances[0] = 100;
  g_models.rep_distances[3] = 4;
  m = insert(5);
  expect(m, 4, 2, 23, 4);
  g_models.rep_distances[3] = 100;
  g_models.rep_distances[4] = 4;
  m = insert(5);
  EXPECT_EQ(m.length, 0u);
  EXPECT_EQ(m.score, 0);

  // Index 4 with 3 bytes: bonus 6.
  set_data(text("abc..abcX"));
  m = insert(5);
  expect(m, 4, 3, 30, 5);
}

TEST_F(MatchFinderTest, RepeatTiesGoToTheLaterIndexAndLongRunsStopAtMaxLength) {
  std::vector<uint8_t> run(MAX_MATCH_LEN + 100, 'a');
  set_data(run);
  hash_insert_position(data_.data(), 0, 0);
  // Every repeat distance is 0: indices 0 and 1 tie at bonus 8, and the later one wins.
  MatchCandidate m = insert(1);
  expect(m, 0, MAX_MATCH_LEN, 8 + 8 * static_cast<int32_t>(MAX_MATCH_LEN), 2);
  EXPECT_EQ(g_short_rep_flag, 1);
}

TEST_F(MatchFinderTest, MatchesStopAtTheWindowEnd) {
  // A candidate of the window's previous lap, 10 bytes before its end, reached through
  // repeat distance 0 from index 0.
  memcpy(window_ + WINDOW_SIZE_MIN - 10, "ABCDEFGHIJ", 10);
  set_data(text("ABCDEFGHIJKLMNOP"));
  g_models.rep_distances[0] = 9;
  MatchCandidate m = insert(0);
  expect(m, 9, 10, 8 + 80, 1);

  // The segment itself ends at the window end.
  window_pos_ = WINDOW_SIZE_MIN - 16;
  g_models.rep_distances[0] = 0;
  set_data(text("zzzzzzzzzzzzzzzz"));
  m = insert(1);
  // Index 1 holds the same distance, but the quick check at length 15 lies past the end.
  expect(m, 0, 15, 8 + 120, 1);
}

TEST_F(MatchFinderTest, CandidateBytesCrossFromTheWindowIntoTheSegment) {
  window_pos_ = 100;
  memcpy(window_ + 90, "abcdefghij", 10);
  set_data(text("abcdefghijabcdefghijXYZ"));
  g_models.rep_distances[0] = 9;
  MatchCandidate m = insert(0);
  expect(m, 9, 20, 8 + 160, 1);

  // A look-ahead reads the segment's bytes, not the window's stale ones.
  memset(window_ + 100, '#', 30);
  m = lookahead(10);
  expect(m, 9, 10, 8 + 80, 1);
}

TEST_F(MatchFinderTest, HashCandidateClassesAndCosts) {
  struct Case {
    uint32_t window_size;
    uint32_t d;
    uint32_t length;
    int32_t score;  // -1: not taken
  };
  const Case cases[] = {
      {WINDOW_SIZE_MIN, 1u << 22, 5, -1},  // class 4 needs 6 bytes
      {WINDOW_SIZE_MIN, 1u << 22, 6, 48 - 41},
      {WINDOW_SIZE_MIN, 63, 2, 16 - 3 - 3},
      {WINDOW_SIZE_MIN, 64, 2, -1},  // class 1 needs 3 bytes
      {WINDOW_SIZE_MIN, 64, 3, 24 - 4 - 5},
      {WINDOW_SIZE_MIN, 15, 4, 32 - 3},
      {1u << 28, 1u << 27, 6, -1},  // 43 + 8 = 51 > 48
      {1u << 28, 1u << 26, 7, 56 - 41 - 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    use_window(c.window_size);
    std::vector<uint8_t> bytes(c.length + 4, 0);
    for (uint32_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>('A' + i);
    set_data(bytes);
    window_pos_ = 0;
    // The candidate lies in the previous lap at (0 - d - 1) mod window_size.
    uint32_t cand = c.window_size - c.d - 1;
    memcpy(window_ + cand, bytes.data(), c.length);
    plant(0, cand);
    MatchCandidate m = insert(0);
    if (c.score < 0) {
      EXPECT_EQ(m.length, 0u);
      EXPECT_EQ(m.score, 0);
    } else {
      expect(m, c.d, c.length, c.score, 0);
    }
  }
}

TEST_F(MatchFinderTest, EqualScoresGoToTheLaterOrder) {
  // Order 0 finds 5 bytes at d = 5 (cost 3), order 1 then 6 bytes at d = 200 (cost 7 + 4).
  std::vector<uint8_t> bytes(300, '.');
  memcpy(bytes.data() + 294, "QRSTUx", 6);
  memcpy(bytes.data() + 99, "QRSTUVz", 7);
  for (uint8_t b : text("QRSTUVW")) bytes.push_back(b);
  set_data(bytes);
  uint32_t slots[HASH_ORDERS_MAX];
  hash_slots(data_.data() + 300, slots);
  table_[slots[0]] = 294;
  table_[slots[1]] = 99;
  MatchCandidate m = insert(300);
  expect(m, 200, 6, 37, 0);

  // The other way round the quick check at length 6 rejects the 5-byte candidate.
  table_[slots[0]] = 99;
  table_[slots[1]] = 294;
  m = insert(300);
  expect(m, 200, 6, 37, 0);
}

TEST_F(MatchFinderTest, AHashCandidateAtTheCurrentIndexIsSkipped) {
  set_data(text("abcdefgh"));
  window_pos_ = 50;
  plant(0, 50);
  MatchCandidate m = insert(0);
  EXPECT_EQ(m.length, 0u);
}

}  // namespace
