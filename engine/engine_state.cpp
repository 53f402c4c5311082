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
#include "engine/hash_table.h"
#include "engine/stream_io.h"
#include "platform/platform.h"

LzWindow g_window;
BlockBuffers g_buffers;
CoderModels g_models;
BlockEncoder g_encoder;
ResetCounters g_reset_counters;

namespace {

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
  // The table's reset reads the window, so it comes first.
  g_reset_counters.hash_slots =
      hash_table_reset(mode == ENGINE_COMPRESS, g_window.data, g_window.allocated_size);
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
  hash_table_reserve();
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
