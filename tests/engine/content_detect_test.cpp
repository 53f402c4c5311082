#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/content_detect.h"
#include "engine/stream_io.h"
#include "support/engine_globals.h"
#include "support/media_fixtures.h"

namespace {

using fixtures::Bytes;

// Runs the archiver's first-chunk classification on a file's first bytes, with the region
// deliberately dirty beforehand.
struct Detected {
  int32_t type;
  int32_t region_type;
  int32_t region_remaining;
};

Detected detect(Bytes head, int64_t file_size = -1) {
  if (head.size() < 4096) head.resize(4096, 0);  // detection sees the start of a chunk
  g_progress.file_size = file_size >= 0 ? file_size : static_cast<int64_t>(head.size());
  g_progress.file_pos = 0;
  g_analyzer.region_type = 99;
  g_analyzer.region_remaining = 12345;
  int32_t t = g_analyzer.detect_file_type_checked(head.data(), static_cast<uint32_t>(head.size()));
  return {t, g_analyzer.region_type, g_analyzer.region_remaining};
}

Bytes starting_with(const std::string& text, size_t size = 256) {
  Bytes b(text.begin(), text.end());
  b.resize(size, 0);
  return b;
}

class DetectTest : public EngineGlobalsTest {
 protected:
  void SetUp() override { g_filter_params = FilterParams{}; }
};

TEST_F(DetectTest, ShortFirstChunkIsGenericWithoutLooking) {
  Bytes jpeg = starting_with("\xFF\xD8\xFF\xE0", 128);
  g_progress.file_size = 5000;
  g_analyzer.region_type = 6;
  g_analyzer.region_remaining = 77;
  EXPECT_EQ(g_analyzer.detect_file_type_checked(jpeg.data(), 127), 2);
  EXPECT_EQ(g_analyzer.region_type, 2);
  EXPECT_EQ(g_analyzer.region_remaining, 0);
  EXPECT_EQ(g_analyzer.detect_file_type_checked(jpeg.data(), 128), 6);
  EXPECT_EQ(g_analyzer.region_type, 6);
  EXPECT_EQ(g_analyzer.region_remaining, 5000);
}

TEST_F(DetectTest, SignaturesAndTheirRegions) {
  struct Case {
    const char* name;
    std::string head;
    int32_t type, region_type, region_remaining;  // region after detection of a 9000-byte file
  };
  const Case cases[] = {
      {"executable", std::string("MZ\x90\x00\x03", 5), 1, 2, 0},
      {"executable, wrong byte 4", std::string("MZ\x90\x00\x04", 5), 2, 2, 0},
      {"compound document", "\xD0\xCF\x11\xE0", 8, 2, 0},
      {"little-endian TIFF", std::string("II*\0", 4), 2, 2, 9000},
      {"big-endian TIFF", std::string("MM\0*", 4), 2, 2, 0},
      {"ID3", "ID3\x03", 3, 3, 9000},
      {"ASF", "0&\xB2u", 3, 3, 9000},
      {"GIF", "GIF89a", 3, 3, 9000},
      {"ISO brand isom", std::string("\0\0\0\x18" "ftypisom", 12), 3, 3, 9000},
      {"ISO brand 3gp5", std::string("\0\0\0\x18" "ftyp3gp5", 12), 3, 3, 9000},
      {"ISO brand MSNV", std::string("\0\0\0\x18" "ftypMSNV", 12), 3, 3, 9000},
      {"JPEG E0", "\xFF\xD8\xFF\xE0", 6, 6, 9000},
      {"JPEG E1", "\xFF\xD8\xFF\xE1", 6, 6, 9000},
      {"JPEG DB", "\xFF\xD8\xFF\xDB", 2, 2, 0},
      {"Ogg", "OggS", 6, 6, 9000},
      {"PNG", "\x89PNG\x0D\x0A", 6, 6, 9000},
      {"PNG without CR", "\x89PNG\x0A", 2, 2, 0},
      {"FLAC", "fLaC", 6, 6, 9000},
      {"RIFF of another kind", "RIFF\x10\0\0\0AVI LIST", 2, 2, 0},
      {"nothing", "hello, world", 2, 2, 0},
  };
  for (const Case& c : cases) {
    Detected d = detect(starting_with(c.head), 9000);
    EXPECT_EQ(d.type, c.type) << c.name;
    EXPECT_EQ(d.region_type, c.region_type) << c.name;
    EXPECT_EQ(d.region_remaining, c.region_remaining) << c.name;
  }
}

TEST_F(DetectTest, WaveHeaders) {
  Bytes data(1000, 0);
  Bytes wav = fixtures::wav_file(16, 2, data);
  Detected d = detect(wav, static_cast<int64_t>(wav.size()));
  EXPECT_EQ(d.type, 4);
  EXPECT_EQ(d.region_type, 4);
  EXPECT_EQ(d.region_remaining, 1036);
  EXPECT_EQ(g_filter_params.sample_bytes, 2);
  EXPECT_EQ(g_filter_params.channels, 2);

  // RIFF size + 44 may reach nine eighths of the file size, not more.
  fixtures::put_u32(wav, 4, 9 * 1000 / 8 - 44);
  EXPECT_EQ(detect(wav, 1000).type, 4);
  fixtures::put_u32(wav, 4, 9 * 1000 / 8 - 43);
  g_filter_params = FilterParams{};
  d = detect(wav, 1000);
  EXPECT_EQ(d.type, 2);
  EXPECT_EQ(d.region_type, 2);
  EXPECT_EQ(d.region_remaining, 0);
  // The rejected header's values stay behind.
  EXPECT_EQ(g_filter_params.sample_bytes, 2);
  EXPECT_EQ(g_filter_params.channels, 2);

  // A huge RIFF size is compared exactly, without wrapping.
  fixtures::put_u32(wav, 4, 0xFFFFFFF0u);
  EXPECT_EQ(detect(wav, 1000).type, 2);

  struct Fields {
    uint16_t bits, channels;
    int32_t type;
    uint8_t sample_bytes, stored_channels;
  };
  const Fields fields[] = {
      {24, 2, 4, 1, 6}, {24, 3, 2, 1, 9}, {16, 9, 2, 2, 9}, {8, 8, 4, 1, 8},
      {32, 1, 4, 4, 1}, {40, 1, 2, 5, 1}, {16, 0, 2, 2, 0}, {16, 258, 4, 2, 2},
  };
  for (const Fields& f : fields) {
    Bytes w = fixtures::wav_file(f.bits, f.channels, data);
    EXPECT_EQ(detect(w).type, f.type) << f.bits << " " << f.channels;
    EXPECT_EQ(g_filter_params.sample_bytes, f.sample_bytes) << f.bits << " " << f.channels;
    EXPECT_EQ(g_filter_params.channels, f.stored_channels) << f.bits << " " << f.channels;
  }
}

TEST_F(DetectTest, BmpHeaders) {
  Bytes bmp24 = fixtures::bmp_file(24, 40, 20, Bytes(40 * 20 * 3, 7));
  Detected d = detect(bmp24, 100000);
  EXPECT_EQ(d.type, 5);
  EXPECT_EQ(d.region_type, 5);
  EXPECT_EQ(d.region_remaining, static_cast<int32_t>(54 + 2400));
  EXPECT_EQ(g_filter_params.image_width, 40u);
  EXPECT_EQ(g_filter_params.channels, 3);
  EXPECT_EQ(g_filter_params.sample_bytes, 1);

  Bytes bmp8 = fixtures::bmp_file(8, 64, 16, Bytes(64 * 16, 7));
  d = detect(bmp8);
  EXPECT_EQ(d.type, 5);
  EXPECT_EQ(d.region_remaining, static_cast<int32_t>(54 + 1024 + 1024));
  EXPECT_EQ(g_filter_params.channels, 1);
  EXPECT_EQ(g_filter_params.image_width, 64u);

  // 15 pixels wide: the 24-bit test fails, and the 8-bit test rejects a bit count of 24.
  g_filter_params = FilterParams{};
  d = detect(fixtures::bmp_file(24, 15, 20, Bytes(15 * 20 * 3, 7)));
  EXPECT_EQ(d.type, 2);
  EXPECT_EQ(d.region_remaining, 0);
  EXPECT_EQ(g_filter_params.image_width, 0u);
  EXPECT_EQ(detect(fixtures::bmp_file(24, 40, 65536, Bytes(10, 0))).type, 2);
  EXPECT_EQ(detect(fixtures::bmp_file(24, 65535, 16, Bytes(10, 0))).type, 5);
  EXPECT_EQ(detect(fixtures::bmp_file(8, 16, 15, Bytes(10, 0))).type, 2);

  // The brand test comes first in the tail: an 8-bit BMP whose bytes 8 to 11 read "mp42".
  Bytes branded = bmp8;
  std::memcpy(branded.data() + 8, "mp42", 4);
  d = detect(branded, 7777);
  EXPECT_EQ(d.type, 3);
  EXPECT_EQ(d.region_type, 3);
  EXPECT_EQ(d.region_remaining, 7777);
  // The 24-bit test comes before the brands.
  branded = bmp24;
  std::memcpy(branded.data() + 8, "mp42", 4);
  EXPECT_EQ(detect(branded).type, 5);
}

TEST_F(DetectTest, PnmHeaders) {
  Bytes p6 = fixtures::pnm_file('6', 32, 20, Bytes(32 * 20 * 3, 1));
  Detected d = detect(p6, static_cast<int64_t>(p6.size()));
  EXPECT_EQ(d.type, 5);
  EXPECT_EQ(d.region_type, 5);
  EXPECT_EQ(d.region_remaining, static_cast<int32_t>(p6.size()));
  EXPECT_EQ(g_filter_params.image_width, 32u);
  EXPECT_EQ(g_filter_params.image_height, 20u);
  EXPECT_EQ(g_filter_params.channels, 3);

  // P6: 3 x width x height may equal the file size, not exceed it.
  EXPECT_EQ(detect(p6, 32 * 20 * 3).type, 5);
  EXPECT_EQ(detect(p6, 32 * 20 * 3 - 1).type, 2);
  // P5: width x height may equal it too (detection), and needs no newline after "P5".
  Bytes p5 = fixtures::pnm_file('5', 32, 20, Bytes(640, 1));
  EXPECT_EQ(detect(p5, 640).type, 5);
  EXPECT_EQ(g_filter_params.channels, 1);
  EXPECT_EQ(detect(p5, 639).type, 2);
  Bytes p5_space = starting_with("P5 32 20\n255\n", 700);
  EXPECT_EQ(detect(p5_space, 700).type, 5);
  Bytes p6_space = starting_with("P6 32 20\n255\n", 3000);
  EXPECT_EQ(detect(p6_space, 3000).type, 2);

  // A comment with the digits 1 and 0 side by side is taken for the size: width 10, and the
  // next number as the height.
  Bytes commented = fixtures::pnm_file('6', 0, 0, Bytes(3000, 1), "#v10\n32 20\n255\n");
  d = detect(commented, 100000);
  EXPECT_EQ(d.type, 2);
  EXPECT_EQ(g_filter_params.image_width, 10u);
  EXPECT_EQ(g_filter_params.image_height, 32u);

  // 65535 x 65535 passes the range test, so only the size test decides.
  Bytes big = starting_with("P6\n65535 65535\n255\n", 200);
  const int64_t needed = 3LL * 65535 * 65535;
  EXPECT_EQ(detect(big, needed - 1).type, 2);
  d = detect(big, needed);
  EXPECT_EQ(d.type, 5);
  EXPECT_EQ(d.region_remaining, static_cast<int32_t>(static_cast<uint32_t>(needed)));
  EXPECT_EQ(detect(starting_with("P6\n65536 16\n255\n"), needed).type, 2);
  // A chunk without any digit pair is read from 32 bytes before its end; a negative width
  // read there fails the range test as a 32-bit unsigned value.
  Bytes negative = starting_with("P6\n", 4096);
  const std::string tail = "-5 7";
  std::memcpy(negative.data() + 4096 - 32, tail.data(), tail.size());
  EXPECT_EQ(detect(negative, needed).type, 2);
  EXPECT_EQ(g_filter_params.image_width, 0xFFFFFFFBu);
  EXPECT_EQ(g_filter_params.image_height, 7u);
}

TEST_F(DetectTest, TgaHeaders) {
  Bytes tga32 = fixtures::tga_file(32, 20, 10, Bytes(800, 3));
  Detected d = detect(tga32, 5000);
  EXPECT_EQ(d.type, 5);
  EXPECT_EQ(d.region_remaining, 5000);
  EXPECT_EQ(g_filter_params.channels, 3);
  EXPECT_EQ(g_filter_params.image_width, 20u);
  Bytes rle = fixtures::tga_file(24, 16, 10, Bytes(800, 3));
  rle[2] = 10;
  EXPECT_EQ(detect(rle).type, 5);
  EXPECT_EQ(detect(fixtures::tga_file(24, 15, 10, Bytes(800, 3))).type, 2);
  EXPECT_EQ(detect(fixtures::tga_file(16, 20, 10, Bytes(800, 3))).type, 2);
  Bytes mapped = tga32;
  mapped[2] = 1;
  EXPECT_EQ(detect(mapped).type, 2);
}

TEST_F(DetectTest, RegionHoldsTheLow32BitsOfTheFileSize) {
  Bytes jpeg = starting_with("\xFF\xD8\xFF\xE0");
  EXPECT_EQ(detect(jpeg, 5LL << 30).region_remaining, 1 << 30);
  Detected d = detect(jpeg, 3LL << 30);
  EXPECT_EQ(d.region_type, 6);
  EXPECT_EQ(d.region_remaining, -(1 << 30));
}

TEST_F(DetectTest, ParsePnmSizeReadsLikeScanf) {
  struct Case {
    std::string text;
    bool ok;
    uint32_t width, height;
  };
  const Case cases[] = {
      {"P6\n640 480\n255\n", true, 640, 480},
      {"P5  \t+12\n\n -7 x", true, 12, static_cast<uint32_t>(-7)},
      {"P5\n4294967306 3\n", true, 10, 3},  // 2^32 + 10 is taken modulo 2^32
      {"P5\n640\n", false, 640, 0},          // the width is kept when the height is missing
      {"P5\n640 -\n", false, 640, 0},
      {"P5\nx 480", false, 0, 0},
  };
  for (const Case& c : cases) {
    g_filter_params = FilterParams{};
    uint64_t product = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(c.text.data());
    EXPECT_EQ(g_analyzer.parse_pnm_size(p, static_cast<uint32_t>(c.text.size()), product), c.ok)
        << c.text;
    EXPECT_EQ(g_filter_params.image_width, c.width) << c.text;
    EXPECT_EQ(g_filter_params.image_height, c.height) << c.text;
    if (c.ok) {
      EXPECT_EQ(product, uint64_t{c.width} * c.height) << c.text;
    }
  }

  // From 35 bytes on the numbers start at the first digit pair from offset 2 up to
  // count - 33; failing one, at count - 32.
  std::string text = "P5\n7 5 pad" + std::string(40, ' ') + "33 44";
  uint64_t product = 0;
  ASSERT_TRUE(g_analyzer.parse_pnm_size(reinterpret_cast<const uint8_t*>(text.data()),
                                        static_cast<uint32_t>(text.size()), product));
  EXPECT_EQ(g_filter_params.image_width, 33u);
  EXPECT_EQ(g_filter_params.image_height, 44u);
  // The last offset searched is count - 33: a pair there is where reading starts.
  std::string edge = "P5\n    98 76" + std::string(28, ' ');  // 40 bytes, pair at 7
  ASSERT_TRUE(g_analyzer.parse_pnm_size(reinterpret_cast<const uint8_t*>(edge.data()),
                                        static_cast<uint32_t>(edge.size()), product));
  EXPECT_EQ(g_filter_params.image_width, 98u);
  EXPECT_EQ(g_filter_params.image_height, 76u);
  // Up to 34 bytes reading starts at offset 2, digit pair or not.
  std::string short_text = "P5 1 2 #" + std::string(20, ' ') + "33 44 ";  // 34 bytes
  ASSERT_TRUE(g_analyzer.parse_pnm_size(reinterpret_cast<const uint8_t*>(short_text.data()),
                                        static_cast<uint32_t>(short_text.size()), product));
  EXPECT_EQ(g_filter_params.image_width, 1u);
  EXPECT_EQ(g_filter_params.image_height, 2u);
}

}  // namespace
