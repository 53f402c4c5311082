#include "engine/engine_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archiver/command_line.h"
#include "engine/hash_table.h"
#include "engine/segment_coding.h"
#include "engine/stream_io.h"
#include "platform/platform.h"
#include "support/engine_globals.h"

namespace {

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (p[i] != 0) return false;
  }
  return true;
}

void expect_start_state() {
  for (const auto& tree : g_models.len_trees) for (uint16_t p : tree) ASSERT_EQ(p, PROB_INIT);
  for (const auto& tree : g_models.rep_index_trees) for (uint16_t p : tree) ASSERT_EQ(p, PROB_INIT);
  for (uint16_t p : g_models.flag_probs) ASSERT_EQ(p, PROB_INIT);
  for (const FrequencyModel* m : {&g_models.literal_model, &g_models.distance_model}) {
    EXPECT_EQ(m->nsym, 256u);
    EXPECT_EQ(m->counter, 4096u);
    for (uint32_t s = 0; s < 256; s++) {
      ASSERT_EQ(m->freq[s], 32);
      ASSERT_EQ(m->cum[s], 32 * s);
      ASSERT_EQ(m->count[s], 16);
    }
  }
  EXPECT_EQ(g_models.coder_state, 0);
  for (uint32_t d : g_models.rep_distances) EXPECT_EQ(d, 0u);
  for (int i = 0; i < 7; i++) EXPECT_EQ(g_models.len_tree_ptrs[i], g_models.len_trees[i]);
  for (int i = 0; i < 4; i++) EXPECT_EQ(g_models.rep_tree_ptrs[i], g_models.rep_index_trees[i]);
  EXPECT_EQ(g_window.pos, 0u);
}

// Leaves adaptive state and window bytes that a reset must undo. The bytes are written as a
// decoded block writes them: marked as written.
void disturb() {
  g_models.flag_probs[3] = 100;
  g_models.len_trees[6][31] = 7;
  g_models.rep_index_trees[2][5] = 4000;
  model_update(g_models.literal_model, 9);
  g_models.distance_model.freq[0] = 1;
  g_models.coder_state = 9;
  g_models.rep_distances[15] = 12345;
  g_window.pos = 777;
  g_window.data[0] = 1;
  g_window.data[g_window.allocated_size - 1] = 2;
  note_window_written(0, g_window.allocated_size);
}

bool table_is_zero() {
  return all_zero(reinterpret_cast<const uint8_t*>(g_hash_table.slots),
                  static_cast<size_t>(g_hash_table.entries * sizeof(uint32_t)));
}

// Codes segments one after another at the window position, as compress_chunk hands them over,
// into a scratch stream.
void code_segments(uint8_t* bytes, const std::vector<std::pair<uint32_t, int32_t>>& segments) {
  FILE* out = tmpfile();
  g_io.out_file = out;
  g_settings.window_size = g_window.allocated_size;
  uint32_t offset = 0;
  for (const auto& [length, type] : segments) {
    compress_segment(bytes + offset, length, type);
    offset += length;
  }
  fclose(out);
  g_io.out_file = nullptr;
  g_settings.window_size = WINDOW_SIZE_DEFAULT;
}

// A text-like run, a ramp that the stride filter rewrites in place after the run before it was
// hashed (so the bytes that run's last positions were hashed from are no longer anywhere in
// the window), and noise.
uint32_t fill_mixed(uint8_t* bytes) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < 4000; i++) bytes[n++] = static_cast<uint8_t>("the quick brown fox "[i % 20]);
  for (uint32_t i = 0; i < 4000; i++) bytes[n++] = static_cast<uint8_t>(i * 7);
  uint32_t x = 12345;
  for (uint32_t i = 0; i < 3000; i++) {
    x = x * 1103515245u + 12345u;
    bytes[n++] = static_cast<uint8_t>(x >> 24);
  }
  memset(bytes + n, 0, CHUNK_SPARE);
  return n;
}

class EngineSetup : public EngineGlobalsTest {};

