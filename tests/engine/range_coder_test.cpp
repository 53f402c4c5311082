/*
 * Tests the range coder: the probability update's step and bounds, the exact bytes a flush writes,
 * how rc_shift_low treats a carry and held-back 0xFF bytes, buffer growth, decoder start-up on
 * full and short input, and round trips of bits and trees. Encoder tests go through
 * EncoderFixture, which hands the encoder a zeroed heap buffer and flushes it on demand. Some
 * tests set cache, cache_size and low by hand before one rc_shift_low call, so that a single
 * call's output can be checked byte for byte. The round trip also requires the decoder to stop
 * exactly at the last byte written.
 */
#include "engine/range_coder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Owns a heap buffer for the encoder, which may replace it by a larger one.
struct EncoderFixture {
  RangeEncoderState rc;
  explicit EncoderFixture(uint32_t capacity = 1 << 16) {
    rc_encoder_init(rc, static_cast<uint8_t*>(calloc(capacity, 1)), capacity);
  }
  // Frees out_start rather than the pointer given to init, so that a buffer the encoder swapped in
  // while growing is the one released.
  ~EncoderFixture() { free(rc.out_start); }
  Bytes flush() {
    rc_encoder_flush(rc);
    // After the flush the coded bytes are the range from out_start up to out_ptr.
    return Bytes(rc.out_start, rc.out_ptr);
  }
};

TEST(ProbabilityUpdate, OneStepAndLimits) {
  EncoderFixture enc;
  uint16_t one = PROB_INIT, zero = PROB_INIT;
  rc_encode_bit(enc.rc, one, 1);
  rc_encode_bit(enc.rc, zero, 0);
  EXPECT_EQ(one, 2109);
  EXPECT_EQ(zero, 1984);
  // A thousand more decisions of each kind drive both probabilities to the update's bounds: 4000
  // for a run of 1 bits and 31 for a run of 0 bits.
  for (int i = 0; i < 1000; i++) {
    rc_encode_bit(enc.rc, one, 1);
    rc_encode_bit(enc.rc, zero, 0);
  }
  EXPECT_EQ(one, 4000);
  EXPECT_EQ(zero, 31);
  // At the limits the update no longer moves them.
  rc_encode_bit(enc.rc, one, 1);
  rc_encode_bit(enc.rc, zero, 0);
  EXPECT_EQ(one, 4000);
  EXPECT_EQ(zero, 31);
}

struct FlushCase {
  const char* name;
  std::vector<int> bits;  // all on one probability starting at PROB_INIT
  Bytes expected;
};

// Each case codes its bits on one fresh probability and compares the whole flushed output; even
// with no decisions the flush writes five bytes.
const FlushCase FLUSH_CASES[] = {
    {"no decision", {}, {0x00, 0x00, 0x00, 0x00, 0x00}},
    {"one 1", {1}, {0x00, 0x00, 0x00, 0x00, 0x00}},
    {"one 0: 0x7F waits while 0xFF is held back", {0}, {0x00, 0x7F, 0xFF, 0xF8, 0x00}},
    {"twelve 0 then a 1",
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
     {0x00, 0xFF, 0xA9, 0xA8, 0xF0, 0x16}},
};

TEST(RangeEncoder, ExactFlushBytes) {
  for (const FlushCase& c : FLUSH_CASES) {
    SCOPED_TRACE(c.name);
    EncoderFixture enc;
    uint16_t p = PROB_INIT;
    for (int b : c.bits) rc_encode_bit(enc.rc, p, static_cast<uint32_t>(b));
    EXPECT_EQ(enc.flush(), c.expected);
  }
}

