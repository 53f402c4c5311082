// compress_segment and decompress_segment: the tag chosen for each content type and filter
// parameters, the window holding filtered bytes, and the damaged block headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/block_format.h"
#include "engine/engine_state.h"
#include "engine/filters.h"
#include "engine/segment_coding.h"
#include "engine/stream_io.h"
#include "support/engine_globals.h"
#include "support/media_fixtures.h"
#include "support/stream_util.h"

namespace {

using fixtures::Bytes;

struct Coded {
  Bytes archive;
  Bytes window;  // the window bytes the segment went to
  // Offset of the first part in the archive, behind its varint length.
  size_t part1() const {
    size_t i = 0;
    while (archive[i] & 0x80) i++;
    return i + 1;
  }
};

// Compresses one segment at window position window_pos after a reset.
Coded code_segment(const Bytes& segment, int32_t type, uint32_t window_pos = 0) {
  FILE* out = tmpfile();
  g_io.out_file = out;
  g_settings.window_size = WINDOW_SIZE_MIN;
  engine_setup(WINDOW_SIZE_MIN, ENGINE_COMPRESS);
  engine_reset_models();
  reset_output_counters();
  g_window.pos = window_pos;
  std::memcpy(g_buffers.chunk_buf, segment.data(), segment.size());
  std::memset(g_buffers.chunk_buf + segment.size(), 0, CHUNK_SPARE);
  const auto n = static_cast<uint32_t>(segment.size());
  compress_segment(g_buffers.chunk_buf, n, type);
  EXPECT_EQ(g_window.pos, window_pos + n);
  Coded c;
  c.window.assign(g_window.data + window_pos, g_window.data + window_pos + n);
  c.archive = contents_and_close(out);
  g_io.out_file = nullptr;
  return c;
}

// Reads the archive's one block and decodes it at window_pos after a reset.
ReadResult decode_block(const Bytes& archive, Bytes& restored, uint32_t window_pos = 0) {
  FILE* in = stream_of(archive);
  g_io.in_file = in;
  g_settings.window_size = WINDOW_SIZE_MIN;
  engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
  engine_reset_models();
  g_window.pos = window_pos;
  ReadResult r = read_block_parts(remaining(in));
  uint32_t length = 0;
  const uint8_t* bytes = nullptr;
  if (r == ReadResult::OK) r = decompress_segment(g_window.data, length, bytes);
  if (r == ReadResult::OK) {
    EXPECT_EQ(g_window.pos, window_pos);
    restored.assign(bytes, bytes + length);
  }
  fclose(in);
  g_io.in_file = nullptr;
  return r;
}

void set_params(uint8_t sample_bytes, uint8_t channels, uint32_t width) {
  g_filter_params.sample_bytes = sample_bytes;
  g_filter_params.channels = channels;
  g_filter_params.image_width = width;
}

class SegmentCoding : public EngineGlobalsTest {};

TEST_F(SegmentCoding, TagByContentTypeAndParameters) {
  struct Case {
    const char* name;
    int32_t type;
    uint8_t sample_bytes, channels;
    uint32_t width;
    Bytes header;  // tag and parameter bytes expected at the start of the first part
  };
  const Case cases[] = {
      {"audio 16-bit stereo", 4, 2, 2, 0, {3, 2, 2}},
      {"audio 3-byte mono", 4, 3, 1, 0, {3, 3, 1}},
      {"audio 9 channels", 4, 2, 9, 0, {0}},
      {"audio width 5", 4, 5, 2, 0, {0}},
      {"delta 1", 64, 1, 0, 0, {1, 1}},
      {"delta 3", 66, 1, 0, 0, {1, 3}},
      {"delta 8", 68, 2, 2, 0, {1, 8}},
      {"image rgb", 5, 1, 3, 100, {2, 1, 3}},
      {"image 32 channels", 5, 1, 32, 65535, {2, 1, 32}},
      {"image 8-byte samples", 5, 8, 1, 100, {2, 8, 1}},
      {"image 33 channels", 5, 1, 33, 100, {0}},
      {"image no channels", 5, 1, 0, 100, {0}},
      {"image width 0", 5, 1, 3, 0, {0}},
      {"image width 65536", 5, 1, 3, 65536, {0}},
      {"image sample width 0", 5, 0, 3, 100, {0}},
      {"executable", 1, 2, 2, 100, {0}},
      {"generic", 2, 2, 2, 100, {0}},
      {"media", 3, 2, 2, 100, {0}},
      {"compressed", 6, 2, 2, 100, {0}},
      {"compound", 8, 2, 2, 100, {0}},
      {"delta 69 is no delta type", 69, 2, 2, 100, {0}},
  };
  const Bytes segment = fixtures::stereo16_samples(1000, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_params(c.sample_bytes, c.channels, c.width);
    Coded coded = code_segment(segment, c.type);
    ASSERT_GT(coded.archive.size(), c.header.size() + 1);
    const size_t p1 = coded.part1();
    EXPECT_EQ(Bytes(coded.archive.begin() + p1, coded.archive.begin() + p1 + c.header.size()),
              c.header);
    // Decoding starts from other parameters: the block's own ones must be used.
    set_params(1, 7, 0);
    Bytes restored;
    ASSERT_EQ(decode_block(coded.archive, restored), ReadResult::OK);
    EXPECT_TRUE(restored == segment);
    if (c.header[0] >= 2) {
      EXPECT_EQ(g_filter_params.sample_bytes, c.header[1]);
      EXPECT_EQ(g_filter_params.channels, c.header[2]);
    }
    // The window keeps the filtered bytes, on both sides.
    EXPECT_EQ(coded.window == segment, c.header[0] == 0 || c.header == Bytes({2, 8, 1}));
    EXPECT_TRUE(Bytes(g_window.data, g_window.data + segment.size()) == coded.window);
  }
}

TEST_F(SegmentCoding, AudioFiltersInOrder) {
  // Tag 3 with (2, 2): sample delta, channel decorrelation over length / 2 values, byte-plane
  // delta with stride 4; the window holds exactly that.
  Bytes segment = fixtures::stereo16_samples(777, 2);
  segment.push_back(0x5A);  // an odd last byte
  set_params(2, 2, 0);
  Coded coded = code_segment(segment, 4, 12345);
  Bytes expected = segment;
  sample_delta_encode(expected.data(), static_cast<uint32_t>(expected.size()));
  channel_decorrelate16(expected.data(), static_cast<int32_t>(expected.size() / 2), 2);
  stride_delta_encode(expected.data(), static_cast<uint32_t>(expected.size()), 4);
  EXPECT_TRUE(coded.window == expected);
  Bytes restored;
  ASSERT_EQ(decode_block(coded.archive, restored, 12345), ReadResult::OK);
  EXPECT_TRUE(restored == segment);

  // (2, 1): no channel transform, but the byte-plane delta with stride 2.
  set_params(2, 1, 0);
  coded = code_segment(segment, 4);
  expected = segment;
  sample_delta_encode(expected.data(), static_cast<uint32_t>(expected.size()));
  stride_delta_encode(expected.data(), static_cast<uint32_t>(expected.size()), 2);
  EXPECT_TRUE(coded.window == expected);
  ASSERT_EQ(decode_block(coded.archive, restored), ReadResult::OK);
  EXPECT_TRUE(restored == segment);
}

TEST_F(SegmentCoding, ShortSegmentsKeepTheirTagButSkipTheByteplaneDelta) {
  for (uint32_t len : {1u, 127u, 128u}) {
    SCOPED_TRACE(len);
    Bytes segment = fixtures::random_bytes(len, len);
    Coded coded = code_segment(segment, 66);
    EXPECT_EQ(coded.archive[coded.part1()], BLOCK_TAG_STRIDE);
    EXPECT_EQ(coded.archive[coded.part1() + 1], 3);
    EXPECT_EQ(coded.window == segment, len < 128);
    Bytes restored;
    ASSERT_EQ(decode_block(coded.archive, restored), ReadResult::OK);
    EXPECT_TRUE(restored == segment);
  }
}

TEST_F(SegmentCoding, DamagedHeaders) {
  set_params(1, 3, 100);
  Coded image = code_segment(fixtures::random_bytes(300, 3), 5);
  const size_t p1 = image.part1();
  ASSERT_EQ(image.archive[p1], BLOCK_TAG_IMAGE);
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"tag 4", 0, 4}, {"tag 7", 0, 7}, {"tag 255", 0, 255},
      {"0 channels", 2, 0}, {"33 channels", 2, 33}, {"255 channels", 2, 255},
  };
  for (const Case& c : cases) {
    Bytes damaged = image.archive;
    damaged[p1 + c.offset] = c.value;
    Bytes restored;
    EXPECT_EQ(decode_block(damaged, restored), ReadResult::DAMAGED) << c.name;
  }
  // 32 channels are fine (the sample delta holds 32).
  Bytes wide = image.archive;
  wide[p1 + 2] = 32;
  Bytes restored;
  EXPECT_EQ(decode_block(wide, restored), ReadResult::OK);

  // A first part too short for the tag, its parameters, the length field and the rANS
  // state: 9 bytes for tag 2, which needs 10.
  Bytes short_block = {9, 2, 1, 3, 0, 0, 0, 0, 0, 0x80, 1, 0, 5, 0, 0, 0, 0, 0};
  EXPECT_EQ(decode_block(short_block, restored), ReadResult::DAMAGED);
}

}  // namespace
