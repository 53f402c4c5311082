// The engine's process-wide state: the settings it reads (engine_settings.h), the circular
// window, the buffers of the current chunk and block, and the adaptive models; the match
// finder's hash table is a module of its own (hash_table.h), which the reset calls.
// All of it lives until the process ends. A reset is always engine_setup (or its two halves,
// engine_reset_window and, once an entry needs the memory, engine_reserve) then
// engine_reset_models, on the writing and the reading side alike, so both hold the same state.
// A reset clears only what was written since the last one: the window up to its high-water
// mark, the hash table at the slots of the positions entered. The state after it is exactly
// the all-zero state of fresh memory.
#pragma once

#include <cstdint>

#include "engine/engine_settings.h"
#include "engine/format_constants.h"
#include "engine/range_coder.h"
#include "engine/rans.h"

struct LzWindow {
  uint8_t* data = nullptr;          // window_size bytes, addressed modulo window_size
  uint32_t pos = 0;                 // where the next segment or block goes
  uint32_t allocated_size = 0;      // size of the allocation of data (0: none)
  uint32_t reset_size = 0;          // window size of the last reset (0: no reset yet)
  uint32_t written_end = 0;         // data[written_end ..] is all zero
};

// What the last reset cleared: bytes of the window and slots of the hash table (every slot
// when it cleared the whole table). Nothing reads them but tests and benchmarks.
struct ResetCounters {
  uint64_t window_bytes = 0;
  uint64_t hash_slots = 0;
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
  // The trees by index, pointed at len_trees and rep_index_trees by every reset and never
  // changed. The tests' reference decoder reaches the trees through them; the LZ decoder
  // indexes the arrays directly.
  uint16_t* len_tree_ptrs[7];
  uint16_t* rep_tree_ptrs[4];
};

// The coders of the block being written: lz_encoder_begin_block starts them, the LZ encoder
// codes into them, lz_encoder_end_block finishes them and writes the block.
struct BlockEncoder {
  RangeEncoderState rc;    // into g_buffers.rc_stream
  RansEncoderState rans;   // queues and write area kept for the life of the process
};

extern LzWindow g_window;
extern BlockBuffers g_buffers;
extern CoderModels g_models;
extern BlockEncoder g_encoder;
extern ResetCounters g_reset_counters;

enum EngineMode : int32_t { ENGINE_EXTRACT = 0, ENGINE_COMPRESS = 1 };

// The reset's memory part, with the memory ready at once: engine_reset_window, then
// engine_reserve.
void engine_setup(uint32_t window_size, int32_t mode);
// Brings the window (and the hash table, when there is one) back to all zero by clearing
// what was written since the last reset, sets the window position and the repeat distances
// to 0 and fills the decoder's tree lookup tables. Allocates nothing: a window of another
// size is released, and the memory comes with the first engine_reserve that needs it.
void engine_reset_window(uint32_t window_size, int32_t mode);
// Allocates, zero-filled, what coding in this mode needs and does not have yet: the window of
// the last reset's size; when compressing also the hash table, the stream buffers and the rANS
// queues and write area. Called before the first block of an entry; nothing of a block
// allocates after it, bar the range coder's buffer should a block ever fill it.
void engine_reserve(int32_t mode);
// The block coders mark the part of the window that a segment or block writes.
void note_window_written(uint32_t window_pos, uint32_t len);
// Moves g_window.pos past the length bytes just coded or decoded at it, back to 0 when they
// end at the window's end (a segment or block never runs past it).
void advance_window_pos(uint32_t length);
void engine_reset_models();
// Start of every entry written: entry_length, file_pos and block_off back to 0.
void reset_output_counters();
// Start of every file entry read: file_pos and block_off back to 0; entry_length holds the
// length read from the entry and is kept.
void reset_read_counters();
