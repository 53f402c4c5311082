// compress_chunk and decompress_segment end to end in memory: files of real kinds are cut
// into chunks as the add command cuts them, compressed into a temporary archive stream, and
// decoded block by block as extraction decodes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/block_format.h"
#include "engine/chunk_coder.h"
#include "engine/content_detect.h"
#include "engine/engine_state.h"
#include "engine/filters.h"
#include "engine/hash_table.h"
#include "engine/segment_coding.h"
#include "engine/slice_analysis.h"
#include "engine/stream_io.h"
#include "support/engine_globals.h"
#include "support/media_fixtures.h"
#include "support/stream_util.h"

namespace {

using fixtures::Bytes;

struct BlockInfo {
  uint8_t tag;
  uint8_t param0, param1;  // the parameter bytes, 0 where the tag has fewer
  uint32_t length;
};

// Compresses one file as the add command does: engine reset, chunk after chunk (never
// across the window's end), the first classified by detection, the later ones by a slice
// analysis of the whole chunk. Returns the archive bytes; initial_types collects what the
// classification handed to compress_chunk.
Bytes compress_file(const Bytes& file, uint32_t window_size = WINDOW_SIZE_MIN,
                    std::vector<int32_t>* initial_types = nullptr, int32_t forced_initial = -1) {
  FILE* out = tmpfile();
  g_io.out_file = out;
  g_settings.window_size = window_size;
  engine_setup(window_size, ENGINE_COMPRESS);
  engine_reset_models();
  reset_output_counters();
  g_progress.file_size = static_cast<int64_t>(file.size());
  bool first = true;
  while (static_cast<uint64_t>(g_progress.file_pos) < file.size()) {
    const uint32_t n = next_chunk_length(file.size() - static_cast<uint64_t>(g_progress.file_pos));
    uint8_t* chunk = g_buffers.chunk_buf;
    std::memcpy(chunk, file.data() + g_progress.file_pos, n);
    int32_t type = first ? g_analyzer.detect_file_type_checked(chunk, n)
                         : g_analyzer.analyze_slice(chunk, n);
    first = false;
    if (initial_types) initial_types->push_back(type);
    compress_chunk(chunk, n, forced_initial >= 0 ? forced_initial : type);
    g_progress.file_pos += n;
  }
  const Bytes archive = contents_and_close(out);
  g_io.out_file = nullptr;
  EXPECT_EQ(g_io.entry_length, archive.size());
  return archive;
}

// Decodes the archive bytes block by block until file_size bytes are restored. Returns the
// restored bytes; blocks receives the layout of every block.
Bytes decompress_file(const Bytes& archive, uint64_t file_size, uint32_t window_size = WINDOW_SIZE_MIN,
                      std::vector<BlockInfo>* blocks = nullptr) {
  FILE* in = stream_of(archive);
  g_io.in_file = in;
  g_settings.window_size = window_size;
  engine_setup(window_size, ENGINE_EXTRACT);
  engine_reset_models();
  Bytes restored;
  while (restored.size() < file_size) {
    if (read_block_parts(remaining(in)) != ReadResult::OK) {
      ADD_FAILURE() << "damaged block after " << restored.size() << " bytes";
      break;
    }
    BlockInfo info{g_buffers.block_area[0], 0, 0, 0};
    if (info.tag >= 1) info.param0 = g_buffers.block_area[1];
    if (info.tag >= 2) info.param1 = g_buffers.block_area[2];
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    if (decompress_segment(g_window.data, length, bytes) != ReadResult::OK) {
      ADD_FAILURE() << "decoding failed after " << restored.size() << " bytes";
      break;
    }
    info.length = length;
    if (blocks) blocks->push_back(info);
    restored.insert(restored.end(), bytes, bytes + length);
    advance_window_pos(length);
  }
  EXPECT_EQ(fgetc(in), EOF) << "bytes left behind the last block";
  fclose(in);
  g_io.in_file = nullptr;
  return restored;
}

class ChunkCoderTest : public EngineGlobalsTest {
 protected:
  void SetUp() override {
    g_filter_params = FilterParams{};
    g_analyzer.analyzer_init();
    g_progress = FileProgress{};
  }

