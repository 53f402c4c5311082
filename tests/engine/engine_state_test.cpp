#include "engine/engine_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/stream_io.h"
#include "platform/platform.h"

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

// Leaves adaptive state and window bytes that a reset must undo.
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
}

TEST(EngineSetup, CompressionResetAllocatesOnceThenZeroes) {
  g_settings.hash_bits = 21;
  engine_setup(WINDOW_SIZE_MIN, ENGINE_COMPRESS);
  engine_reset_models();
  expect_start_state();
  ASSERT_NE(g_window.data, nullptr);
  ASSERT_NE(g_window.hash_table, nullptr);
  ASSERT_NE(g_buffers.bit_stream_buf, nullptr);
  ASSERT_NE(g_buffers.rc_stream_buf, nullptr);
  EXPECT_EQ(g_window.allocated_size, WINDOW_SIZE_MIN);
  EXPECT_EQ(g_window.hash_entries, (1u << 21) + 0x10000 + 8u);
  EXPECT_EQ(g_buffers.rc_stream_size, STREAM_BUFFER_SIZE);

  uint8_t* window = g_window.data;
  uint32_t* hash = g_window.hash_table;
  uint8_t* bits = g_buffers.bit_stream_buf;
  disturb();
  hash[0] = 5;
  hash[g_window.hash_entries - 1] = 6;
  engine_setup(WINDOW_SIZE_MIN, ENGINE_COMPRESS);
  engine_reset_models();
  expect_start_state();
  EXPECT_EQ(g_window.data, window);
  EXPECT_EQ(g_window.hash_table, hash);
  EXPECT_EQ(g_buffers.bit_stream_buf, bits);
  EXPECT_TRUE(all_zero(g_window.data, WINDOW_SIZE_MIN));
  EXPECT_EQ(hash[0], 0u);
  EXPECT_EQ(hash[g_window.hash_entries - 1], 0u);
  g_settings.hash_bits = 23;
}

TEST(EngineSetup, SetupAloneLeavesTheModels) {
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

TEST(EngineSetup, ExtractionReallocatesOnlyWhenTheWindowSizeChanges) {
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
