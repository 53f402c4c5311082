// The LZ block encoder and decoder together: every input of the table comes back exactly,
// and both sides end with the same adaptive state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/format_constants.h"
#include "support/engine_globals.h"
#include "support/lz_blocks.h"

namespace {

constexpr uint32_t MIB = 1u << 20;
const LzRunSettings SMALL = {WINDOW_SIZE_MIN, 0, 3, false};  // -b0 -h0 -m3

class LzRoundTripTest : public EngineGlobalsTest {};

uint32_t next_random(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

Bytes random_bytes(size_t n, uint32_t seed) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(next_random(seed) >> 24);
  return b;
}

Bytes english(size_t n, uint32_t seed) {
  static const char* const WORDS[] = {
      "the",   "of",      "and",   "to",     "in",      "a",       "is",    "that",
      "for",   "it",      "as",    "was",    "with",    "be",      "by",    "on",
      "not",   "he",      "this",  "are",    "or",      "his",     "from",  "at",
      "which", "but",     "have",  "an",     "had",     "they",    "you",   "were",
      "their", "one",     "all",   "we",     "can",     "her",     "has",   "there",
      "been",  "if",      "more",  "when",   "will",    "would",   "who",   "so",
      "river", "country", "winter", "letter", "morning", "history", "water", "garden"};
  const size_t count = sizeof(WORDS) / sizeof(WORDS[0]);
  std::string s;
  while (s.size() < n) {
    uint32_t r = next_random(seed);
    s += WORDS[r % count];
    s += (r >> 8) % 13 == 0 ? ". " : (r >> 8) % 7 == 0 ? ", " : " ";
    if ((r >> 16) % 41 == 0) s += "\n";
  }
  return Bytes(s.begin(), s.begin() + static_cast<long>(n));
}

// The first n bytes of this test program: machine code, tables and strings.
Bytes machine_code(size_t n) {
  Bytes b(n);
  FILE* f = fopen("/proc/self/exe", "rb");
  if (f == nullptr) return random_bytes(n, 99);
  size_t got = fread(b.data(), 1, n, f);
  fclose(f);
  b.resize(got);
  return b;
}

Bytes text(const char* s) { return Bytes(s, s + strlen(s)); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// The adaptive state that both sides must share after the same blocks.
struct ModelSnapshot {
  CoderModels m;
  static ModelSnapshot take() {
    ModelSnapshot s;
    memcpy(&s.m, &g_models, sizeof(CoderModels));
    return s;
  }
  void expect_equal_to_current() const {
    EXPECT_EQ(m.coder_state, g_models.coder_state);
    EXPECT_EQ(0, memcmp(m.rep_distances, g_models.rep_distances, sizeof(m.rep_distances)));
    EXPECT_EQ(0, memcmp(m.flag_probs, g_models.flag_probs, sizeof(m.flag_probs)));
    EXPECT_EQ(0, memcmp(m.len_trees, g_models.len_trees, sizeof(m.len_trees)));
    EXPECT_EQ(0, memcmp(m.rep_index_trees, g_models.rep_index_trees, sizeof(m.rep_index_trees)));
    EXPECT_EQ(0, memcmp(&m.literal_model, &g_models.literal_model, sizeof(FrequencyModel)));
    EXPECT_EQ(0, memcmp(&m.distance_model, &g_models.distance_model, sizeof(FrequencyModel)));
  }
};

// Compresses and decompresses input; returns the compressed bytes.
Bytes round_trip(const LzRunSettings& settings, const Bytes& input, uint32_t segment_max) {
  apply_lz_settings(settings);
  Bytes file = lz_compress_all(input, segment_max);
  const uint32_t end_pos = g_window.pos;
  const ModelSnapshot after_compression = ModelSnapshot::take();
  Bytes out;
  EXPECT_EQ(lz_decompress_all(file, input.size(), out), ReadResult::OK);
  EXPECT_EQ(out.size(), input.size());
  EXPECT_TRUE(out == input) << "decoded bytes differ";
  EXPECT_EQ(g_window.pos, end_pos);
  after_compression.expect_equal_to_current();
  return file;
}

TEST_F(LzRoundTripTest, OneByteAfterAResetIsAShortRepOrALiteral) {
  // A zero byte repeats the window's last byte (0 after the reset): flags 1, 0, 1 and no
  // rANS symbol. Any other byte is a literal of 8 bits.
  Bytes file = round_trip(SMALL, {0}, CHUNK_MAX);
  EXPECT_EQ(g_models.coder_state, 9);
  const Bytes short_rep = {8, 0, 0, 0, 0, 0, 0, 0x80, 0, 1, 0, 5, 0, 0x3F, 0xFF, 0xF8, 0};
  EXPECT_EQ(file, short_rep);

  file = round_trip(SMALL, {7}, CHUNK_MAX);
  EXPECT_EQ(g_models.coder_state, 0);
  const Bytes literal = {9, 0, 0, 0, 0, 0xE0, 0, 0x80, 0, 0, 1, 0, 5, 0, 0x7F, 0xFF, 0xF8, 0};
  EXPECT_EQ(file, literal);
  for (uint32_t d : g_models.rep_distances) EXPECT_EQ(d, 0u);
}

// The parse is fixed event by event: the encoder's blocks equal those written from the events
// worked out by hand.
TEST_F(LzRoundTripTest, GreedyParseOfSmallInputs) {
  {
    // Three literals, then one match of 9 bytes at d = 2 that overlaps what it produces.
    apply_lz_settings(SMALL);
    const Bytes file = lz_compress_all(text("abcabcabcabc"), CHUNK_MAX);
    EventWriter w(SMALL.window_size);
    w.begin(12);
    w.literals("abc");
    w.new_match(2, 9 - 2);
    w.end();
    EXPECT_EQ(file, w.finish());
  }
  {
    // The match stops before the Q; the y after it repeats the byte at d = 2 (a short rep,
    // the longer candidate at d = 2 fails the quick check at length 1).
    apply_lz_settings(SMALL);
    const Bytes file = lz_compress_all(text("xyzxyzQyR"), CHUNK_MAX);
    EventWriter w(SMALL.window_size);
    w.begin(9);
    w.literals("xyz");
    w.new_match(2, 3 - 2);
    w.literal('Q');
    w.short_rep();
    w.literal('R');
    w.end();
    EXPECT_EQ(file, w.finish());
  }
}

TEST_F(LzRoundTripTest, LazyEvaluationCodesTheByteBeforeABetterMatchAlone) {
  // At 20 ("ab", d = 19, score 12) the look-ahead at 22 finds only "cdefg" of the later copy
  // (score 37), while the search at 21 finds "bcdefghijk" (d = 16, score 76): the a goes out
  // alone and the long match follows. Greedy takes the short match and two more.
  const Bytes input = text("abXYbcdefghijkcdefgZabcdefghijk");
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "greedy");
    LzRunSettings s = SMALL;
    s.lazy = lazy;
    apply_lz_settings(s);
    const Bytes file = lz_compress_all(input, CHUNK_MAX);
    EventWriter w(SMALL.window_size);
    w.begin(31);
    w.literals("abXYbcdefghijk");
    w.new_match(8, 5 - 2);  // "cdefg"; lazy: the search at 15 scores below s0
    w.literal('Z');
    if (lazy) {
      w.literal('a');
      w.new_match(16, 10 - 2);
    } else {
      w.new_match(19, 2 - 2);
      w.new_match(7, 5 - 2);
      w.new_match(16, 4 - 2);
    }
    w.end();
    EXPECT_EQ(file, w.finish());
  }
}