  // Round trip of one file; returns its blocks.
  std::vector<BlockInfo> round_trip(const Bytes& file, uint32_t window_size = WINDOW_SIZE_MIN) {
    Bytes archive = compress_file(file, window_size);
    std::vector<BlockInfo> blocks;
    Bytes restored = decompress_file(archive, file.size(), window_size, &blocks);
    EXPECT_TRUE(restored == file) << "restored bytes differ";
    return blocks;
  }
};

Bytes repeat_to(const Bytes& unit, size_t size) {
  Bytes b;
  while (b.size() < size) b.insert(b.end(), unit.begin(), unit.end());
  b.resize(size);
  return b;
}

// Slowly rising 16-bit samples: delta data at distance 2 (type 65).
Bytes rising16(size_t size, uint32_t step = 3) {
  Bytes b;
  for (uint32_t i = 0; b.size() < size; i++) {
    uint32_t v = i * step;
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  b.resize(size);
  return b;
}

TEST_F(ChunkCoderTest, RunsOfOneTypeBecomeOneBlockEach) {
  // Slices typed 2, 2, 65, 65, 2: three blocks.
  Bytes file = fixtures::random_bytes(2 * SLICE_SIZE, 1);
  Bytes delta = rising16(2 * SLICE_SIZE);
  file.insert(file.end(), delta.begin(), delta.end());
  Bytes tail = fixtures::random_bytes(SLICE_SIZE, 2);
  file.insert(file.end(), tail.begin(), tail.end());

  std::vector<BlockInfo> blocks = round_trip(file);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].tag, BLOCK_TAG_PLAIN);
  EXPECT_EQ(blocks[0].length, 2 * SLICE_SIZE);
  EXPECT_EQ(blocks[1].tag, BLOCK_TAG_STRIDE);
  EXPECT_EQ(blocks[1].param0, 2);
  EXPECT_EQ(blocks[1].length, 2 * SLICE_SIZE);
  EXPECT_EQ(blocks[2].tag, BLOCK_TAG_PLAIN);
  EXPECT_EQ(blocks[2].length, SLICE_SIZE);
}

TEST_F(ChunkCoderTest, TheInitialTypeNeverChangesTheOutput) {
  Bytes file = fixtures::random_bytes(SLICE_SIZE + 5000, 3);
  Bytes as_generic = compress_file(file, WINDOW_SIZE_MIN, nullptr, CONTENT_GENERIC);
  SetUp();
  Bytes as_compressed = compress_file(file, WINDOW_SIZE_MIN, nullptr, CONTENT_COMPRESSED);
  EXPECT_EQ(as_generic, as_compressed);
}

TEST_F(ChunkCoderTest, AShortLastSliceAfterADeltaRunIsABlockOfItsOwn) {
  Bytes file = rising16(SLICE_SIZE);
  Bytes tail = rising16(300);
  file.insert(file.end(), tail.begin(), tail.end());
  std::vector<BlockInfo> blocks = round_trip(file);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].tag, BLOCK_TAG_STRIDE);
  EXPECT_EQ(blocks[0].length, SLICE_SIZE);
  EXPECT_EQ(blocks[1].tag, BLOCK_TAG_PLAIN);  // the content tests left the region at type 2
  EXPECT_EQ(blocks[1].length, 300u);
}

TEST_F(ChunkCoderTest, SmallChunksAreOneSegmentOfTheRegionType) {
  for (size_t size : {size_t{1}, size_t{127}, size_t{511}, size_t{512}}) {
    SetUp();
    std::vector<BlockInfo> blocks = round_trip(fixtures::random_bytes(size, 4));
    ASSERT_EQ(blocks.size(), 1u) << size;
    EXPECT_EQ(blocks[0].tag, BLOCK_TAG_PLAIN) << size;
    EXPECT_EQ(blocks[0].length, size);
  }
}