TEST_F(EngineSetup, CompressionResetAllocatesOnceThenZeroes) {
  set_hash_digit(0);
  engine_setup(WINDOW_SIZE_MIN, ENGINE_COMPRESS);
  engine_reset_models();
  expect_start_state();
  ASSERT_NE(g_window.data, nullptr);
  ASSERT_NE(g_hash_table.slots, nullptr);
  ASSERT_NE(g_buffers.bit_stream_buf, nullptr);
  ASSERT_NE(g_buffers.rc_stream_buf, nullptr);
  ASSERT_NE(g_encoder.rans.area, nullptr);
  EXPECT_EQ(g_window.allocated_size, WINDOW_SIZE_MIN);
  EXPECT_EQ(g_hash_table.entries, (1u << 21) + 0x10000 + 8u);
  EXPECT_EQ(g_buffers.rc_stream_size, STREAM_BUFFER_SIZE);

  uint8_t* window = g_window.data;
  uint32_t* hash = g_hash_table.slots;
  uint8_t* bits = g_buffers.bit_stream_buf;
  uint8_t* bytes = g_buffers.chunk_buf;
  fill_mixed(bytes);
  code_segments(bytes, {{4000, CONTENT_GENERIC}, {4000, CONTENT_DELTA}, {3000, CONTENT_GENERIC}});
  disturb();
  ASSERT_FALSE(table_is_zero());
  engine_setup(WINDOW_SIZE_MIN, ENGINE_COMPRESS);
  engine_reset_models();
  expect_start_state();
  EXPECT_EQ(g_window.data, window);
  EXPECT_EQ(g_hash_table.slots, hash);
  EXPECT_EQ(g_buffers.bit_stream_buf, bits);
  EXPECT_TRUE(all_zero(g_window.data, WINDOW_SIZE_MIN));
  EXPECT_TRUE(table_is_zero());
}

// A reset clears what was written and nothing more: the window up to its high-water mark, the
// table at the slots of the positions entered while they are few, the whole table after more.
// Either way the state is exactly the all-zero state of fresh memory.
TEST_F(EngineSetup, CompressionResetClearsWhatWasWritten) {
  set_hash_digit(2);  // the default table of 2^23 slots
  engine_setup(WINDOW_SIZE_MIN, ENGINE_COMPRESS);
  engine_reset_models();
  uint8_t* bytes = g_buffers.chunk_buf;
  uint32_t n = fill_mixed(bytes);
  code_segments(bytes, {{4000, CONTENT_GENERIC}, {4000, CONTENT_DELTA}, {3000, CONTENT_GENERIC}});
  EXPECT_EQ(g_window.written_end, n);
  engine_reset_window(WINDOW_SIZE_MIN, ENGINE_COMPRESS);
  EXPECT_EQ(g_reset_counters.window_bytes, n);
  EXPECT_EQ(g_reset_counters.hash_slots, static_cast<uint64_t>(n) * g_settings.hash_orders);
  EXPECT_EQ(g_window.written_end, 0u);
  EXPECT_TRUE(all_zero(g_window.data, WINDOW_SIZE_MIN));
  EXPECT_TRUE(table_is_zero());

  // Nothing written since: nothing to clear.
  engine_reset_window(WINDOW_SIZE_MIN, ENGINE_COMPRESS);
  EXPECT_EQ(g_reset_counters.window_bytes, 0u);
  EXPECT_EQ(g_reset_counters.hash_slots, 0u);

  // More positions than are worth hashing again: the whole table.
  const uint32_t big = 400000;
  uint32_t x = 99;
  for (uint32_t i = 0; i < big; i++) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(x >> 24);
  }
  memset(bytes + big, 0, CHUNK_SPARE);
  code_segments(bytes, {{big, CONTENT_GENERIC}});
  engine_reset_window(WINDOW_SIZE_MIN, ENGINE_COMPRESS);
  EXPECT_EQ(g_reset_counters.window_bytes, big);
  EXPECT_EQ(g_reset_counters.hash_slots, g_hash_table.entries);
  EXPECT_TRUE(all_zero(g_window.data, WINDOW_SIZE_MIN));
  EXPECT_TRUE(table_is_zero());
}

