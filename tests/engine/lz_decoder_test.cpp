// The LZ block decoder on blocks written event by event, so each case controls exactly what
// the streams say: the effect of every kind of event on the bytes, the coder state and the
// repeat distances, and every kind of damage.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/block_format.h"
#include "engine/engine_state.h"
#include "engine/format_constants.h"
#include "engine/lz_decoder.h"
#include "engine/stream_io.h"
#include "engine/varint.h"
#include "support/engine_globals.h"
#include "support/lz_blocks.h"

namespace {

class LzDecoderTest : public EngineGlobalsTest {};

Bytes text(const char* s) { return Bytes(s, s + strlen(s)); }

// Decodes the blocks of file until size bytes have come out.
Bytes decode(const Bytes& file, uint64_t size, ReadResult expected = ReadResult::OK) {
  Bytes out;
  EXPECT_EQ(lz_decompress_all(file, size, out), expected);
  return out;
}

TEST(CopyBytes, IsTheForwardByteCopyForEveryOverlap) {
  Bytes base(400);
  for (size_t i = 0; i < base.size(); i++) base[i] = static_cast<uint8_t>(i * 7 + 1);
  for (int gap = -40; gap <= 40; gap++) {
    for (uint32_t count : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 150u}) {
      Bytes expected = base;
      Bytes got = base;
      size_t dst = 200;
      size_t src = static_cast<size_t>(static_cast<long>(dst) - gap);
      for (uint32_t i = 0; i < count; i++) expected[dst + i] = expected[src + i];
      copy_bytes(got.data() + src, got.data() + dst, count);
      ASSERT_EQ(got, expected) << "gap " << gap << " count " << count;
    }
  }
}

TEST_F(LzDecoderTest, MatchesRepeatWhatTheyProduce) {
  EventWriter w(WINDOW_SIZE_MIN);
  w.begin(11);
  w.literal('X');
  w.new_match(0, 8);  // distance 1, 10 bytes
  w.end();
  w.begin(10);
  w.literals("abc");
  w.new_match(2, 5);  // distance 3, 7 bytes
  w.end();
  Bytes out = decode(w.finish(), 21);
  EXPECT_EQ(out, text("XXXXXXXXXXXabcabcabca"));
}