TEST_F(ChunkCoderTest, ParametersAsTheyStandWhenARunIsHandedOver) {
  // An 8-bit BMP (one channel) whose region ends exactly at a slice boundary, then a slice
  // whose scan finds a WAVE header of 16-bit stereo samples: the image run is handed over
  // after that slice's analysis and takes the WAVE header's parameters.
  const uint32_t width = 256, height = (SLICE_SIZE - 54 - 1024) / 256;
  Bytes bmp = fixtures::bmp_file(8, width, height, fixtures::gradient_pixels(width, height, 1, 5));
  bmp.resize(SLICE_SIZE, 0);
  fixtures::put_u32(bmp, 2, SLICE_SIZE);  // the region covers exactly the first slice
  Bytes wav = fixtures::wav_file(16, 2, fixtures::stereo16_samples((SLICE_SIZE - 44 - 100) / 4, 6));
  Bytes second = fixtures::random_bytes(100, 7);
  second.insert(second.end(), wav.begin(), wav.end());
  Bytes file = bmp;
  file.insert(file.end(), second.begin(), second.end());

  std::vector<BlockInfo> blocks = round_trip(file);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].tag, BLOCK_TAG_IMAGE);
  EXPECT_EQ(blocks[0].param0, 2);
  EXPECT_EQ(blocks[0].param1, 2);
  EXPECT_EQ(blocks[0].length, SLICE_SIZE);
  EXPECT_EQ(blocks[1].tag, BLOCK_TAG_AUDIO);
  EXPECT_EQ(blocks[1].length, second.size());
}

TEST_F(ChunkCoderTest, AudioWithUnusableParametersJoinsAGenericRun) {
  // A region of type 4 whose parameters do not fit the audio filters (0 channels): its
  // slices are typed 2 and join the generic slice after them in one plain block.
  Bytes file = fixtures::random_bytes(3 * SLICE_SIZE, 8);
  g_analyzer.region_type = CONTENT_AUDIO;
  g_filter_params.channels = 0;
  FILE* out = tmpfile();
  g_io.out_file = out;
  g_settings.window_size = WINDOW_SIZE_MIN;
  engine_setup(WINDOW_SIZE_MIN, ENGINE_COMPRESS);
  engine_reset_models();
  reset_output_counters();
  g_progress.file_size = static_cast<int64_t>(file.size());
  std::memcpy(g_buffers.chunk_buf, file.data(), file.size());
  g_analyzer.region_remaining = static_cast<int32_t>(SLICE_SIZE + 10);
  compress_chunk(g_buffers.chunk_buf, static_cast<uint32_t>(file.size()), CONTENT_AUDIO);
  const Bytes archive = contents_and_close(out);
  g_io.out_file = nullptr;
  ASSERT_FALSE(archive.empty());
  std::vector<BlockInfo> blocks;
  EXPECT_EQ(decompress_file(archive, file.size(), WINDOW_SIZE_MIN, &blocks), file);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].tag, BLOCK_TAG_PLAIN);
}

TEST_F(ChunkCoderTest, RealKindsOfDataRoundTrip) {
  struct Kind {
    const char* name;
    Bytes file;
    uint8_t first_tag;
  };
  Bytes table;
  {
    fixtures::Bytes noise = fixtures::random_bytes(200000, 20);
    for (uint32_t i = 0; i < 200000; i++) {  // a column of rising little-endian 32-bit values
      const uint32_t v = 100000 + 13 * i + noise[i] % 8;
      for (int b = 0; b < 4; b++) table.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
  }
  std::string prose;
  while (prose.size() < 700000) {
    prose += "It was the best of times, it was the worst of times; " + std::to_string(prose.size()) + "\n";
  }
  Bytes code;
  {
    Bytes unit = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10, 0x8B, 0x45, 0x08, 0xE8, 0x10, 0x20,
                  0x00, 0x00, 0x89, 0x45, 0xFC, 0x8B, 0x4D, 0x0C, 0xE9, 0x00, 0x01, 0x00,
                  0x00, 0x33, 0xC0, 0x5D, 0xC3, 0x90, 0x90, 0x90};
    Bytes noise = fixtures::random_bytes(600000, 9);
    for (size_t i = 0; i < noise.size(); i++) code.push_back(i % 3 ? unit[i % unit.size()] : noise[i]);
  }
  const Kind kinds[] = {
      {"16-bit stereo WAV", fixtures::wav_file(16, 2, fixtures::stereo16_samples(200000, 10)),
       BLOCK_TAG_AUDIO},
      {"24-bit mono WAV", fixtures::wav_file(24, 1, fixtures::random_bytes(3 * 50001, 11)),
       BLOCK_TAG_AUDIO},
      {"24-bit BMP", fixtures::bmp_file(24, 400, 300, fixtures::gradient_pixels(400, 300, 3, 12)),
       BLOCK_TAG_IMAGE},
      {"8-bit BMP", fixtures::bmp_file(8, 700, 500, fixtures::gradient_pixels(700, 500, 1, 13)),
       BLOCK_TAG_IMAGE},
      {"P5", fixtures::pnm_file('5', 640, 480, fixtures::gradient_pixels(640, 480, 1, 14)),
       BLOCK_TAG_IMAGE},
      {"P6", fixtures::pnm_file('6', 320, 401, fixtures::gradient_pixels(320, 401, 3, 15)),
       BLOCK_TAG_IMAGE},
      {"TGA", fixtures::tga_file(24, 300, 300, fixtures::gradient_pixels(300, 300, 3, 16)),
       BLOCK_TAG_IMAGE},
      {"table of integers", table, BLOCK_TAG_STRIDE},
      {"text", Bytes(prose.begin(), prose.end()), BLOCK_TAG_PLAIN},
      {"machine code", code, BLOCK_TAG_PLAIN},
      {"random", fixtures::random_bytes(SLICE_SIZE * 2 + 12345, 17), BLOCK_TAG_PLAIN},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    SetUp();
    std::vector<BlockInfo> blocks = round_trip(kind.file);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].tag, kind.first_tag);
  }
}

