/*
 * Checks the raw-bit writer and reader, the slot tables for lengths and distances, and the coders
 * that send a value as a modeled slot plus raw extra bits. The writer and encoders work on the
 * globals g_buffers, g_encoder and g_models, so each test points the writer at a zeroed buffer of
 * its own through a fixture. The coder fixture also resets the distance model, a range encoder and
 * the rANS encoder. Lengths send their slot through the range coder and a 32-entry probability
 * tree, and distances send theirs through rANS. Both put their extra bits with put_bits, and the
 * round trip decodes everything back in the same order.
 */
#include "engine/bit_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/engine_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Points the writer at a zeroed buffer of its own for one test.
struct BitWriterFixture {
  std::vector<uint8_t> buf;
  explicit BitWriterFixture(size_t size = 1 << 16) : buf(size + 4, 0) {
    g_buffers.bit_stream = buf.data();
    // Clearing bit_pos and bit_stream_len makes each test's first bit land in bit 0 of buf[0].
    g_buffers.bit_pos = 0;
    g_buffers.bit_stream_len = 0;
  }
  // Clearing the global keeps it from pointing into this vector once the vector is freed.
  ~BitWriterFixture() { g_buffers.bit_stream = nullptr; }
  Bytes part() {
    // bit_stream_bytes sets bit_stream_len to bit_pos / 8 + 1, the relation the round trip also
    // checks, so a part has at least one byte even when no bits were put.
    bit_stream_bytes();
    return Bytes(buf.begin(), buf.begin() + g_buffers.bit_stream_len);
  }
};

TEST(BitStream, PutBitsExamples) {
  {
    BitWriterFixture w;
    // Bits fill each byte from its least significant end: 0x5 takes bits 0 to 2 and the 1 takes
    // bit 3, giving 0b1101 = 0x0D.
    put_bits(0x5, 3);
    put_bits(0x1, 1);
    EXPECT_EQ(g_buffers.bit_pos, 4u);
    EXPECT_EQ(w.part(), Bytes{0x0D});
  }
  {
    BitWriterFixture w;
    put_bits(0xA5, 8);
    EXPECT_EQ(w.part(), (Bytes{0xA5, 0x00}));  // a whole zero byte behind a full byte
  }
  {
    BitWriterFixture w;
    put_bits(0, 0);
    EXPECT_EQ(w.part(), Bytes{0x00});
  }
  {
    BitWriterFixture w;
    put_bits(1, 1);
    put_bits(0xFFFFFF, 24);  // 24 bits at an odd position span four bytes
    // One bit at bit 0 plus 24 ones at bits 1 to 24 give three 0xFF bytes and bit 24 alone in the
    // fourth byte, and 25 / 8 + 1 = 4 bytes.
    EXPECT_EQ(w.part(), (Bytes{0xFF, 0xFF, 0xFF, 0x01}));
  }
}

TEST(SlotTables, TellingRows) {
  const struct {
    uint32_t slot, base, extra;
  } rows[] = {{0, 0, 0},           {15, 15, 0},          {16, 16, 1},          {23, 30, 1},
              {24, 32, 2},         {31, 60, 2},          {88, 0x2000, 10},     {128, 0x40000, 15},
              {160, 0x400000, 19}, {199, 0x7800000, 23}, {200, 0x8000000, 24}, {255, 0x3F000000, 24}};
  for (const auto& r : rows) {
    EXPECT_EQ(dist_base[r.slot], r.base) << r.slot;
    EXPECT_EQ(dist_extra[r.slot], r.extra) << r.slot;
  }
  EXPECT_EQ(dist_base[256], 0x40000000u);
  // Each slot covers base to base + 2^extra - 1 and the next slot starts right after, so the 256
  // distance slots tile 0 to 0x3FFFFFFF without gap or overlap; slot 23, base 30 with 1 extra bit,
  // ends before 32 = dist_base[24].
  for (uint32_t j = 0; j < 256; j++) {
    ASSERT_EQ(dist_base[j] + (1u << dist_extra[j]), dist_base[j + 1]) << j;
  }
  // The same holds for the 32 length slots; the last has base 4114 and 18 extra bits and ends
  // before 4114 + 262144 = 266258 = len_base[32].
  for (uint32_t i = 0; i < 32; i++) {
    ASSERT_EQ(len_base[i] + (1u << len_extra[i]), len_base[i + 1]) << i;
  }
  EXPECT_EQ(len_base[32], 266258u);
}