TEST_F(LzDecoderTest, LengthValuesAndCoderStates) {
  // Each block: 70 literals, then the event; the block length says how many bytes the
  // event must produce from its coded value 0.
  struct Case {
    const char* name;
    int kind;  // 0 literal, 1 new match, 2 repeat match, 3 short rep
    uint32_t arg;
    uint32_t count;
    uint8_t state;
  };
  const Case cases[] = {
      {"literal", 0, 'z', 1, 0},
      {"new match d = 0", 1, 0, 2, 6},
      {"new match d = 63", 1, 63, 2, 6},
      {"new match d = 64", 1, 64, 3, 3},
      {"new match d = 0x2000", 1, 0x2000, 4, 3},
      {"new match d = 0x40000", 1, 0x40000, 5, 3},
      {"new match d = 0x400000", 1, 0x400000, 6, 3},
      {"repeat match k = 3", 2, 3, 2, 6},
      {"repeat match k = 4", 2, 4, 3, 6},
      {"short rep", 3, 0, 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventWriter w(WINDOW_SIZE_MIN);
    w.begin(70 + c.count);
    for (int i = 0; i < 70; i++) w.literal(static_cast<uint8_t>('A' + i % 26));
    if (c.kind == 0) w.literal(static_cast<uint8_t>(c.arg));
    if (c.kind == 1) w.new_match(c.arg, 0);
    if (c.kind == 2) w.rep_match(c.arg, 0);
    if (c.kind == 3) w.short_rep();
    w.end();
    Bytes out = decode(w.finish(), 70 + c.count);
    EXPECT_EQ(out.size(), 70 + c.count);
    EXPECT_EQ(g_models.coder_state, c.state);
  }
}

TEST_F(LzDecoderTest, RepeatDistanceOrder) {
  EventWriter w(WINDOW_SIZE_MIN);
  // Block 0: 20 literals and 16 new matches of 2 bytes at d = 0 to 15.
  w.begin(52);
  w.literals("abcdefghijklmnopqrst");
  for (uint32_t d = 0; d < 16; d++) w.new_match(d, 0);
  w.end();
  w.begin(2);
  w.rep_match(0, 0);
  w.end();
  w.begin(3);
  w.rep_match(5, 0);
  w.end();
  w.begin(1);
  w.short_rep();  // state 9: the next repeat index uses tree 3
  w.end();
  w.begin(3);
  w.rep_match(15, 0);
  w.end();
  w.begin(2);
  w.new_match(40, 0);
  w.end();
  const CoderModels written = g_models;
  const Bytes file = w.finish();

  struct Step {
    uint64_t size;
    uint32_t reps[NUM_REP_DISTANCES];
  };
  const Step steps[] = {
      {52, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {54, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},  // index 0: no change
      {57, {10, 15, 14, 13, 12, 11, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},  // index 5 to the front
      {58, {10, 15, 14, 13, 12, 11, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},  // short rep: no change
      {61, {0, 10, 15, 14, 13, 12, 11, 9, 8, 7, 6, 5, 4, 3, 2, 1}},  // index 15 to the front
      {63, {40, 0, 10, 15, 14, 13, 12, 11, 9, 8, 7, 6, 5, 4, 3, 2}},  // entry 15 dropped
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.size);
    decode(file, s.size);
    for (uint32_t i = 0; i < NUM_REP_DISTANCES; i++) EXPECT_EQ(g_models.rep_distances[i], s.reps[i]);
  }
  EXPECT_EQ(0, memcmp(written.rep_index_trees, g_models.rep_index_trees,
                      sizeof(written.rep_index_trees)));
  EXPECT_EQ(0, memcmp(written.len_trees, g_models.len_trees, sizeof(written.len_trees)));
}

TEST_F(LzDecoderTest, FirstEventAfterAResetMayCopyTheZeroAtTheWindowEnd) {
  EventWriter w(WINDOW_SIZE_MIN);
  w.begin(4);
  w.short_rep();
  w.rep_match(0, 1);
  w.end();
  EXPECT_EQ(decode(w.finish(), 4), Bytes(4, 0));
}

TEST_F(LzDecoderTest, LargestBlock) {
  // Length field FF FF FF: 16 MiB, a literal and repeat matches at distance 1.
  EventWriter w(CHUNK_MAX);
  w.begin(CHUNK_MAX);
  w.literal('q');
  uint32_t left = CHUNK_MAX - 1;
  while (left > 0) {
    uint32_t n = left < MAX_MATCH_LEN ? left : MAX_MATCH_LEN;
    w.rep_match(0, n - 2);
    left -= n;
  }
  w.end();
  Bytes out = decode(w.finish(), CHUNK_MAX);
  ASSERT_EQ(out.size(), CHUNK_MAX);
  EXPECT_EQ(out, Bytes(CHUNK_MAX, 'q'));
}

TEST_F(LzDecoderTest, CopiesPastTheBlockOrTheWindowEndAreDamage) {
  {
    EventWriter w(WINDOW_SIZE_MIN);
    w.begin(5);
    w.literal('a');
    w.new_match(0, 8);  // 10 bytes in a block of 5
    w.end();
    decode(w.finish(), 5, ReadResult::DAMAGED);
  }
  // At window index 5, d = 9 reads from window_size - 5: five bytes fit, six do not.
  for (uint32_t count : {5u, 6u}) {
    EventWriter w(WINDOW_SIZE_MIN);
    w.begin(5 + count);
    w.literals("vwxyz");
    w.new_match(9, count - 2);
    w.end();
    Bytes out = decode(w.finish(), 5 + count, count == 5 ? ReadResult::OK : ReadResult::DAMAGED);
    if (count == 5) {
      EXPECT_EQ(out, Bytes({'v', 'w', 'x', 'y', 'z', 0, 0, 0, 0, 0}));
    }
  }
}

ReadResult load_block(const Bytes& file) {
  engine_setup(g_settings.window_size, ENGINE_EXTRACT);
  engine_reset_models();
  reset_read_counters();
  return read_one_block(file);
}

TEST_F(LzDecoderTest, ABlockThatCrossesTheWindowEndIsDamage) {
  EventWriter w(WINDOW_SIZE_MIN);
  w.begin(5);
  w.literals("hello");
  w.end();
  const Bytes file = w.finish();
  for (uint32_t pos : {WINDOW_SIZE_MIN - 5, WINDOW_SIZE_MIN - 4, WINDOW_SIZE_MIN - 1}) {
    SCOPED_TRACE(pos);
    ASSERT_EQ(load_block(file), ReadResult::OK);
    uint32_t n = 0;
    ReadResult r = lz_decompress_block(g_window.data, pos, n);
    if (pos == WINDOW_SIZE_MIN - 5) {
      // Ending exactly at the window end is fine.
      ASSERT_EQ(r, ReadResult::OK);
      EXPECT_EQ(n, 5u);
      EXPECT_EQ(g_buffers.block_off, 4);
      EXPECT_EQ(0, memcmp(g_window.data + pos, "hello", 5));
      EXPECT_EQ(0, memcmp(g_buffers.chunk_buf, "hello", 5));
    } else {
      EXPECT_EQ(r, ReadResult::DAMAGED);
    }
  }
}

using Parts = BlockParts;

Parts split(const Bytes& file) {
  Parts parts;
  FILE* f = stream_of(file);
  g_io.in_file = f;
  for (Bytes* p : {&parts.p1, &parts.p2, &parts.p3}) {
    uint64_t n = 0;
    EXPECT_EQ(read_varint(n), ReadResult::OK);
    p->resize(n);
    EXPECT_EQ(fread(p->data(), 1, p->size(), f), p->size());
  }
  g_io.in_file = nullptr;
  fclose(f);
  return parts;
}

Bytes random_bytes(size_t n, uint32_t& x) {
  Bytes b(n);
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

TEST_F(LzDecoderTest, TruncatedPartsAreDamage) {
  // A block of text with literals, matches and raw bits in every part.
  Bytes input;
  uint32_t seed = 5;
  const Bytes words = random_bytes(3000, seed);
  for (int i = 0; i < 60000; i++) input.push_back(static_cast<uint8_t>('a' + words[i % 3000] % 8));
  apply_lz_settings({WINDOW_SIZE_MIN, 0, 3, false});
  const Parts good = split(lz_compress_all(input, CHUNK_MAX));
  ASSERT_GT(good.p2.size(), 100u);
  decode(join_parts(good), input.size());

  Parts p = good;
  p.p1.resize(good.p1.size() - 1);
  decode(join_parts(p), input.size(), ReadResult::DAMAGED);
  p = good;
  p.p1.resize(8);  // the header and the state only
  decode(join_parts(p), input.size(), ReadResult::DAMAGED);
  p = good;
  p.p2.resize(good.p2.size() / 2);
  decode(join_parts(p), input.size(), ReadResult::DAMAGED);
  p = good;
  p.p3.resize(good.p3.size() - 1);
  decode(join_parts(p), input.size(), ReadResult::DAMAGED);
  p = good;
  p.p3.resize(5);
  decode(join_parts(p), input.size(), ReadResult::DAMAGED);
}

TEST_F(LzDecoderTest, RandomPartsAreReportedNeverACrash) {
  apply_lz_settings({WINDOW_SIZE_MIN, 0, 3, false});
  engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
  uint32_t seed = 12345;
  for (int round = 0; round < 1000; round++) {
    SCOPED_TRACE(round);
    Parts p;
    const bool big = round % 2 == 0;
    // A header asking for the whole window (even rounds) or up to 64 KiB, and a valid rANS
    // state.
    Bytes len = random_bytes(3, seed);
    if (big) len = {0x7F, 0xFF, 0xFF};
    if (!big) len[0] = 0;
    uint32_t state = RANS_LOWER_BOUND + (seed & 0x3FFFFFFF) % (RANS_STATE_MAX - RANS_LOWER_BOUND);
    p.p1 = {BLOCK_TAG_PLAIN, len[0], len[1], len[2], static_cast<uint8_t>(state),
            static_cast<uint8_t>(state >> 8), static_cast<uint8_t>(state >> 16),
            static_cast<uint8_t>(state >> 24)};
    Bytes tail = random_bytes(seed % 200, seed);
    p.p1.insert(p.p1.end(), tail.begin(), tail.end());
    p.p2 = random_bytes(1 + seed % 100, seed);
    p.p3 = random_bytes(5 + seed % 300, seed);
    p.p3[0] = 0;
    uint32_t length = ((static_cast<uint32_t>(len[0]) << 16) | (len[1] << 8) | len[2]) + 1;
    engine_reset_models();
    ASSERT_EQ(read_one_block(join_parts(p)), ReadResult::OK);
    uint32_t n = 0;
    ReadResult r = lz_decompress_block(g_window.data, 0, n);
    if (big) {
      EXPECT_EQ(r, ReadResult::DAMAGED);  // far too few bytes for 8 MiB
    }
    if (r == ReadResult::OK) {
      EXPECT_EQ(n, length);
    }
  }
}

}  // namespace