TEST_F(ChunkCoderTest, ChunksEndAtTheWindowEndAndBlocksNeverSpanChunks) {
  // A file larger than the 8 MiB window: chunks of 8 MiB and the rest, the window position
  // wrapping to 0 between them; uniform content still gives one block per chunk.
  Bytes file = repeat_to(rising16(1 << 20, 5), WINDOW_SIZE_MIN + SLICE_SIZE + 1000);
  std::vector<int32_t> types;
  Bytes archive = compress_file(file, WINDOW_SIZE_MIN, &types);
  EXPECT_EQ(types.size(), 2u);
  std::vector<BlockInfo> blocks;
  EXPECT_TRUE(decompress_file(archive, file.size(), WINDOW_SIZE_MIN, &blocks) == file);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].length, WINDOW_SIZE_MIN);
  EXPECT_EQ(blocks[0].tag, BLOCK_TAG_STRIDE);
  EXPECT_EQ(blocks[1].tag, BLOCK_TAG_STRIDE);
}

TEST_F(ChunkCoderTest, HashingPastTheChunkSeesZerosNotWhatALongerChunkLeft) {
  // The buffer still holds bytes behind this chunk, as after a longer one. The chunk's last
  // position must enter the table at the slots of its byte followed by zeros, or its archive
  // would depend on the files added before it.
  const Bytes file = fixtures::random_bytes(1000, 6);
  std::memset(g_buffers.chunk_buf, 0xAB, file.size() + CHUNK_SPARE);
  std::vector<BlockInfo> blocks;
  const Bytes archive = compress_file(file);
  uint8_t context[1 + HASH_CONTEXT_MAX] = {file.back()};
  uint32_t slots[HASH_ORDERS_MAX];
  hash_slots(context, slots);
  const uint32_t last = static_cast<uint32_t>(file.size() - 1);
  for (uint32_t i = 0; i < g_settings.hash_orders; i++) {
    EXPECT_EQ(g_hash_table.slots[slots[i]], last) << "order " << i;
  }
  EXPECT_TRUE(decompress_file(archive, file.size(), WINDOW_SIZE_MIN, &blocks) == file);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].tag, BLOCK_TAG_PLAIN);
}

TEST_F(ChunkCoderTest, DamagedBlockHeaders) {
  Bytes file = fixtures::wav_file(16, 2, fixtures::stereo16_samples(2000, 18));
  Bytes archive = compress_file(file);
  size_t p1 = 0;  // the first block's first part begins behind its varint length
  while (archive[p1] & 0x80) p1++;
  p1++;
  ASSERT_EQ(archive[p1], BLOCK_TAG_AUDIO);

  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"tag 7", 0, 7}, {"tag 4", 0, 4}, {"0 channels", 2, 0}, {"33 channels", 2, 33},
  };
  for (const Case& c : cases) {
    Bytes damaged = archive;
    damaged[p1 + c.offset] = c.value;
    FILE* in = stream_of(damaged);
    g_io.in_file = in;
    g_settings.window_size = WINDOW_SIZE_MIN;
    engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
    engine_reset_models();
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    ReadResult r = read_block_parts(remaining(in));
    if (r == ReadResult::OK) r = decompress_segment(g_window.data, length, bytes);
    EXPECT_EQ(r, ReadResult::DAMAGED) << c.name;
    fclose(in);
    g_io.in_file = nullptr;
  }
}

}  // namespace