TEST(SlotTables, SlotSearchesMatchALinearScan) {
  for (uint32_t v = 0; v < LEN_VALUE_END; v++) {
    uint32_t i = 0;
    while (len_base[i + 1] <= v) i++;
    ASSERT_EQ(length_slot(v), i) << v;
  }
  std::mt19937 rng(5);
  std::vector<uint32_t> ds;
  // Each distance slot boundary is tried from both sides, base - 1 and base, besides 20000 random
  // 30-bit values.
  for (uint32_t j = 0; j <= 256; j++) {
    ds.push_back(dist_base[j] - 1);
    if (j < 256) ds.push_back(dist_base[j]);
  }
  for (int i = 0; i < 20000; i++) ds.push_back(rng() & 0x3FFFFFFF);
  for (uint32_t d : ds) {
    // dist_base[0] is 0, so dist_base[0] - 1 wraps to 0xFFFFFFFF; values of 2^30 and above lie
    // outside the tables and are skipped.
    if (d >= (1u << 30)) continue;
    uint32_t j = 0;
    while (dist_base[j + 1] <= d) j++;
    ASSERT_EQ(distance_slot(d), j) << d;
  }
}

TEST(DistanceClass, ThresholdsAndMinimumLengths) {
  const struct {
    uint32_t d, cls;
  } cases[] = {{0, 0}, {63, 0}, {64, 1}, {0x1FFF, 1}, {0x2000, 2}, {0x3FFFF, 2}, {0x40000, 3},
               {0x3FFFFF, 3}, {0x400000, 4}, {0x3FFFFFFF, 4}};
  // The cases sit in pairs on both sides of each threshold: 63/64, 0x1FFF/0x2000, 0x3FFFF/0x40000,
  // 0x3FFFFF/0x400000.
  for (const auto& c : cases) EXPECT_EQ(distance_class(c.d), c.cls) << c.d;
}

// Models and trees as after a reset, for the length and distance coders.
struct CoderFixture : BitWriterFixture {
  uint16_t tree[32];
  uint8_t* rc_buf;
  CoderFixture() {
    for (auto& p : tree) p = PROB_INIT;
    model_reset(g_models.distance_model);
    rc_buf = static_cast<uint8_t*>(calloc(1 << 16, 1));
    rc_encoder_init(g_encoder.rc, rc_buf, 1 << 16);
    rans_encoder_begin(g_encoder.rans);
  }
  ~CoderFixture() { free(g_encoder.rc.out_start); }
};

