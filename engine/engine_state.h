// The engine's process-wide state: the settings it reads, the circular window with the match
// finder's hash table, the buffers of the current chunk and block, and the adaptive models.
// All of it lives until the process ends. A reset is always engine_setup then
// engine_reset_models, on the writing and the reading side alike, so both hold the same state.
#pragma once

#include <cstdint>

#include "engine/format_constants.h"
#include "engine/range_coder.h"
#include "engine/rans.h"

struct EngineSettings {
  uint32_t window_size = WINDOW_SIZE_DEFAULT;  // power of two, 8 MiB to 1 GiB
  uint8_t hash_bits = 23;                      // 21 to 30
  int32_t hash_shift_adj = 7;                  // 30 - hash_bits
  uint32_t hash_orders = 5;                    // 3 to 11
  int32_t hash_level = 6;                      // 11 - hash_orders
  uint8_t lazy_eval = 0;
};

struct LzWindow {
  uint8_t* data = nullptr;          // window_size bytes, addressed modulo window_size
  uint32_t pos = 0;                 // where the next segment or block goes
  uint32_t allocated_size = 0;      // size of the allocation of data
  uint32_t* hash_table = nullptr;   // compression only: window positions, one per slot
  uint64_t hash_entries = 0;        // entries of the hash table allocation
};

struct BlockBuffers {
  uint8_t chunk_buf[CHUNK_MAX + CHUNK_SPARE];  // the chunk read (adding), the decoded block
  uint8_t scratch_buf[CHUNK_MAX];              // work copy of the byte-plane filters
  uint8_t block_area_fixed[BLOCK_AREA_SIZE];    // the block area of every ordinary block
  uint8_t* block_area = block_area_fixed;      // header (adding); the three parts (extracting)
  uint32_t block_area_size = BLOCK_AREA_SIZE;  // enlarged by the reader for a larger block
  int32_t block_off = 0;
  uint8_t* bit_stream = nullptr;  // raw-bit part: bit_stream_buf (adding), into block_area (extracting)
  uint8_t* rc_stream = nullptr;   // range-coder part: rc_stream_buf (adding), into block_area (extracting)
  uint8_t* bit_stream_buf = nullptr;  // the writer's own buffers, STREAM_BUFFER_SIZE bytes
  uint8_t* rc_stream_buf = nullptr;   // (rc_stream_buf grows should a block ever fill it)
  uint32_t rc_stream_size = 0;        // size of the rc_stream_buf allocation
  uint32_t bit_stream_len = 0;
  uint32_t rc_stream_len = 0;
  uint32_t bit_pos = 0;
};

// The coder state after each kind of event: it picks the flag probabilities (three per state)
// and the repeat-index tree (state / 3) of the next event.
constexpr uint8_t STATE_AFTER_LITERAL = 0;
constexpr uint8_t STATE_AFTER_LONG_MATCH = 3;  // new match of distance class 1 to 4
constexpr uint8_t STATE_AFTER_MATCH = 6;       // new match of class 0, or a repeat match
constexpr uint8_t STATE_AFTER_SHORT_REP = 9;

struct CoderModels {
  FrequencyModel literal_model;
  FrequencyModel distance_model;
  uint16_t len_trees[7][32];        // 0: rep 0-3, 1: rep 4-15, 2-6: new match of class 0-4
  uint16_t rep_index_trees[4][16];  // chosen by coder_state / 3
  uint16_t flag_probs[12];          // three per coder state 0, 3, 6, 9
  uint8_t coder_state;
  uint32_t rep_distances[NUM_REP_DISTANCES];  // distance - 1, most recent first
  uint16_t* len_tree_ptrs[7];       // fixed lookup tables, filled by engine_setup
  uint16_t* rep_tree_ptrs[4];
};

// The coders of the block being written: lz_encoder_begin_block starts them, the LZ encoder
// codes into them, lz_encoder_end_block finishes them and writes the block.
struct BlockEncoder {
  RangeEncoderState rc;    // into g_buffers.rc_stream
  RansEncoderState rans;   // queues and write area kept for the life of the process
};

extern EngineSettings g_settings;
extern LzWindow g_window;
extern BlockBuffers g_buffers;
extern CoderModels g_models;
extern BlockEncoder g_encoder;

enum EngineMode : int32_t { ENGINE_EXTRACT = 0, ENGINE_COMPRESS = 1 };

void engine_setup(uint32_t window_size, int32_t mode);
void engine_reset_models();
// Start of every entry written: entry_length, file_pos and block_off back to 0.
void reset_output_counters();
// Start of every file entry read: file_pos and block_off back to 0; entry_length holds the
// length read from the entry and is kept.
void reset_read_counters();