TEST(RangeEncoder, CarryTurnsHeldBackBytesToZeroAndIncrementsCache) {
  EncoderFixture enc;
  // Cache 0x12 with three 0xFF held back, and a low word that a carry will leave.
  enc.rc.cache = 0x12;
  enc.rc.cache_size = 4;
  // Bit 32 is the carry: it turns cache 0x12 into 0x13 and each held-back 0xFF into 0x00. With
  // cache_size 4 that gives four bytes, then 0xAB becomes the new cache and low's remaining bits
  // shift out to 0.
  enc.rc.low = 0x1AB000000ULL;  // carry set, top byte of the low word 0xAB
  rc_shift_low(enc.rc);
  EXPECT_EQ(Bytes(enc.rc.out_start, enc.rc.out_ptr), (Bytes{0x13, 0x00, 0x00, 0x00}));
  EXPECT_EQ(enc.rc.cache, 0xAB);
  EXPECT_EQ(enc.rc.cache_size, 1u);
  EXPECT_EQ(enc.rc.low, 0u);
}

TEST(RangeEncoder, NoCarryWritesHeldBackFFs) {
  EncoderFixture enc;
  enc.rc.cache = 0x12;
  // cache_size counts the cache byte itself, so a size of 3 writes 0x12 followed by two 0xFF.
  enc.rc.cache_size = 3;
  enc.rc.low = 0x34000000ULL;
  rc_shift_low(enc.rc);
  EXPECT_EQ(Bytes(enc.rc.out_start, enc.rc.out_ptr), (Bytes{0x12, 0xFF, 0xFF}));
  EXPECT_EQ(enc.rc.cache, 0x34);
}

TEST(RangeEncoder, TopByteFFIsHeldBack) {
  EncoderFixture enc;
  // A top byte of 0xFF is not written yet, since a later carry could still change it; only its
  // count grows, and low keeps its lower 24 bits shifted up one byte, 0x123456 becoming
  // 0x12345600.
  enc.rc.low = 0xFF123456ULL;
  rc_shift_low(enc.rc);
  EXPECT_EQ(enc.rc.out_ptr, enc.rc.out_start);
  EXPECT_EQ(enc.rc.cache_size, 2u);
  EXPECT_EQ(enc.rc.low, 0x12345600u);
}

TEST(RangeEncoder, GrowsAFullBufferAndKeepsTheBytes) {
  // A capacity of 8 bytes forces growth, and the grown output must equal that of the large buffer.
  EncoderFixture small(8);
  EncoderFixture large;
  std::mt19937 rng(7);
  uint16_t p1 = PROB_INIT, p2 = PROB_INIT;
  for (int i = 0; i < 5000; i++) {
    uint32_t bit = rng() & 1;
    rc_encode_bit(small.rc, p1, bit);
    rc_encode_bit(large.rc, p2, bit);
  }
  Bytes a = small.flush();
  EXPECT_EQ(a, large.flush());
  EXPECT_GT(a.size(), 8u);
}

TEST(RangeDecoder, InitReadsFiveBytes) {
  const uint8_t part[] = {0x00, 0x12, 0x34, 0x56, 0x78};
  RangeDecoderState rc;
  // The first byte is skipped; the next four form code, most significant first.
  rc_decoder_init(rc, part, sizeof part);
  EXPECT_EQ(rc.code, 0x12345678u);
  EXPECT_EQ(rc.range, 0xFFFFFFFFu);
  EXPECT_EQ(rc.in_ptr, part + 5);
  EXPECT_EQ(rc.overrun, 0u);
}

TEST(RangeDecoder, ShortPartSetsOverrunWithoutReadingPastIt) {
  // A heap copy of exactly 3 bytes, so that ASan catches any read beyond them.
  uint8_t* part = static_cast<uint8_t*>(malloc(3));
  memcpy(part, "\x00\x01\x02", 3);
  RangeDecoderState rc;
  // Three bytes are fewer than the five that init reads, so overrun is set and in_ptr stops at the
  // end; later decodes must not move it either.
  rc_decoder_init(rc, part, 3);
  EXPECT_EQ(rc.overrun, 1u);
  EXPECT_EQ(rc.in_ptr, part + 3);
  uint16_t p = PROB_INIT;
  for (int i = 0; i < 200; i++) rc_decode_bit(rc, p);
  EXPECT_EQ(rc.in_ptr, part + 3);
  free(part);
}

