// Adaptive frequency models and the byte-wise rANS coder for literals and distance slots.
//
// Both sides update a model at the same moments, in coding order. The encoder only queues
// each symbol's (freq, cum) pair, taken before the update, and codes the queue backwards at
// the block's end into the top of its write area; the decoder then reads those bytes
// forwards. A model's frequencies sum to at most 8192 and every symbol keeps freq >= 1, so
// every slot 0..8191 the decoder can land on names a symbol of the table.
//
// rans_decoder_init and rans_decode_symbol are the plain decoder: it never reads past the end
// of the first part; a renormalisation that needs a byte beyond it stops there and sets
// `overrun`, which lz_decoder_end_block turns into damage. The engine's LZ decoder starts from
// rans_decoder_init's state and decodes with its own copy (lz_decoder.cpp), whose refill
// looks two bytes ahead, past the part (block_format.h).
#pragma once

#include <cstdint>

#include "engine/read_result.h"

constexpr uint32_t RANS_SCALE_BITS = 13;
constexpr uint32_t RANS_SCALE = 1u << RANS_SCALE_BITS;
constexpr uint32_t MODEL_INIT_COUNT = 32;
constexpr uint32_t MODEL_REBUILD_AT = 0x1FFF;
constexpr uint32_t RANS_LOWER_BOUND = 0x800000;
constexpr uint32_t RANS_STATE_MAX = 0x7FFFFFFF;
constexpr uint32_t RANS_RENORM_SHIFT = 18;  // bound of a symbol: freq << 18 = (L >> 13) << 8
constexpr uint32_t RANS_QUEUE_CAPACITY = 0x1000001;
static_assert((1u << RANS_RENORM_SHIFT) == (RANS_LOWER_BOUND >> RANS_SCALE_BITS) << 8 &&
                  RANS_STATE_MAX == (RANS_LOWER_BOUND << 8) - 1,
              "the encoder's bound brings a state into the decoder's range");

// Decoding a symbol from a state x within RANS_LOWER_BOUND..RANS_STATE_MAX leaves
// freq * (x >> 13) + (slot - cum): every frequency is 1 to RANS_SCALE and every slot lies
// 0 to RANS_SCALE - 1 above its symbol's start (a slot left over from an older table too), so
// the result is at least RANS_LOWER_BOUND >> 13 and at most RANS_STATE_MAX. A renormalisation
// therefore takes at most two bytes, and the state stays in range whatever the bytes are.
constexpr uint32_t RANS_REFILL_MAX_BYTES = 2;
static_assert(((RANS_LOWER_BOUND >> RANS_SCALE_BITS) << (8 * RANS_REFILL_MAX_BYTES)) >=
                  RANS_LOWER_BOUND,
              "two bytes refill the smallest state a symbol leaves");
static_assert(RANS_SCALE * (RANS_STATE_MAX >> RANS_SCALE_BITS) + (RANS_SCALE - 1) ==
                  RANS_STATE_MAX,
              "no symbol leaves a state above RANS_STATE_MAX");

struct FrequencyModel {
  uint32_t counter;               // symbols since the last rebuild; rebuild at MODEL_REBUILD_AT
  uint32_t nsym;                  // 256
  uint16_t freq[256];             // coding frequencies, sum at most RANS_SCALE
  uint16_t count[256];            // adaptive counts, each at least 1
  uint16_t cum[256];              // start slot of each symbol
  uint8_t slot_symbol[RANS_SCALE];
};

// The encoder of the block being written. The queues and the write area are allocated by
// engine_reserve, the first time it prepares for compressing (rans_encoder_allocate), and
// kept for the life of the process.
struct RansEncoderState {
  uint16_t* freq_queue;  // RANS_QUEUE_CAPACITY entries
  uint16_t* cum_queue;
  uint32_t queue_len;
  uint8_t* area;         // RANS_AREA_SIZE bytes, filled backwards from its end
  uint8_t* out_ptr;      // first rANS byte after rans_encoder_finish
  uint32_t state;
};

struct RansDecoderState {
  uint32_t state;
  const uint8_t* in_ptr;  // next renormalisation byte
  const uint8_t* in_end;  // end of the first part
  uint32_t overrun;       // set once a byte beyond in_end was needed
};

void model_reset(FrequencyModel& model);
void model_rebuild(FrequencyModel& model);

inline void model_update(FrequencyModel& model, uint32_t symbol) {
  if (model.counter >= MODEL_REBUILD_AT) {
    model_rebuild(model);
  } else {
    model.counter++;
  }
  model.count[symbol]++;
}

// Allocates the queues and the write area, zero-filled, if they are missing.
void rans_encoder_allocate(RansEncoderState& enc);
// Block start: state RANS_LOWER_BOUND, empty queue, write pointer at the end of the area.
// Allocates what is missing too, for the tests and benchmarks that start a block without
// engine_reserve.
void rans_encoder_begin(RansEncoderState& enc);

inline void rans_encode_symbol(RansEncoderState& enc, FrequencyModel& model, uint32_t symbol) {
  enc.freq_queue[enc.queue_len] = model.freq[symbol];
  enc.cum_queue[enc.queue_len] = model.cum[symbol];
  enc.queue_len++;
  model_update(model, symbol);
}

// The backward pass over the queue. The rANS bytes then stand from enc.out_ptr to the end of
// the area, in the order the decoder reads them; returns their number (4 or more).
uint32_t rans_encoder_finish(RansEncoderState& enc);

// Reads the start state (4 bytes little-endian) of the first part's tail of `length` bytes.
// Damage: fewer than 4 bytes, or a state outside RANS_LOWER_BOUND..RANS_STATE_MAX.
ReadResult rans_decoder_init(RansDecoderState& dec, const uint8_t* start, uint32_t length);

inline uint32_t rans_decode_symbol(RansDecoderState& dec, FrequencyModel& model) {
  uint32_t x = dec.state;
  uint32_t slot = x & (RANS_SCALE - 1);
  uint32_t symbol = model.slot_symbol[slot];
  x = model.freq[symbol] * (x >> RANS_SCALE_BITS) + slot - model.cum[symbol];
  while (x < RANS_LOWER_BOUND) {
    if (dec.in_ptr >= dec.in_end) {
      dec.overrun = 1;
      x = RANS_LOWER_BOUND;
      break;
    }
    x = (x << 8) | *dec.in_ptr++;
  }
  dec.state = x;
  model_update(model, symbol);
  return symbol;
}
