// Throughput of the block coders on their own: range-coded decisions, rANS literals and raw
// bit fields, each encoded and decoded over a few million items. Prints, never fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/bit_stream.h"
#include "engine/engine_state.h"
#include "engine/range_coder.h"
#include "engine/rans.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void report(const char* what, uint32_t items, double secs) {
  printf("%-28s %8.1f M/s\n", what, items / secs / 1e6);
}

}  // namespace

int main() {
  // Each test codes 8 Mi items; the range coder's buffer is one byte per decision.
  const uint32_t n = 8u << 20;
  std::mt19937 rng(1);
  std::vector<uint8_t> bits(n), syms(n);
  std::vector<uint32_t> fields(n);
  for (uint32_t i = 0; i < n; i++) {
    // About one decision in five is 1, giving the adaptive probability a skew to learn; symbols
    // are products of two values 0-15, an uneven distribution, and fields are 10 bits.
    bits[i] = (rng() % 5) == 0;
    syms[i] = static_cast<uint8_t>((rng() % 16) * (rng() % 16));
    fields[i] = rng() & 0x3FF;
  }

  // Range coder.
  uint8_t* rc_buf = static_cast<uint8_t*>(calloc(n, 1));
  RangeEncoderState enc;
  rc_encoder_init(enc, rc_buf, n);
  uint16_t p = PROB_INIT;
  auto t = Clock::now();
  for (uint32_t i = 0; i < n; i++) rc_encode_bit(enc, p, bits[i]);
  rc_encoder_flush(enc);
  report("rc_encode_bit", n, seconds_since(t));
  RangeDecoderState dec;
  rc_decoder_init(dec, enc.out_start, rc_encoded_bytes(enc));
  // The decoder's probability must start from the same value as the encoder's so it adapts the
  // same way.
  p = PROB_INIT;
  // Decoded values are summed and printed so the decoding loops have a result.
  uint32_t check = 0;
  t = Clock::now();
  for (uint32_t i = 0; i < n; i++) check += rc_decode_bit(dec, p);
  report("rc_decode_bit", n, seconds_since(t));

  // rANS literals.
  static FrequencyModel model;
  model_reset(model);
  RansEncoderState& rans = g_encoder.rans;
  rans_encoder_begin(rans);
  t = Clock::now();
  for (uint32_t i = 0; i < n; i++) rans_encode_symbol(rans, model, syms[i]);
  uint32_t rans_bytes = rans_encoder_finish(rans);
  report("rans_encode (queue + pass)", n, seconds_since(t));
  // The decoder must start from the same frequencies the encoder started from.
  model_reset(model);
  RansDecoderState rdec;
  if (rans_decoder_init(rdec, rans.out_ptr, rans_bytes) != ReadResult::OK) return 1;
  t = Clock::now();
  for (uint32_t i = 0; i < n; i++) check += rans_decode_symbol(rdec, model);
  report("rans_decode_symbol", n, seconds_since(t));

  // Raw bits, 10 at a time.
  std::vector<uint8_t> raw(n * 2 + 4, 0);
  g_buffers.bit_stream = raw.data();
  g_buffers.bit_pos = 0;
  t = Clock::now();
  for (uint32_t i = 0; i < n; i++) put_bits(fields[i], 10);
  report("put_bits (10 bits)", n, seconds_since(t));
  BitReader br;
  // The part's length is bit_pos / 8 + 1, as bit_stream_bytes gives it.
  bit_reader_init(br, raw.data(), g_buffers.bit_pos / 8 + 1);
  t = Clock::now();
  for (uint32_t i = 0; i < n; i++) check += get_bits(br, 10);
  report("get_bits (10 bits)", n, seconds_since(t));

  printf("(checksum %u)\n", check);
  free(enc.out_start);
  return 0;
}
