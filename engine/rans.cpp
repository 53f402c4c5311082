// Frequency model rebuild and reset, and the rANS encoder's block start and backward pass.
// The per-symbol operations are inline in rans.h.
#include "engine/rans.h"

#include <cstring>

#include "engine/alloc.h"
#include "engine/format_constants.h"
#include "engine/little_endian.h"

// One coded symbol emits at most 2 bytes, and a segment queues at most one symbol per byte.
static_assert(RANS_AREA_SIZE == 2 * CHUNK_MAX + 4, "worst case of one segment");
static_assert(RANS_QUEUE_CAPACITY > CHUNK_MAX, "one queued symbol per segment byte");

// Gives each symbol freq = count and cum = the counts before it, and fills slot_symbol with count
// copies of s. Then it halves each count, rounding up (5 becomes 3, 1 stays 1, 0 stays 0), and
// sets counter to the sum of the halved counts. memset stores only s's low byte, so nsym must stay
// at most 256.
void model_rebuild(FrequencyModel& model) {
  uint32_t pos = 0;
  uint32_t total = 0;
  for (uint32_t s = 0; s < model.nsym; s++) {
    uint32_t c = model.count[s];
    model.freq[s] = static_cast<uint16_t>(c);
    memset(model.slot_symbol + pos, static_cast<int>(s), c);
    model.cum[s] = static_cast<uint16_t>(pos);
    pos += c;
    c -= c >> 1;
    model.count[s] = static_cast<uint16_t>(c);
    total += c;
  }
  model.counter = total;
}

void model_reset(FrequencyModel& model) {
  model.nsym = 256;
  for (uint32_t s = 0; s < 256; s++) model.count[s] = MODEL_INIT_COUNT;
  model.counter = 0;
  model_rebuild(model);
}

// Only buffers that are still null are allocated, so later blocks reuse them.
void rans_encoder_allocate(RansEncoderState& enc) {
  constexpr uint64_t queue_bytes = static_cast<uint64_t>(RANS_QUEUE_CAPACITY) * sizeof(uint16_t);
  if (enc.freq_queue == nullptr) alloc_or_die(enc.freq_queue, queue_bytes);
  if (enc.cum_queue == nullptr) alloc_or_die(enc.cum_queue, queue_bytes);
  if (enc.area == nullptr) alloc_or_die(enc.area, RANS_AREA_SIZE);
}

void rans_encoder_begin(RansEncoderState& enc) {
  rans_encoder_allocate(enc);
  enc.state = RANS_LOWER_BOUND;
  enc.queue_len = 0;
  // The encoder writes backwards, from the area's end down.
  enc.out_ptr = enc.area + RANS_AREA_SIZE;
}

// Encodes the queued symbols last to first, so a decoder reading forwards gets them in queue
// order. Before each step, low bytes go out while x >= f << RANS_RENORM_SHIFT. Then (x / f) *
// RANS_SCALE + x % f + c folds the symbol's slot into x. Returns the bytes used from out to the
// area's end.
uint32_t rans_encoder_finish(RansEncoderState& enc) {
  uint8_t* const area_end = enc.area + RANS_AREA_SIZE;
  uint8_t* out = area_end;
  uint32_t x = RANS_LOWER_BOUND;
  for (uint32_t i = enc.queue_len; i-- > 0;) {
    uint32_t f = enc.freq_queue[i];
    uint32_t c = enc.cum_queue[i];
    uint32_t bound = f << RANS_RENORM_SHIFT;
    while (x >= bound) {
      *--out = static_cast<uint8_t>(x);
      x >>= 8;
    }
    x = (x / f) * RANS_SCALE + (x % f) + c;
  }
  // The final state is written in front of the renormalisation bytes, as the decoder reads it
  // first.
  out -= 4;
  store_u32(out, x);
  enc.state = x;
  enc.out_ptr = out;
  enc.queue_len = 0;
  return static_cast<uint32_t>(area_end - out);
}

// Fewer than four bytes, or a state outside RANS_LOWER_BOUND..RANS_STATE_MAX, is damage. On
// success in_ptr is left just past the state word.
ReadResult rans_decoder_init(RansDecoderState& dec, const uint8_t* start, uint32_t length) {
  dec.overrun = 0;
  dec.in_ptr = start;
  dec.in_end = start + length;
  dec.state = 0;
  if (length < 4) return ReadResult::DAMAGED;
  uint32_t x = load_u32(start);
  dec.state = x;
  dec.in_ptr = start + 4;
  if (x < RANS_LOWER_BOUND || x > RANS_STATE_MAX) return ReadResult::DAMAGED;
  return ReadResult::OK;
}