TEST_F(LzRoundTripTest, LazyEvaluationKeepsTheScoreWhereTheDeferralBegan) {
  // At 18 the match "dc" (d = 17, score 12 = s0) is deferred for "ca" at 19 (d = 3, score 13),
  // and that in turn for "aa" at 20 (d = 13, score 13): 13 exceeds s0, though not the score
  // of the match it replaces. The search at 21 then finds too little to defer again.
  LzRunSettings s = SMALL;
  s.lazy = true;
  apply_lz_settings(s);
  const Bytes file = lz_compress_all(text("dcdbdbaabcabcdacaddcaaaddbdbddb"), CHUNK_MAX);
  EventWriter w(SMALL.window_size);
  w.begin(31);
  w.literals("dcdb");
  w.new_match(1, 0);
  w.literals("aabc");
  w.new_match(2, 1);
  w.literals("da");
  w.new_match(5, 0);
  w.literals("ddc");
  w.new_match(13, 0);
  w.rep_match(1, 1);  // d = 5
  w.literal('b');     // deferred for the repeat match after it
  w.rep_match(3, 1);  // d = 1
  w.rep_match(3, 0);  // d = 2
  w.end();
  EXPECT_EQ(file, w.finish());
}

struct InputCase {
  const char* name;
  Bytes input;
  uint32_t segment_max;
};