// The window is allocated when an entry first needs it: a reset to another size releases the
// old one and allocates nothing; engine_reserve allocates it, zero-filled.
TEST_F(EngineSetup, ResetAllocatesNothingReserveDoes) {
  engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
  engine_reset_window(2 * WINDOW_SIZE_MIN, ENGINE_EXTRACT);
  EXPECT_EQ(g_window.data, nullptr);
  EXPECT_EQ(g_window.allocated_size, 0u);
  EXPECT_EQ(g_window.reset_size, 2 * WINDOW_SIZE_MIN);
  engine_reserve(ENGINE_EXTRACT);
  ASSERT_NE(g_window.data, nullptr);
  EXPECT_EQ(g_window.allocated_size, 2 * WINDOW_SIZE_MIN);
  uint8_t* kept = g_window.data;
  engine_reset_window(2 * WINDOW_SIZE_MIN, ENGINE_EXTRACT);
  engine_reserve(ENGINE_EXTRACT);
  EXPECT_EQ(g_window.data, kept);
  engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
}

TEST_F(EngineSetup, SetupAloneLeavesTheModels) {
  engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
  engine_reset_models();
  disturb();
  engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
  EXPECT_EQ(g_models.flag_probs[3], 100);
  EXPECT_EQ(g_models.coder_state, 9);
  EXPECT_EQ(g_models.rep_distances[15], 0u);
  EXPECT_EQ(g_window.pos, 0u);
  engine_reset_models();
  expect_start_state();
}

TEST_F(EngineSetup, ExtractionReallocatesOnlyWhenTheWindowSizeChanges) {
  engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
  engine_reset_models();
  disturb();
  engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
  EXPECT_TRUE(all_zero(g_window.data, WINDOW_SIZE_MIN));

  engine_setup(2 * WINDOW_SIZE_MIN, ENGINE_EXTRACT);
  EXPECT_EQ(g_window.allocated_size, 2 * WINDOW_SIZE_MIN);
  disturb();
  uint8_t* kept = g_window.data;
  engine_setup(2 * WINDOW_SIZE_MIN, ENGINE_EXTRACT);
  EXPECT_EQ(g_window.data, kept);
  EXPECT_TRUE(all_zero(g_window.data, 2 * WINDOW_SIZE_MIN));

  engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
  EXPECT_EQ(g_window.allocated_size, WINDOW_SIZE_MIN);
  EXPECT_TRUE(all_zero(g_window.data, WINDOW_SIZE_MIN));
}

TEST(EngineState, ResetCounters) {
  g_io.entry_length = 99;
  g_progress.file_pos = 5;
  g_buffers.block_off = 7;
  reset_read_counters();
  EXPECT_EQ(g_io.entry_length, 99u);
  EXPECT_EQ(g_progress.file_pos, 0);
  EXPECT_EQ(g_buffers.block_off, 0);
  g_progress.file_pos = 5;
  g_buffers.block_off = 7;
  reset_output_counters();
  EXPECT_EQ(g_io.entry_length, 0u);
  EXPECT_EQ(g_progress.file_pos, 0);
  EXPECT_EQ(g_buffers.block_off, 0);
}

}  // namespace

// The large-page hint on the window and the table changes none of their bytes: a zeroed
// allocation stays zero, at its ends and between, and keeps what is written, wherever the hint
// starts and ends inside it.
TEST(RandomAccessHint, KeepsEveryByte) {
  const size_t sizes[] = {1, 4096, 0x200000 + 77, 0x600000 + 5};
  for (size_t size : sizes) {
    uint8_t* p = static_cast<uint8_t*>(calloc(size, 1));
    ASSERT_NE(p, nullptr);
    plat_advise_random_access(p, size);
    for (size_t i = 0; i < size; i += 4093) EXPECT_EQ(p[i], 0) << size << " at " << i;
    EXPECT_EQ(p[size - 1], 0) << size;
    for (size_t i = 0; i < size; i += 4093) p[i] = static_cast<uint8_t>(i * 7 + 1);
    p[size - 1] = 0xA5;
    for (size_t i = 0; i + 1 < size; i += 4093) {
      EXPECT_EQ(p[i], static_cast<uint8_t>(i * 7 + 1)) << size << " at " << i;
    }
    EXPECT_EQ(p[size - 1], 0xA5);
    free(p);
  }
}
