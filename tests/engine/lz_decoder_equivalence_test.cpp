// The engine's LZ block decoder against the plain reference decoder, block by block on the same
// state: valid blocks of many kinds of data, blocks with damaged bytes and cut parts, and
// random parts. Both must give the same outcome; where the block decodes, the same window
// bytes, chunk-buffer bytes and coder state. So every shortcut the decoder takes (its stream
// readers, its copies) decides exactly as the byte-by-byte rules do, on hostile input too.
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
#include "support/reference_decoder.h"

namespace {

using Parts = BlockParts;

uint32_t next_random(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

Bytes random_bytes(size_t n, uint32_t& x) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(next_random(x) >> 24);
  return b;
}

// The blocks of a file of tag-0 blocks, each as its three parts.
std::vector<Parts> split_blocks(const Bytes& file) {
  std::vector<Parts> blocks;
  FILE* f = stream_of(file);
  g_io.in_file = f;
  while (ftell(f) < static_cast<long>(file.size())) {
    Parts parts;
    for (Bytes* p : {&parts.p1, &parts.p2, &parts.p3}) {
      uint64_t n = 0;
      EXPECT_EQ(read_varint(n), ReadResult::OK);
      p->resize(n);
      EXPECT_EQ(fread(p->data(), 1, p->size(), f), p->size());
    }
    blocks.push_back(parts);
  }
  g_io.in_file = nullptr;
  fclose(f);
  return blocks;
}

uint32_t header_length(const Parts& parts) {
  if (parts.p1.size() < 4) return 0;
  return ((static_cast<uint32_t>(parts.p1[1]) << 16) | (parts.p1[2] << 8) | parts.p1[3]) + 1;
}

// Decodes one block at g_window.pos with both decoders from the same state and compares.
// Leaves the state as the engine's decoder left it (the same as the reference's when the
// block decodes). Returns the outcome.
ReadResult decode_both(const Parts& parts) {
  const uint32_t pos = g_window.pos;
  uint32_t span = header_length(parts);
  if (span > g_settings.window_size - pos) span = g_settings.window_size - pos;
  const Bytes window_before(g_window.data + pos, g_window.data + pos + span);
  CoderModels models_before;
  memcpy(&models_before, &g_models, sizeof g_models);

  if (read_one_block(join_parts(parts)) != ReadResult::OK) return ReadResult::DAMAGED;
  uint32_t n_ref = 0;
  const ReadResult r_ref = reference_lz_decompress_block(g_window.data, pos, n_ref);
  const int32_t off_ref = g_buffers.block_off;
  const Bytes window_ref(g_window.data + pos, g_window.data + pos + span);
  const Bytes chunk_ref(g_buffers.chunk_buf, g_buffers.chunk_buf + (r_ref == ReadResult::OK ? n_ref : 0));
  CoderModels models_ref;
  memcpy(&models_ref, &g_models, sizeof g_models);

  memcpy(g_window.data + pos, window_before.data(), span);
  memcpy(&g_models, &models_before, sizeof g_models);
  memset(g_buffers.chunk_buf, 0xEE, span);
  EXPECT_EQ(read_one_block(join_parts(parts)), ReadResult::OK);
  uint32_t n = 0;
  const ReadResult r = lz_decompress_block(g_window.data, pos, n);
  EXPECT_EQ(r, r_ref);
  if (r == ReadResult::OK && r_ref == ReadResult::OK) {
    EXPECT_EQ(n, n_ref);
    EXPECT_EQ(g_buffers.block_off, off_ref);
    EXPECT_EQ(0, memcmp(g_window.data + pos, window_ref.data(), span)) << "window";
    EXPECT_EQ(0, memcmp(g_buffers.chunk_buf, chunk_ref.data(), chunk_ref.size())) << "chunk";
    EXPECT_EQ(0, memcmp(&g_models, &models_ref, sizeof g_models)) << "coder state";
  }
  return r;
}

// Decodes the blocks in order, both ways, while they decode; the window position advances as
// extraction advances it.
void decode_all_both(const std::vector<Parts>& blocks) {
  for (size_t b = 0; b < blocks.size(); b++) {
    SCOPED_TRACE(b);
    if (decode_both(blocks[b]) != ReadResult::OK) return;
    advance_window_pos(header_length(blocks[b]));
  }
}

void reset_for_extract() {
  engine_setup(g_settings.window_size, ENGINE_EXTRACT);
  engine_reset_models();
  reset_read_counters();
}

// Inputs that produce every kind of event: text with near and far repeats, runs of one byte
// and of short patterns (copies that overlap their source), random bytes (literals), and
// records with a stride.
std::vector<Bytes> sample_inputs() {
  std::vector<Bytes> inputs;
  uint32_t seed = 77;
  Bytes words = random_bytes(5000, seed);
  Bytes text;
  for (int i = 0; i < 300000; i++) {
    uint32_t r = next_random(seed);
    if (r % 97 == 0) {
      for (int k = 0; k < static_cast<int>(r % 300); k++) text.push_back(' ');
    } else {
      text.push_back(static_cast<uint8_t>('a' + words[(i + (r % 7 == 0 ? r % 5000 : 0)) % 5000] % 13));
    }
  }
  inputs.push_back(text);
  Bytes runs;
  for (int i = 0; i < 2000; i++) {
    uint32_t r = next_random(seed);
    uint32_t period = 1 + r % 20;
    uint32_t length = r >> 20;
    Bytes pattern = random_bytes(period, seed);
    for (uint32_t k = 0; k < length; k++) runs.push_back(pattern[k % period]);
  }
  inputs.push_back(runs);
  inputs.push_back(random_bytes(200000, seed));
  Bytes records;
  for (uint32_t i = 0; i < 100000; i++) {
    uint32_t v = i * 3 + (next_random(seed) & 3);
    for (int b = 0; b < 4; b++) records.push_back(static_cast<uint8_t>(v >> (8 * b)));
  }
  inputs.push_back(records);
  return inputs;
}

class LzDecoderEquivalenceTest : public EngineGlobalsTest {};

TEST_F(LzDecoderEquivalenceTest, ValidBlocksDecodeTheSame) {
  for (const Bytes& input : sample_inputs()) {
    for (uint32_t segment : {CHUNK_MAX, 4096u, 77u}) {
      SCOPED_TRACE(segment);
      apply_lz_settings({WINDOW_SIZE_MIN, 0, 5, segment == 4096u});
      // Short segments: many block starts and ends, on the first bytes only.
      const Bytes head(input.begin(), input.begin() + (segment < 1000 ? 20000 : input.size()));
      const std::vector<Parts> blocks = split_blocks(lz_compress_all(head, segment));
      reset_for_extract();
      decode_all_both(blocks);
    }
  }
}

// A window that wraps: the second lap's matches read the first lap's bytes ahead of the
// position, and copies end exactly at the window's end.
TEST_F(LzDecoderEquivalenceTest, BlocksAcrossTheWindowsLapsDecodeTheSame) {
  uint32_t seed = 3;
  Bytes input;
  const Bytes base = random_bytes(300000, seed);
  while (input.size() < WINDOW_SIZE_MIN + 2000000) {
    uint32_t r = next_random(seed);
    uint32_t from = r % (base.size() - 5000);
    input.insert(input.end(), base.begin() + from, base.begin() + from + 1 + (r >> 20) % 4000);
  }
  apply_lz_settings({WINDOW_SIZE_MIN, 0, 3, false});
  const std::vector<Parts> blocks = split_blocks(lz_compress_all(input, 1u << 20));
  reset_for_extract();
  decode_all_both(blocks);
}

TEST_F(LzDecoderEquivalenceTest, DamagedBlocksDecodeTheSame) {
  uint32_t seed = 99;
  apply_lz_settings({WINDOW_SIZE_MIN, 0, 3, false});
  std::vector<std::vector<Parts>> sources;
  for (const Bytes& input : sample_inputs()) {
    for (uint32_t segment : {1500u, 20000u}) {
      const Bytes head(input.begin(), input.begin() + 4 * segment);
      sources.push_back(split_blocks(lz_compress_all(head, segment)));
    }
  }
  for (int round = 0; round < 240; round++) {
    SCOPED_TRACE(round);
    std::vector<Parts> blocks = sources[round % sources.size()];
    Parts& victim = blocks[next_random(seed) % blocks.size()];
    switch (round % 6) {
      case 0:  // flipped bytes of the rANS stream
      case 1: {
        for (int k = 0; k < 1 + round % 3; k++) {
          victim.p1[4 + next_random(seed) % (victim.p1.size() - 4)] ^= static_cast<uint8_t>(1 + next_random(seed) % 255);
        }
        break;
      }
      case 2:  // flipped bytes of the raw bits
        victim.p2[next_random(seed) % victim.p2.size()] ^= static_cast<uint8_t>(1 + next_random(seed) % 255);
        break;
      case 3:  // flipped bytes of the range-coder stream
        victim.p3[1 + next_random(seed) % (victim.p3.size() - 1)] ^= static_cast<uint8_t>(1 + next_random(seed) % 255);
        break;
      case 4: {  // a part cut short
        Bytes* p = round % 3 == 0 ? &victim.p1 : round % 3 == 1 ? &victim.p2 : &victim.p3;
        size_t least = p == &victim.p1 ? 8 : p == &victim.p2 ? 1 : 5;
        if (p->size() > least) p->resize(least + next_random(seed) % (p->size() - least));
        break;
      }
      default: {  // a longer block length than was coded
        uint32_t length = header_length(victim) + 1 + next_random(seed) % 5000;
        victim.p1[1] = static_cast<uint8_t>((length - 1) >> 16);
        victim.p1[2] = static_cast<uint8_t>((length - 1) >> 8);
        victim.p1[3] = static_cast<uint8_t>(length - 1);
        break;
      }
    }
    reset_for_extract();
    decode_all_both(blocks);
  }
}

TEST_F(LzDecoderEquivalenceTest, RandomPartsDecodeTheSame) {
  apply_lz_settings({WINDOW_SIZE_MIN, 0, 3, false});
  reset_for_extract();
  uint32_t seed = 4242;
  for (int round = 0; round < 600; round++) {
    SCOPED_TRACE(round);
    Parts p;
    uint32_t length = 1 + next_random(seed) % 3000;
    uint32_t state = RANS_LOWER_BOUND + next_random(seed) % (RANS_STATE_MAX - RANS_LOWER_BOUND);
    p.p1 = {BLOCK_TAG_PLAIN, static_cast<uint8_t>((length - 1) >> 16),
            static_cast<uint8_t>((length - 1) >> 8), static_cast<uint8_t>(length - 1),
            static_cast<uint8_t>(state), static_cast<uint8_t>(state >> 8),
            static_cast<uint8_t>(state >> 16), static_cast<uint8_t>(state >> 24)};
    Bytes tail = random_bytes(next_random(seed) % 400, seed);
    p.p1.insert(p.p1.end(), tail.begin(), tail.end());
    p.p2 = random_bytes(1 + next_random(seed) % 200, seed);
    p.p3 = random_bytes(5 + next_random(seed) % 600, seed);
    p.p3[0] = 0;
    // Positions anywhere in the window, the last few near its end.
    g_window.pos = round % 10 == 0 ? WINDOW_SIZE_MIN - 1 - next_random(seed) % 4000
                                   : next_random(seed) % WINDOW_SIZE_MIN;
    if (round % 50 == 0) engine_reset_models();
    (void)decode_both(p);
  }
}

}  // namespace
