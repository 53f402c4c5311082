// The engine's process-wide records and their set-up at a reset.
// After a reset both sides hold the same state: an all-zero window at position 0, all repeat
// distances 0, all probabilities PROB_INIT, uniform frequency models and coder state 0. Big
// buffers are allocated when an entry first needs them and kept; a reset clears only the
// part of them that was written since the last one, so that what a reset costs follows the
// data coded, not the sizes of the window and the table.
#include "engine/engine_state.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/alloc.h"
#include "engine/stream_io.h"
#include "platform/platform.h"

EngineSettings g_settings;
LzWindow g_window;
BlockBuffers g_buffers;
CoderModels g_models;
BlockEncoder g_encoder;
ResetCounters g_reset_counters;

uint64_t hash_table_entries(uint32_t hash_bits) {
  return (static_cast<uint64_t>(1) << hash_bits) + HASH_TABLE_EXTRA;
}

namespace {

void reset_hash_table(int32_t mode) {
  // The settings do not change within a run; a table of another size is made anew.
  if (g_window.hash_table != nullptr && mode == ENGINE_COMPRESS &&
      g_window.hash_entries != hash_table_entries(g_settings.hash_bits)) {
    free(g_window.hash_table);
    g_window.hash_table = nullptr;
    g_window.hash_entries = 0;
  }
  g_reset_counters.hash_slots = clear_hashed_slots();
}

void reset_window(uint32_t window_size) {
  g_reset_counters.window_bytes = 0;
  if (g_window.data != nullptr && g_window.allocated_size == window_size) {
    memset(g_window.data, 0, g_window.written_end);
    g_reset_counters.window_bytes = g_window.written_end;
  } else if (g_window.data != nullptr) {
    free(g_window.data);
    g_window.data = nullptr;
    g_window.allocated_size = 0;
  }
  g_window.written_end = 0;
  g_window.reset_size = window_size;
}

void reserve_stream_buffers() {
  if (g_buffers.bit_stream_buf == nullptr) {
    alloc_or_die(g_buffers.bit_stream_buf, STREAM_BUFFER_SIZE);
  }
  if (g_buffers.rc_stream_buf == nullptr) {
    alloc_or_die(g_buffers.rc_stream_buf, STREAM_BUFFER_SIZE);
    g_buffers.rc_stream_size = STREAM_BUFFER_SIZE;
  }
}

}  // namespace

void engine_setup(uint32_t window_size, int32_t mode) {
  engine_reset_window(window_size, mode);
  engine_reserve(mode);
}

void engine_reset_window(uint32_t window_size, int32_t mode) {
  reset_hash_table(mode);
  reset_window(window_size);
  for (int i = 0; i < 7; i++) g_models.len_tree_ptrs[i] = g_models.len_trees[i];
  for (int i = 0; i < 4; i++) g_models.rep_tree_ptrs[i] = g_models.rep_index_trees[i];
  for (uint32_t i = 0; i < NUM_REP_DISTANCES; i++) g_models.rep_distances[i] = 0;
  g_window.pos = 0;
}

void engine_reserve(int32_t mode) {
  if (g_window.data == nullptr && g_window.reset_size != 0) {
    alloc_or_die(g_window.data, g_window.reset_size);
    plat_advise_random_access(g_window.data, g_window.reset_size);
    g_window.allocated_size = g_window.reset_size;
  }
  if (mode != ENGINE_COMPRESS) return;
  if (g_window.hash_table == nullptr) {
    uint64_t entries = hash_table_entries(g_settings.hash_bits);
    alloc_or_die(g_window.hash_table, entries * sizeof(uint32_t));
    plat_advise_random_access(g_window.hash_table, static_cast<size_t>(entries * sizeof(uint32_t)));
    g_window.hash_entries = entries;
  }
  reserve_stream_buffers();
  rans_encoder_allocate(g_encoder.rans);
}

void note_window_written(uint32_t window_pos, uint32_t len) {
  if (window_pos + len > g_window.written_end) g_window.written_end = window_pos + len;
}

void advance_window_pos(uint32_t length) {
  const uint64_t next = static_cast<uint64_t>(g_window.pos) + length;
  g_window.pos = next >= g_settings.window_size ? 0 : static_cast<uint32_t>(next);
}

void engine_reset_models() {
  for (auto& tree : g_models.len_trees) {
    for (auto& p : tree) p = PROB_INIT;
  }
  for (auto& tree : g_models.rep_index_trees) {
    for (auto& p : tree) p = PROB_INIT;
  }
  for (auto& p : g_models.flag_probs) p = PROB_INIT;
  model_reset(g_models.literal_model);
  model_reset(g_models.distance_model);
  g_models.coder_state = 0;
}

void reset_output_counters() {
  g_io.entry_length = 0;
  reset_read_counters();
}

void reset_read_counters() {
  g_progress.file_pos = 0;
  g_buffers.block_off = 0;
}