TEST(LengthCoding, SlotAndExtraBits) {
  const struct {
    uint32_t value, slot, extra_bits, extra_value;
  } cases[] = {{0, 0, 0, 0},          {19, 19, 0, 0},        {20, 20, 1, 0},
               {21, 20, 1, 1},        {4113, 30, 11, 0x7FF}, {4114, 31, 18, 0},
               {266256, 31, 18, 262142}, {266257, 31, 18, 262143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    CoderFixture f;
    // The extra value is value - len_base[slot]: 21 is slot 20 with base 20, so one extra bit of
    // 1; 266257 is slot 31, and 266257 - 4114 = 262143 sets all 18 bits.
    encode_length(g_encoder.rc, c.value, f.tree);
    EXPECT_EQ(length_slot(c.value), c.slot);
    EXPECT_EQ(g_buffers.bit_pos, c.extra_bits);
    uint32_t w;
    // Only the extra bits reach the raw-bit buffer, so its first bytes hold them from bit 0
    // upward.
    memcpy(&w, f.buf.data(), 4);
    EXPECT_EQ(w, c.extra_value);
    // The tree took the slot's five decisions: the root moved, in the slot's first bit.
    EXPECT_EQ(f.tree[1], (c.slot >> 4) ? 2109 : 1984);
  }
}

TEST(DistanceCoding, SlotAndExtraBits) {
  const struct {
    uint32_t d, slot, extra_bits, extra_value;
  } cases[] = {{15, 15, 0, 0},
               {16, 16, 1, 0},
               {0x3FFFF, 127, 14, 0x3FFF},
               {0x40000, 128, 15, 0},
               {0x3FFFFFFF, 255, 24, 0xFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    CoderFixture f;
    encode_distance(g_encoder.rans, c.d);
    // Each call queues exactly one rANS symbol, the slot; after a reset every slot has frequency
    // 32 and cumulative start 32 * slot, and the slot's count becomes 17.
    ASSERT_EQ(g_encoder.rans.queue_len, 1u);
    EXPECT_EQ(g_encoder.rans.freq_queue[0], 32);
    EXPECT_EQ(g_encoder.rans.cum_queue[0], 32 * c.slot);  // the slot's pair after a reset
    EXPECT_EQ(g_models.distance_model.count[c.slot], 17);
    EXPECT_EQ(g_buffers.bit_pos, c.extra_bits);
    uint32_t w;
    memcpy(&w, f.buf.data(), 4);
    EXPECT_EQ(w, c.extra_value);
  }
}

TEST(BitReader, GetBitsAndTheEndOfThePart) {
  // A raw-bit part of 2 bytes inside a larger area: the reader may look at the bytes behind it,
  // but never hands out a bit at or beyond 16.
  const uint8_t area[] = {0x0D, 0xA5, 0xEE, 0xEE, 0xEE, 0xEE};
  BitReader br;
  bit_reader_init(br, area, 2);
  EXPECT_EQ(get_bits(br, 0), 0u);
  EXPECT_EQ(get_bits(br, 3), 0x5u);
  EXPECT_EQ(get_bits(br, 1), 0x1u);
  // These eight bits straddle the byte boundary: the four high bits of 0x0D are 0 and the low four
  // of 0xA5 are 5, giving 0x50; the remaining 4 bits are 0xA.
  EXPECT_EQ(get_bits(br, 8), 0x50u);
  EXPECT_EQ(get_bits(br, 4), 0xAu);
  EXPECT_EQ(br.bit_pos, 16u);
  EXPECT_EQ(br.overrun, 0u);
  EXPECT_EQ(get_bits(br, 0), 0u);
  EXPECT_EQ(br.overrun, 0u);
  // A read past the part returns 0, sets overrun and leaves bit_pos at 16.
  EXPECT_EQ(get_bits(br, 1), 0u);
  EXPECT_EQ(br.overrun, 1u);
  EXPECT_EQ(br.bit_pos, 16u);

  bit_reader_init(br, area, 2);
  EXPECT_EQ(get_bits(br, 17), 0u);
  EXPECT_EQ(br.overrun, 1u);
}

// Random lengths and distances through the real coders and back.
TEST(LengthsAndDistances, RoundTrip) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    struct Item {
      bool is_distance;
      uint32_t value;
      uint32_t tree;
    };
    std::vector<Item> items;
    for (int i = 0; i < 5000; i++) {
      bool dist = rng() & 1;
      uint32_t v;
      if (dist) {
        v = rng() >> (2 + rng() % 30);  // every magnitude up to 2^30 - 1
      } else {
        // Lengths are mostly below 40, with one in eight drawn from the whole range up to
        // LEN_VALUE_END - 1.
        v = (rng() % 8 == 0) ? rng() % LEN_VALUE_END : rng() % 40;
      }
      // Each length uses one of seven trees, which adapt separately, so the decoder has to pass
      // the same tree for each item.
      items.push_back({dist, v, static_cast<uint32_t>(rng() % 7)});
    }
    uint16_t trees[7][32];
    for (auto& t : trees) for (auto& p : t) p = PROB_INIT;
    CoderFixture f;
    for (const Item& it : items) {
      if (it.is_distance) {
        encode_distance(g_encoder.rans, it.value);
      } else {
        encode_length(g_encoder.rc, it.value, trees[it.tree]);
      }
    }
    Bytes bits = f.part();
    rc_encoder_flush(g_encoder.rc);
    Bytes rc(g_encoder.rc.out_start, g_encoder.rc.out_ptr);
    // rans_encoder_finish returns the byte count and leaves out_ptr at the first of those bytes.
    uint32_t n = rans_encoder_finish(g_encoder.rans);
    Bytes rans(g_encoder.rans.out_ptr, g_encoder.rans.out_ptr + n);

    // Trees and the distance model go back to their start state, since each decoder must adapt
    // exactly as its encoder did.
    for (auto& t : trees) for (auto& p : t) p = PROB_INIT;
    model_reset(g_models.distance_model);
    bits.resize(bits.size() + 4, 0xEE);  // the bytes behind the part are readable, not read
    BitReader br;
    // The part length excludes the four padding bytes, so any read of them would count as overrun.
    bit_reader_init(br, bits.data(), static_cast<uint32_t>(bits.size() - 4));
    RangeDecoderState rd;
    rc_decoder_init(rd, rc.data(), static_cast<uint32_t>(rc.size()));
    RansDecoderState ad;
    ASSERT_EQ(rans_decoder_init(ad, rans.data(), n), ReadResult::OK);
    for (size_t i = 0; i < items.size(); i++) {
      const Item& it = items[i];
      uint32_t got = it.is_distance ? decode_distance(ad, br) : decode_length(rd, br, trees[it.tree]);
      ASSERT_EQ(got, it.value) << i;
    }
    EXPECT_EQ(br.overrun | rd.overrun | ad.overrun, 0u);
    // The reader ended inside its part's last byte, so bit_pos / 8 + 1 equals the part length, the
    // writer's rule.
    EXPECT_EQ(br.bit_pos / 8 + 1, bits.size() - 4);
    EXPECT_EQ(rd.in_ptr, rc.data() + rc.size());
    EXPECT_EQ(ad.in_ptr, rans.data() + rans.size());
  }
}

}  // namespace