// Random decisions on a few probabilities, then on trees, coded and decoded back.
struct Decision {
  int kind;  // 0: bit on probs[which], 1: tree5, 2: tree4
  uint32_t which;
  uint32_t value;
};

TEST(RangeCoder, RoundTripConsumesExactlyTheBytesWritten) {
  const struct {
    uint32_t seed;
    int count;
    double one_rate;  // skew of the single decisions
  } cases[] = {{1, 0, 0.5}, {2, 1, 0.5}, {3, 1000, 0.5}, {4, 20000, 0.02}, {5, 20000, 0.98},
               {6, 50000, 0.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    std::mt19937 rng(c.seed);
    std::bernoulli_distribution skew(c.one_rate);
    std::vector<Decision> seq;
    for (int i = 0; i < c.count; i++) {
      // About a quarter of the decisions are trees, split between tree5 and tree4; the rest are
      // single bits on one of four probabilities.
      int kind = static_cast<int>(rng() % 4 == 0 ? 1 + rng() % 2 : 0);
      uint32_t which = rng() % 4;
      uint32_t value = kind == 0 ? static_cast<uint32_t>(skew(rng)) : rng() % (kind == 1 ? 32 : 16);
      seq.push_back({kind, which, value});
    }
    uint16_t probs[4], tree5[4][32], tree4[4][16];
    auto reset = [&]() {
      for (auto& p : probs) p = PROB_INIT;
      for (auto& t : tree5) for (auto& p : t) p = PROB_INIT;
      for (auto& t : tree4) for (auto& p : t) p = PROB_INIT;
    };
    reset();
    EncoderFixture enc(64);
    for (const Decision& d : seq) {
      if (d.kind == 0) rc_encode_bit(enc.rc, probs[d.which], d.value);
      if (d.kind == 1) rc_encode_tree5(enc.rc, d.value, tree5[d.which]);
      if (d.kind == 2) rc_encode_tree4(enc.rc, d.value, tree4[d.which]);
    }
    // The encoder's final probabilities are kept so that the decoder's adaptation can be checked
    // against them.
    uint16_t enc_probs[4];
    memcpy(enc_probs, probs, sizeof probs);
    Bytes out = enc.flush();
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(out[0], 0x00);

    reset();
    uint8_t* part = static_cast<uint8_t*>(malloc(out.size()));
    memcpy(part, out.data(), out.size());
    RangeDecoderState rc;
    rc_decoder_init(rc, part, static_cast<uint32_t>(out.size()));
    for (size_t i = 0; i < seq.size(); i++) {
      const Decision& d = seq[i];
      uint32_t got = 0;
      if (d.kind == 0) got = rc_decode_bit(rc, probs[d.which]);
      if (d.kind == 1) got = rc_decode_tree5(rc, tree5[d.which]);
      if (d.kind == 2) got = rc_decode_tree4(rc, tree4[d.which]);
      ASSERT_EQ(got, d.value) << "decision " << i;
    }
    EXPECT_EQ(memcmp(enc_probs, probs, sizeof probs), 0);
    EXPECT_EQ(rc.in_ptr, part + out.size());
    EXPECT_EQ(rc.overrun, 0u);
    free(part);
  }
}

TEST(RangeCoder, ByteCountIsNormalisationsPlusFive) {
  std::mt19937 rng(11);
  EncoderFixture enc;
  uint16_t p = PROB_INIT;
  uint32_t normalisations = 0;
  for (int i = 0; i < 3000; i++) {
    uint32_t range_before = enc.rc.range;
    uint32_t bit = (rng() % 3) == 0;
    // Repeats the encoder's bound calculation to count the decisions whose new range falls below
    // RC_TOP; the test expects one byte for each of them plus five from the flush.
    uint32_t bound = (range_before >> PROB_BITS) * p;
    uint32_t range_after = bit ? bound : range_before - bound;
    normalisations += range_after < RC_TOP;
    rc_encode_bit(enc.rc, p, bit);
  }
  EXPECT_EQ(enc.flush().size(), normalisations + 5);
}

}  // namespace
