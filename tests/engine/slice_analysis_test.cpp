#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/slice_analysis.h"
#include "engine/stream_io.h"
#include "support/engine_globals.h"
#include "support/media_fixtures.h"

namespace {

using fixtures::Bytes;

constexpr uint32_t SENTINEL = 0xDEADBEEF;

class SliceTest : public EngineGlobalsTest {
 protected:
  void SetUp() override {
    g_filter_params = FilterParams{};
    g_progress.file_size = 1000000;
    g_progress.file_pos = 200000;  // the rest of the file is 800000 bytes
    set_region(2, 0);
  }
  static void set_region(int32_t type, int32_t remaining) {
    g_analyzer.region_type = type;
    g_analyzer.region_remaining = remaining;
  }
  static int32_t analyze(const Bytes& b) {
    return g_analyzer.analyze_slice(b.data(), static_cast<uint32_t>(b.size()));
  }
  // Marks the delta statistics so that a test can tell whether they were measured.
  static void mark_statistics() {
    for (auto& e : g_analyzer.equal_count) e = SENTINEL;
  }
  static bool statistics_measured() { return g_analyzer.equal_count[0] != SENTINEL; }
};

// 16-bit samples: low byte i * step, high byte 0x90 for the first x samples and 0x91 after.
// With 2048 samples of step 7 this is delta data at distance 2 whose entropy times 100
// truncates to 501 for x = 23 and to 502 for x = 24.
Bytes two_level_samples(uint32_t samples, uint32_t x, uint32_t step, uint32_t low_mask = 0xFF) {
  Bytes b;
  for (uint32_t i = 0; i < samples; i++) {
    b.push_back(static_cast<uint8_t>((i * step) & low_mask));
    b.push_back(i < x ? 0x90 : 0x91);
  }
  return b;
}

// Records of d bytes: field 0 a slow ramp, the other fields faster ramps.
Bytes records(uint32_t d, uint32_t length) {
  Bytes b;
  for (uint32_t i = 0; b.size() < length; i++) {
    for (uint32_t c = 0; c < d && b.size() < length; c++) {
      b.push_back(static_cast<uint8_t>(c == 0 ? i / 4 : i * (c + 1) + 37 * c));
    }
  }
  return b;
}

TEST_F(SliceTest, ShortSlicesTakeTheRegionTypeAndChangeNothing) {
  Bytes random = fixtures::random_bytes(512, 1);
  set_region(5, -100);  // ran out in an earlier slice
  EXPECT_EQ(g_analyzer.analyze_slice(random.data(), 511), 5);
  EXPECT_EQ(g_analyzer.region_type, 5);
  EXPECT_EQ(g_analyzer.region_remaining, -100);
  set_region(6, 1000);
  EXPECT_EQ(g_analyzer.analyze_slice(random.data(), 1), 6);
  EXPECT_EQ(g_analyzer.region_remaining, 1000);

  set_region(5, -100);
  EXPECT_EQ(analyze(random), 2);
  EXPECT_EQ(g_analyzer.region_type, 2);
  EXPECT_EQ(g_analyzer.region_remaining, 0);
}

TEST_F(SliceTest, RegionRunsOutInsideASliceThenScanResumesOneSliceLater) {
  Bytes header_slice = fixtures::random_bytes(SLICE_SIZE, 2);
  Bytes bmp = fixtures::bmp_file(24, 100, 100, Bytes(30000, 1));
  std::copy(bmp.begin(), bmp.begin() + 54, header_slice.begin() + 1000);

  set_region(6, 100);
  EXPECT_EQ(analyze(header_slice), 6);
  EXPECT_EQ(g_analyzer.region_remaining, 100 - static_cast<int32_t>(SLICE_SIZE));
  // The next slice skips the embedded scan and runs the content tests.
  EXPECT_EQ(analyze(header_slice), 2);
  EXPECT_EQ(g_analyzer.region_type, 2);
  EXPECT_EQ(g_analyzer.region_remaining, 0);
  // The one after that scans again and finds the header at offset 1000.
  EXPECT_EQ(analyze(header_slice), 5);
  EXPECT_EQ(g_analyzer.region_type, 5);
  EXPECT_EQ(g_analyzer.region_remaining, 30054 - static_cast<int32_t>(SLICE_SIZE));
  EXPECT_EQ(g_filter_params.image_width, 100u);
  EXPECT_EQ(g_filter_params.channels, 3);

  // An open region is counted down by every slice of 512 bytes or more.
  set_region(4, 1000);
  EXPECT_EQ(g_analyzer.analyze_slice(header_slice.data(), 512), 4);
  EXPECT_EQ(g_analyzer.region_remaining, 488);
  EXPECT_EQ(g_analyzer.analyze_slice(header_slice.data(), 512), 4);
  EXPECT_EQ(g_analyzer.region_remaining, -24);
}

// A slice of noise with a header placed at offset at.
Bytes with_header(const Bytes& header, uint32_t at, uint32_t length = 8192) {
  Bytes b = fixtures::random_bytes(length, 3);
  std::copy(header.begin(), header.end(), b.begin() + at);
  return b;
}

TEST_F(SliceTest, EmbeddedBmpSizeTests) {
  // 24 bits: a size equal to the rest of the file is accepted.
  Bytes bmp24 = fixtures::bmp_file(24, 64, 64, Bytes(10, 0));
  fixtures::put_u32(bmp24, 2, 800000);
  EXPECT_EQ(analyze(with_header(Bytes(bmp24.begin(), bmp24.begin() + 54), 10)), 5);
  EXPECT_EQ(g_analyzer.region_remaining, 800000 - 8192);
  fixtures::put_u32(bmp24, 2, 800001);
  set_region(2, 0);
  EXPECT_EQ(analyze(with_header(Bytes(bmp24.begin(), bmp24.begin() + 54), 10)), 2);

  // 8 bits: the same size is refused; one byte less is accepted.
  Bytes bmp8 = fixtures::bmp_file(8, 64, 64, Bytes(10, 0));
  bmp8.resize(64);
  fixtures::put_u32(bmp8, 2, 800000);
  set_region(2, 0);
  EXPECT_EQ(analyze(with_header(bmp8, 10)), 2);
  fixtures::put_u32(bmp8, 2, 799999);
  set_region(2, 0);
  EXPECT_EQ(analyze(with_header(bmp8, 10)), 5);
  EXPECT_EQ(g_filter_params.channels, 1);
  EXPECT_EQ(g_analyzer.region_remaining, 799999 - 8192);

  // A size smaller than the slice leaves a negative count: the next slice has no region.
  fixtures::put_u32(bmp8, 2, 5000);
  set_region(2, 0);
  EXPECT_EQ(analyze(with_header(bmp8, 10)), 5);
  EXPECT_EQ(g_analyzer.region_remaining, 5000 - 8192);
}

TEST_F(SliceTest, EmbeddedScanStops64BytesBeforeTheEnd) {
  Bytes bmp24 = fixtures::bmp_file(24, 64, 64, Bytes(100, 0));
  bmp24.resize(64);
  EXPECT_EQ(analyze(with_header(bmp24, 8192 - 65)), 5);
  set_region(2, 0);
  EXPECT_EQ(analyze(with_header(bmp24, 8192 - 64)), 2);
}

TEST_F(SliceTest, EmbeddedWaveComparesWithTheWholeFile) {
  Bytes wav = fixtures::wav_file(16, 2, Bytes());
  fixtures::put_u32(wav, 4, 1000000 - 44);
  EXPECT_EQ(analyze(with_header(wav, 100)), 4);
  EXPECT_EQ(g_analyzer.region_type, 4);
  EXPECT_EQ(g_analyzer.region_remaining, 1000000 - 44 - 8192);

  // One more byte is refused, though detection on a first chunk would take it; the values
  // stay written all the same.
  fixtures::put_u32(wav, 4, 1000000 - 43);
  Bytes mono8 = fixtures::wav_file(8, 1, Bytes());
  fixtures::put_u32(mono8, 4, 1000000 - 43);
  Bytes slice = with_header(wav, 100);
  std::copy(mono8.begin(), mono8.end(), slice.begin() + 3000);
  set_region(2, 0);
  g_filter_params = FilterParams{};
  EXPECT_EQ(analyze(slice), 2);
  EXPECT_EQ(g_filter_params.sample_bytes, 1);  // the last candidate's values
  EXPECT_EQ(g_filter_params.channels, 1);
}

TEST_F(SliceTest, EmbeddedPnm) {
  // P5: width x height below the rest of the file; P6: 3 x width x height up to it.
  Bytes p5 = fixtures::pnm_file('5', 1000, 799, Bytes());
  EXPECT_EQ(analyze(with_header(p5, 50)), 5);
  EXPECT_EQ(g_analyzer.region_remaining, 799000 - 8192);
  EXPECT_EQ(g_filter_params.channels, 1);
  EXPECT_EQ(g_filter_params.image_width, 1000u);
  EXPECT_EQ(g_filter_params.image_height, 799u);
  set_region(2, 0);
  EXPECT_EQ(analyze(with_header(fixtures::pnm_file('5', 1000, 800, Bytes()), 50)), 2);

  set_region(2, 0);
  Bytes p6 = fixtures::pnm_file('6', 1000, 266, Bytes());
  EXPECT_EQ(analyze(with_header(p6, 50)), 5);
  EXPECT_EQ(g_filter_params.channels, 3);
  EXPECT_EQ(g_analyzer.region_remaining, 798000 - 8192);
  set_region(2, 0);
  EXPECT_EQ(analyze(with_header(fixtures::pnm_file('6', 1000, 267, Bytes()), 50)), 2);

  // A candidate whose numbers fail does not hide the numbers of a later one.
  set_region(2, 0);
  Bytes two = with_header(fixtures::pnm_file('5', 99999, 20, Bytes()), 50);
  Bytes second = fixtures::pnm_file('5', 300, 200, Bytes());
  std::copy(second.begin(), second.end(), two.begin() + 400);
  EXPECT_EQ(analyze(two), 5);
  EXPECT_EQ(g_filter_params.image_width, 300u);
  EXPECT_EQ(g_filter_params.image_height, 200u);

  // In a slice the byte after "P5" must be a newline.
  set_region(2, 0);
  Bytes spaced = p5;
  spaced[2] = ' ';
  EXPECT_EQ(analyze(with_header(spaced, 50)), 2);
}

TEST_F(SliceTest, ManyPnmSignaturesStillScanLinearly) {
  // Every third byte starts a candidate; none has a size that fits. This must not take
  // quadratic time over the slice.
  Bytes b;
  while (b.size() < SLICE_SIZE) {
    b.push_back('P');
    b.push_back('5');
    b.push_back('\n');
  }
  b.resize(SLICE_SIZE);
  const std::string tail = "\n9999 9999";
  std::memcpy(b.data() + SLICE_SIZE - 33, tail.data(), tail.size());
  EXPECT_EQ(analyze(b), 2);
  EXPECT_EQ(g_filter_params.image_width, 9999u);
  EXPECT_EQ(g_filter_params.image_height, 9999u);
}

TEST_F(SliceTest, MachineCodeAndTextReturnBeforeTheDeltaTest) {
  // Base: 16-bit samples without any of the bytes 0x8B, 0xE8, 0xE9.
  auto code_like = [](uint32_t mov, uint32_t calls) {
    Bytes b = two_level_samples(2048, 0, 3, 0x7F);
    uint32_t i = 0;
    for (uint32_t n = 0; n < mov; n++, i += 2) b[i] = 0x8B;
    for (uint32_t n = 0; n < calls; n++, i += 2) b[i] = n % 2 ? 0xE8 : 0xE9;
    return b;
  };
  struct Case {
    uint32_t mov, calls;
    bool code;
  };
  // Thresholds for 4096 bytes: more than 16 of 0x8B and more than 64 of the three together.
  const Case cases[] = {{17, 48, true}, {16, 49, false}, {17, 47, false}, {41, 41, true}};
  for (const Case& c : cases) {
    mark_statistics();
    set_region(2, 0);
    EXPECT_EQ(analyze(code_like(c.mov, c.calls)), 2);
    EXPECT_EQ(statistics_measured(), !c.code) << c.mov << " " << c.calls;
  }

  // Text: more than a quarter of the bytes from the 62 text values.
  for (uint32_t letters : {1024u, 1025u}) {
    Bytes b(4096, 0x90);
    for (uint32_t i = 0; i < letters; i++) b[i * 3 % 4096] = "Az _\\\"()/<=>"[i % 12];
    mark_statistics();
    set_region(2, 0);
    EXPECT_EQ(analyze(b), 2);
    EXPECT_EQ(statistics_measured(), letters == 1024) << letters;
  }
  std::string prose;
  while (prose.size() < 8192) prose += "The quick brown fox jumps over the lazy dog, again. ";
  mark_statistics();
  EXPECT_EQ(analyze(Bytes(prose.begin(), prose.end())), 2);
  EXPECT_FALSE(statistics_measured());
}

TEST_F(SliceTest, DeltaTypesAndTheEntropyThreshold) {
  // Entropy times 100 truncating to 501 gives generic, 502 the delta type of distance 2.
  EXPECT_EQ(analyze(two_level_samples(2048, 23, 7)), 2);
  EXPECT_EQ(g_analyzer.measure_delta_strides(two_level_samples(2048, 23, 7).data(), 4096), 1);
  set_region(2, 0);
  EXPECT_EQ(analyze(two_level_samples(2048, 24, 7)), 65);
  EXPECT_EQ(g_analyzer.region_type, 2);
  EXPECT_EQ(g_analyzer.region_remaining, 0);

  // Slowly rising 16-bit samples over a whole slice.
  Bytes rising;
  for (uint32_t i = 0; rising.size() < SLICE_SIZE; i++) {
    uint32_t v = i * 3;
    rising.push_back(static_cast<uint8_t>(v));
    rising.push_back(static_cast<uint8_t>(v >> 8));
  }
  set_region(2, 0);
  EXPECT_EQ(analyze(rising), 65);

  // All bytes equal: every sum of differences is 0, so no distance stands out.
  set_region(2, 0);
  EXPECT_EQ(analyze(Bytes(4096, 7)), 2);
  for (int j = 0; j < NUM_DELTA_DISTANCES; j++) {
    EXPECT_EQ(g_analyzer.diff_sum[j], 0u);
    EXPECT_EQ(g_analyzer.equal_count[j], 4096u - 16);
  }
}

TEST_F(SliceTest, MeasureDeltaStridesPicksTheDistance) {
  Bytes ramp;
  for (uint32_t q = 0; q < 4096; q++) ramp.push_back(static_cast<uint8_t>(q * 3 / 4));
  EXPECT_EQ(g_analyzer.measure_delta_strides(ramp.data(), 4096), 0);
  EXPECT_EQ(g_analyzer.measure_delta_strides(records(2, 4096).data(), 4096), 1);
  EXPECT_EQ(g_analyzer.measure_delta_strides(records(3, 4096).data(), 4096), 2);
  EXPECT_EQ(g_analyzer.measure_delta_strides(records(4, 4096).data(), 4096), 3);
  EXPECT_EQ(g_analyzer.measure_delta_strides(records(8, 4096).data(), 4096), 4);
  EXPECT_EQ(g_analyzer.measure_delta_strides(fixtures::random_bytes(4096, 9).data(), 4096), -1);

  // Only the first length - 16 positions start a pair.
  Bytes b(17, 0);
  b[16] = 9;
  g_analyzer.measure_delta_strides(b.data(), 17);
  EXPECT_EQ(g_analyzer.equal_count[0], 1u);
  EXPECT_EQ(g_analyzer.diff_sum[0], 0u);
  EXPECT_EQ(g_analyzer.diff_sum[4], 0u);

  // Half the bytes equal to their neighbour: condition 3 fails though distance 1 is best.
  Bytes pairs;
  for (uint32_t q = 0; q < 4096; q++) pairs.push_back(static_cast<uint8_t>(q / 2));
  EXPECT_EQ(g_analyzer.measure_delta_strides(pairs.data(), 4096), -1);
}

}  // namespace
