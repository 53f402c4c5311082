/*
 * Checks three reversible byte filters: the stride delta, which regroups a segment into byte
 * planes and takes differences; the sample delta, whose sample width and channel count come from
 * g_filter_params; and the 16-bit channel decorrelation. Each is compared with hand-worked values
 * or a reference, round-tripped, and, where a decoder writes into another buffer, matched against
 * its in-place form. Guard bytes past the segment end check that nothing beyond the given length
 * is written.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/filters.h"
#include "support/engine_globals.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Seeded so every case is reproducible; each byte keeps only the low 8 bits of a 32-bit draw.
Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// The sample delta functions take only a pointer and a length, so width and channel count must be
// set in the globals before each call.
void set_samples(uint8_t width, uint8_t channels) {
  g_filter_params.sample_bytes = width;
  g_filter_params.channels = channels;
}

// The reference byte-plane delta, straight from its definition.
Bytes planes_reference(const Bytes& in, uint32_t stride) {
  // prev is not reset between planes, so each plane's first byte is taken against the last byte of
  // the plane before. Example with stride 2 and four bytes: in0-0, in2-in0, in1-in2, in3-in1.
  Bytes out;
  uint8_t prev = 0;
  for (uint32_t j = 0; j < stride; j++) {
    for (size_t k = j; k < in.size(); k += stride) {
      out.push_back(static_cast<uint8_t>(in[k] - prev));
      prev = in[k];
    }
  }
  return out;
}

// 127 is the longest length left untouched. Stride 0 leaves even a 300-byte segment as it is.
TEST(StrideDelta, LeavesSegmentsBelow128BytesAndStrideZeroUnchanged) {
  for (uint32_t stride : {1u, 4u}) {
    Bytes b = random_bytes(127, 1), orig = b;
    stride_delta_encode(b.data(), 127, stride);
    EXPECT_EQ(b, orig);
    stride_delta_decode(b.data(), 127, stride);
    EXPECT_EQ(b, orig);
  }
  Bytes b = random_bytes(300, 2), orig = b;
  stride_delta_encode(b.data(), 300, 0);
  EXPECT_EQ(b, orig);

  // At 128 bytes the filter applies, and the result must match the reference plane delta exactly.
  Bytes c = random_bytes(128, 3), c_orig = c;
  stride_delta_encode(c.data(), 128, 4);
  EXPECT_NE(c, c_orig);
  EXPECT_EQ(c, planes_reference(c_orig, 4));
}

// With 128 bytes and stride 2, plane 0 holds the 64 even-indexed bytes, so plane 1 begins at
// output index 64.
TEST(StrideDelta, Stride2GathersPlanesWithoutResettingPrev) {
  Bytes b = random_bytes(128, 4), in = b;
  stride_delta_encode(b.data(), 128, 2);
  EXPECT_EQ(b[0], in[0]);
  EXPECT_EQ(b[1], static_cast<uint8_t>(in[2] - in[0]));
  EXPECT_EQ(b[2], static_cast<uint8_t>(in[4] - in[2]));
  // The 65th byte is the first of plane 1, taken against the last byte of plane 0.
  EXPECT_EQ(b[64], static_cast<uint8_t>(in[1] - in[126]));
  EXPECT_EQ(b[65], static_cast<uint8_t>(in[3] - in[1]));
}

// With stride 1 there is a single plane. With any stride at or beyond the length, each plane is
// one byte and the planes run in input order. Both cases reduce to a plain running difference. The
// strides tested include the largest uint32_t.
TEST(StrideDelta, Stride1IsARunningDifferenceAndSoIsAStrideBeyondTheLength) {
  Bytes in = random_bytes(200, 5);
  Bytes running(in.size());
  for (size_t i = 0; i < in.size(); i++) running[i] = static_cast<uint8_t>(in[i] - (i ? in[i - 1] : 0));
  for (uint32_t stride : {1u, 200u, 201u, 255u, 0xFFFFFFFFu}) {
    Bytes b = in;
    stride_delta_encode(b.data(), 200, stride);
    EXPECT_EQ(b, running) << stride;
    stride_delta_decode(b.data(), 200, stride);
    EXPECT_EQ(b, in) << stride;
  }
}

TEST(StrideDelta, RoundTripsOnManyLengthsAndStrides) {
  // The lengths sit on both sides of 128 and just past powers of two. The reference is only
  // checked from 128 on, because shorter segments stay unchanged.
  for (uint32_t len : {1u, 127u, 128u, 129u, 255u, 1000u, 4097u, 65537u}) {
    for (uint32_t stride : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 32u}) {
      Bytes b = random_bytes(len, len * 31 + stride), in = b;
      stride_delta_encode(b.data(), len, stride);
      if (len >= 128) {
        EXPECT_EQ(b, planes_reference(in, stride));
      }
      stride_delta_decode(b.data(), len, stride);
      ASSERT_EQ(b, in) << len << " " << stride;
    }
  }
}

// The decoders from one buffer into another give what the in-place ones give, on strides
// with their own loop, the generic one and the plane-by-plane one, and write no byte beyond
// the segment.
TEST(StrideDelta, DecodingIntoAnotherBufferEqualsDecodingInPlace) {
  // The coded bytes are random, so this also decodes input no encoder produced. The strides
  // include 0, ones past 256, and ones past the length.
  for (uint32_t len : {100u, 128u, 129u, 1000u, 4099u}) {
    for (uint32_t stride : {0u, 1u, 2u, 3u, 4u, 5u, 12u, 255u, 256u, 257u, 700u, 5000u}) {
      const Bytes coded = random_bytes(len, len + stride);
      Bytes in_place = coded;
      stride_delta_decode(in_place.data(), len, stride);
      // One extra byte, preset to 0xA5, sits past the segment; it must survive.
      Bytes out(len + 1, 0xA5);
      stride_delta_decode_into(coded.data(), out.data(), len, stride);
      EXPECT_EQ(out.back(), 0xA5) << len << " " << stride;
      out.pop_back();
      ASSERT_EQ(out, in_place) << len << " " << stride;
    }
  }
}

class SampleDelta : public EngineGlobalsTest {};

TEST_F(SampleDelta, DecodingIntoAnotherBufferEqualsDecodingInPlace) {
  // Widths 0 and 5 fall outside the 1 to 4 range the filter transforms, so both decoders must
  // leave the bytes as they are.
  for (uint8_t width : {0, 1, 2, 3, 4, 5}) {
    for (uint8_t channels : {1, 2, 3, 4, 5, 32}) {
      for (uint32_t len : {1u, 7u, 24u, 1001u}) {
        set_samples(width, channels);
        const Bytes coded = random_bytes(len, len * 3 + width + channels);
        Bytes in_place = coded;
        sample_delta_decode(in_place.data(), len);
        Bytes out(len + 1, 0xA5);
        sample_delta_decode_into(coded.data(), out.data(), len);
        EXPECT_EQ(out.back(), 0xA5);
        out.pop_back();
        ASSERT_EQ(out, in_place) << int(width) << " " << int(channels) << " " << len;
      }
    }
  }
}

TEST_F(SampleDelta, Width2StereoWithACutShortLastSample) {
  set_samples(2, 2);
  // Samples: ch0 0x0201, ch1 0x0403, then one byte of ch0; a guard byte follows.
  Bytes b = {0x01, 0x02, 0x03, 0x04, 0x10, 0xEE};
  // Length 5 keeps the 0xEE guard outside the segment. The lone trailing byte is a partial ch0
  // sample and still gets its low-byte difference.
  sample_delta_encode(b.data(), 5);
  EXPECT_EQ(b, (Bytes{0x01, 0x02, 0x03, 0x04, 0x0F, 0xEE}));  // 0x10 - 0x01, low byte
  sample_delta_decode(b.data(), 5);
  EXPECT_EQ(b, (Bytes{0x01, 0x02, 0x03, 0x04, 0x10, 0xEE}));
}

// Samples are little-endian and interleaved ch0, ch1, ch0, ch1. ch0 goes from 0x0010 to 0x0015,
// giving 5. ch1 goes from 0x0100 to 0x0101, giving 1. The first sample of each channel is taken
// against zero.
TEST_F(SampleDelta, ChannelsFollowEachOtherSampleBySample) {
  set_samples(2, 2);
  Bytes b = {0x10, 0x00, 0x00, 0x01, 0x15, 0x00, 0x01, 0x01};
  sample_delta_encode(b.data(), 8);
  EXPECT_EQ(b, (Bytes{0x10, 0x00, 0x00, 0x01, 0x05, 0x00, 0x01, 0x00}));
}

TEST_F(SampleDelta, Width3And4Arithmetic) {
  set_samples(3, 1);
  Bytes b3 = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
  sample_delta_encode(b3.data(), 9);
  // 1, then 0 - 1 = 0xFFFFFF, then 0xFFFFFF - 0 = 0xFFFFFF (mod 2^24).
  EXPECT_EQ(b3, (Bytes{0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  // Four-byte differences wrap modulo 2^32: 0 then 1 gives 1, and 1 then 0 gives 0xFFFFFFFF.
  set_samples(4, 1);
  Bytes up = {0, 0, 0, 0, 1, 0, 0, 0};
  sample_delta_encode(up.data(), 8);
  EXPECT_EQ(up, (Bytes{0, 0, 0, 0, 1, 0, 0, 0}));
  Bytes down = {1, 0, 0, 0, 0, 0, 0, 0};
  sample_delta_encode(down.data(), 8);
  EXPECT_EQ(down, (Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SampleDelta, EveryCallStartsFromZero) {
  set_samples(2, 3);
  Bytes a = random_bytes(99, 6), b = random_bytes(77, 7);
  Bytes a_alone = a, b_alone = b;
  sample_delta_encode(a_alone.data(), 99);
  sample_delta_encode(b_alone.data(), 77);
  Bytes b_fresh = b;
  // Encoding b right after a gives the same bytes as encoding it alone, so no predictor state
  // carries from one call to the next.
  sample_delta_encode(b_fresh.data(), 77);
  EXPECT_EQ(b_alone, b_fresh);
  // Decoding b after having decoded a gives b back, whatever a left in the state.
  sample_delta_decode(a_alone.data(), 99);
  sample_delta_decode(b_alone.data(), 77);
  EXPECT_EQ(a_alone, a);
  EXPECT_EQ(b_alone, b);
}

TEST_F(SampleDelta, WidthsOutside1To4LeaveBytesUnchanged) {
  for (uint8_t width : {0, 5, 8}) {
    set_samples(width, 2);
    Bytes b = random_bytes(64, width), in = b;
    sample_delta_encode(b.data(), 64);
    EXPECT_EQ(b, in);
    sample_delta_decode(b.data(), 64);
    EXPECT_EQ(b, in);
  }
}

TEST_F(SampleDelta, RoundTripsOnManyLengthsWidthsAndChannels) {
  for (uint8_t width = 1; width <= 4; width++) {
    for (uint8_t channels : {1, 2, 3, 6, 8, 32}) {
      for (uint32_t len : {1u, 2u, 3u, 5u, 17u, 128u, 1001u, 65539u}) {
        set_samples(width, channels);
        // The buffer has one byte beyond len, which must come through both calls unchanged.
        Bytes b = random_bytes(len + 1, len + width * 7 + channels), in = b;
        sample_delta_encode(b.data(), len);
        EXPECT_EQ(b[len], in[len]);
        sample_delta_decode(b.data(), len);
        ASSERT_EQ(b, in) << int(width) << " " << int(channels) << " " << len;
      }
    }
  }
}

// Reads the bytes as little-endian 16-bit values; an odd last byte is dropped.
std::vector<uint16_t> values_of(const Bytes& b) {
  std::vector<uint16_t> v(b.size() / 2);
  for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8));
  return v;
}

Bytes bytes_of(const std::vector<uint16_t>& v) {
  Bytes b;
  for (uint16_t x : v) {
    b.push_back(static_cast<uint8_t>(x));
    b.push_back(static_cast<uint8_t>(x >> 8));
  }
  return b;
}

// One stereo frame of two 16-bit values; the recorrelate call must restore the left and right
// samples exactly.
TEST(ChannelDecorrelate, StereoFrame) {
  Bytes b = bytes_of({100, 90});
  channel_decorrelate16(b.data(), 2, 2);
  // d0 = R - L = -10, d1 = R - (d0 >> 1) = 90 - (-5) = 95.
  EXPECT_EQ(values_of(b), (std::vector<uint16_t>{0xFFF6, 95}));
  channel_recorrelate16(b.data(), 2, 2);
  EXPECT_EQ(values_of(b), (std::vector<uint16_t>{100, 90}));
}

TEST(ChannelDecorrelate, HalvingRoundsTowardMinusInfinity) {
  struct Case {
    uint16_t left, right, d1;
  };
  // d0 = right - left; d1 = right - floor(d0 / 2).
  const Case cases[] = {
      {1, 0, 1},          // d0 = -1 contributes -1, not 0x7FFF
      {2, 0, 1},          // d0 = -2 contributes -1
      {3, 0, 2},          // d0 = -3 contributes -2
      {0, 3, 2},          // d0 = 3 contributes 1
      {0, 0x8000, 0xC000} // d0 = 0x8000 is -32768 and contributes -16384
  };
  // Each case must also round-trip, including the sign of 0x8000 when halved.
  for (const Case& c : cases) {
    Bytes b = bytes_of({c.left, c.right});
    channel_decorrelate16(b.data(), 2, 2);
    EXPECT_EQ(values_of(b)[1], c.d1) << c.left << " " << c.right;
    channel_recorrelate16(b.data(), 2, 2);
    EXPECT_EQ(values_of(b), (std::vector<uint16_t>{c.left, c.right}));
  }
}

// Seven values with three channels make two whole frames, and the seventh value, 777, is left
// alone. Frame 2 is 1, 2, 4: 2-1=1, 4-2=2, 4-(2>>1)=3. With one channel nothing changes.
TEST(ChannelDecorrelate, ThreeChannelsTransformWholeFramesOnly) {
  std::vector<uint16_t> in = {10, 20, 25, 1, 2, 4, 777};
  Bytes b = bytes_of(in);
  channel_decorrelate16(b.data(), 7, 3);
  // Frame 1: 20 - 10 = 10, 25 - 20 = 5, 25 - (5 >> 1) = 23.
  EXPECT_EQ(values_of(b), (std::vector<uint16_t>{10, 5, 23, 1, 2, 3, 777}));
  channel_recorrelate16(b.data(), 7, 3);
  EXPECT_EQ(values_of(b), in);

  Bytes mono = bytes_of(in), mono_in = mono;
  channel_decorrelate16(mono.data(), 7, 1);
  EXPECT_EQ(mono, mono_in);
}

TEST(ChannelDecorrelate, RoundTripsOnRandomData) {
  for (int32_t n : {2, 3, 4, 6, 8}) {
    // count is the number of 16-bit values and includes 0. The buffer's odd last byte lies past
    // them as a guard.
    for (int32_t count : {0, 1, 2, 7, 64, 1001, 40000}) {
      Bytes b = random_bytes(2 * static_cast<size_t>(count) + 1, count * 13 + n), in = b;
      channel_decorrelate16(b.data(), count, n);
      EXPECT_EQ(b.back(), in.back());
      channel_recorrelate16(b.data(), count, n);
      ASSERT_EQ(b, in) << n << " " << count;
    }
  }
}

}  // namespace
