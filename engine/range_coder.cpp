// Set-up of the range coder and the slow path that enlarges the encoder's output buffer.
// The hot operations are inline in range_coder.h.
#include "engine/range_coder.h"

#include <cstdlib>
#include <cstring>

#include "engine/alloc.h"

// Starts with a full range and cache_size 1, so the first output byte is the cache's initial 0x00.
void rc_encoder_init(RangeEncoderState& rc, uint8_t* out, uint32_t capacity) {
  rc.low = 0;
  rc.range = 0xFFFFFFFFu;
  rc.cache = 0;
  rc.cache_size = 1;
  rc.out_start = out;
  rc.out_ptr = out;
  rc.out_end = out + capacity;
}

// Doubles the capacity, or grows it to used + needed when doubling is not enough (capacity 100,
// used 98, needed 300: 398), and fails beyond 32 bits. out_ptr keeps its offset in the new buffer.
void rc_grow_output(RangeEncoderState& rc, uint32_t needed) {
  uint64_t used = static_cast<uint64_t>(rc.out_ptr - rc.out_start);
  uint64_t capacity = static_cast<uint64_t>(rc.out_end - rc.out_start);
  uint64_t new_capacity = capacity * 2;
  if (new_capacity < used + needed) new_capacity = used + needed;
  if (new_capacity > 0xFFFFFFFFu) fail_no_memory();
  uint8_t* out = nullptr;
  alloc_or_die(out, new_capacity);
  if (used > 0) memcpy(out, rc.out_start, static_cast<size_t>(used));
  free(rc.out_start);
  rc.out_start = out;
  rc.out_ptr = out + used;
  rc.out_end = out + new_capacity;
}

// The first of the five bytes is the encoder's leading 0x00, which the 32-bit shifts push out of
// code again. A part shorter than five bytes sets overrun.
void rc_decoder_init(RangeDecoderState& rc, const uint8_t* start, uint32_t length) {
  rc.range = 0xFFFFFFFFu;
  rc.code = 0;
  rc.in_ptr = start;
  rc.in_end = start + length;
  rc.overrun = 0;
  for (int i = 0; i < 5; i++) rc.code = (rc.code << 8) | rc_next_byte(rc);
}