TEST_F(LzRoundTripTest, TableOfInputsGreedyAndLazy) {
  const Bytes text = english(256 * 1024, 1);
  const InputCase cases[] = {
      {"run of 'a' beyond the longest match", Bytes(300000, 'a'), CHUNK_MAX},
      {"run of zeros from the start", Bytes(MAX_MATCH_LEN + 5000, 0), CHUNK_MAX},
      {"random bytes", random_bytes(64 * 1024, 7), CHUNK_MAX},
      {"English text", text, CHUNK_MAX},
      {"machine code", machine_code(MIB), CHUNK_MAX},
      {"text cut into small blocks", text, 10000},
      {"one-byte blocks", english(300, 3), 1},
      {"mixed", concat({text, Bytes(5000, 0xEE), random_bytes(3000, 5), text}), 70000},
  };
  for (bool lazy : {false, true}) {
    for (const InputCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (lazy ? " (lazy)" : " (greedy)"));
      LzRunSettings s = SMALL;
      s.lazy = lazy;
      Bytes file = round_trip(s, c.input, c.segment_max);
      if (c.input.size() > 100000 && c.name[0] != 'r' && c.name[0] != 'm') {
        EXPECT_LT(file.size(), c.input.size() / 2);
      }
    }
  }
}

TEST_F(LzRoundTripTest, EveryMethodLevelGreedyAndLazy) {
  const Bytes input = concat({english(96 * 1024, 11), machine_code(64 * 1024),
                              Bytes(20000, 'x'), english(32 * 1024, 11)});
  Bytes greedy_text;
  for (uint32_t level = 1; level <= 9; level++) {
    for (bool lazy : {false, true}) {
      SCOPED_TRACE("level " + std::to_string(level) + (lazy ? " lazy" : " greedy"));
      round_trip({WINDOW_SIZE_MIN, 0, level, lazy}, input, CHUNK_MAX);
    }
  }
  // Lazy evaluation changes the parse of text.
  const Bytes text = english(64 * 1024, 4);
  Bytes greedy = round_trip({WINDOW_SIZE_MIN, 0, 5, false}, text, CHUNK_MAX);
  Bytes lazy = round_trip({WINDOW_SIZE_MIN, 0, 5, true}, text, CHUNK_MAX);
  EXPECT_NE(greedy, lazy);
}

TEST_F(LzRoundTripTest, DefaultSettings) {
  round_trip({WINDOW_SIZE_DEFAULT, 2, 3, false},
             concat({english(128 * 1024, 8), machine_code(128 * 1024)}), CHUNK_MAX);
}

TEST_F(LzRoundTripTest, MatchesReachIntoTheBlockBefore) {
  const Bytes part = random_bytes(50000, 21);
  Bytes file = round_trip(SMALL, concat({part, part}), 50000);
  // The first block holds the random bytes; the second is one long match into the first.
  EXPECT_GT(file.size(), 50000u);
  EXPECT_LT(file.size(), 50000u + 400);
}

TEST_F(LzRoundTripTest, BlocksEndAtTheWindowEndAndWrapAround) {
  // 8 MiB window: the 16 MiB chunk stops at the window end; after the wrap the text of the
  // window's end is found in the previous lap, ahead of the current index.
  const Bytes head = english(MIB, 31);
  const Bytes tail = english(MIB / 2, 32);
  const Bytes input = concat({head, Bytes(WINDOW_SIZE_MIN - head.size() - tail.size(), 0x55),
                              tail, tail, head});
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "greedy");
    round_trip({WINDOW_SIZE_MIN, 0, 3, lazy}, input, 3 * MIB);
  }
}

}  // namespace
