/*
 * Tests the adaptive frequency model and the rANS coder built on it: the model's start state and
 * rebuild point, the bytes the encoder emits per symbol, round trips through two interleaved
 * models, and how the decoder meets bad start states and truncated parts. Encoding always runs
 * through the global g_encoder.rans: begin, one rans_encode_symbol per symbol, then finish, after
 * which out_ptr holds the bytes. Decoding works only if the decoder's models start from the same
 * reset and see the same symbols in the same order, since both sides end with byte-identical
 * models.
 */
#include "engine/rans.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/engine_state.h"
#include "engine/format_constants.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every test starts from model_reset so that encoder and decoder models begin identical.
std::unique_ptr<FrequencyModel> fresh_model() {
  auto m = std::make_unique<FrequencyModel>();
  model_reset(*m);
  return m;
}

// Every symbol keeps frequency and count of at least 1, cum is the running sum of freq, and each
// slot of a symbol's range maps back to it in slot_symbol.
void expect_model_invariants(const FrequencyModel& m) {
  uint32_t sum = 0;
  for (uint32_t s = 0; s < 256; s++) {
    ASSERT_GE(m.freq[s], 1) << s;
    ASSERT_GE(m.count[s], 1) << s;
    ASSERT_EQ(m.cum[s], sum) << s;
    // After reset, for example, symbol 3 owns slots 96 to 127.
    for (uint32_t k = m.cum[s]; k < m.cum[s] + m.freq[s]; k++) ASSERT_EQ(m.slot_symbol[k], s);
    sum += m.freq[s];
  }
  ASSERT_LE(sum, RANS_SCALE);
}

// Codes the symbols (each with its model) and returns the rANS bytes in decoder order.
Bytes encode(const std::vector<uint8_t>& symbols, FrequencyModel& model) {
  RansEncoderState& enc = g_encoder.rans;
  rans_encoder_begin(enc);
  for (uint8_t s : symbols) rans_encode_symbol(enc, model, s);
  uint32_t n = rans_encoder_finish(enc);
  // The bytes are copied out because the next encode reuses the same global encoder state.
  return Bytes(enc.out_ptr, enc.out_ptr + n);
}

TEST(FrequencyModel, AfterResetEverySymbolCostsEightBits) {
  auto m = fresh_model();
  EXPECT_EQ(m->nsym, 256u);
  // 256 start counts of 16 give 4096; 256 frequencies of 32 split the slots evenly.
  EXPECT_EQ(m->counter, 4096u);
  for (uint32_t s = 0; s < 256; s++) {
    EXPECT_EQ(m->freq[s], 32);
    EXPECT_EQ(m->cum[s], 32 * s);
    EXPECT_EQ(m->count[s], 16);
    for (uint32_t k = 0; k < 32; k++) ASSERT_EQ(m->slot_symbol[32 * s + k], s);
  }
}

TEST(FrequencyModel, FirstRebuildAtThe4096thSymbol) {
  auto m = fresh_model();
  RansEncoderState& enc = g_encoder.rans;
  rans_encoder_begin(enc);
  // 4095 symbols 'a' leave the counter at 8191 with the start frequencies still in use.
  for (int i = 0; i < 4095; i++) rans_encode_symbol(enc, *m, 'a');
  // The counter adds one per symbol: 4096 + 4095 = 8191.
  EXPECT_EQ(m->counter, 8191u);
  EXPECT_EQ(m->freq['a'], 32);
  EXPECT_EQ(m->count['a'], 16 + 4095);
  // The 4096th is queued with the start pair, then the rebuild copies the counts (sum 8191).
  rans_encode_symbol(enc, *m, 'b');
  // The queued pair is the one in force before the rebuild, so the encoder reads freq and cum
  // before updating the model.
  EXPECT_EQ(enc.freq_queue[4095], 32);
  EXPECT_EQ(enc.cum_queue[4095], 32 * 'b');
  EXPECT_EQ(m->freq['a'], 16 + 4095);
  EXPECT_EQ(m->freq['b'], 16);
  EXPECT_EQ(m->freq['c'], 16);
  uint32_t sum = 0;
  for (uint32_t s = 0; s < 256; s++) sum += m->freq[s];
  // The counts before halving sum to 255 * 16 + 16 + 4095 = 8191, and become the new frequencies.
  EXPECT_EQ(sum, 8191u);
  EXPECT_EQ(m->count['b'], 8 + 1);  // halved in the rebuild, then incremented
  // Halving rounds up: (4111 + 1) / 2 = 2056.
  EXPECT_EQ(m->count['a'], (16 + 4095 + 1) / 2);
  expect_model_invariants(*m);
  uint32_t counts = 0;
  for (uint32_t s = 0; s < 256; s++) counts += m->count[s];
  EXPECT_EQ(m->counter + 1, counts);
  rans_encoder_finish(enc);
}

TEST(FrequencyModel, UnusedSymbolsKeepFrequencyOne) {
  auto m = fresh_model();
  for (int i = 0; i < 100000; i++) model_update(*m, 7);
  expect_model_invariants(*m);
  // The rounding-up halving keeps a count of 1 at 1, so an unused symbol never drops to zero.
  EXPECT_EQ(m->freq[8], 1);
  EXPECT_EQ(m->count[8], 1);
  EXPECT_GT(m->freq[7], 7000);
}

TEST(RansEncoder, EmptyStreamIsTheStartState) {
  auto m = fresh_model();
  // An empty stream is only the four-byte start state 0x800000, least significant byte first.
  EXPECT_EQ(encode({}, *m), (Bytes{0x00, 0x00, 0x80, 0x00}));
}

TEST(RansEncoder, RenormalisationBytesPerSymbol) {
  // Frequency 32 (after reset) emits at most 1 byte per symbol; frequency 1 up to 2.
  {
    auto m = fresh_model();
    std::vector<uint8_t> syms(4000);
    std::mt19937 rng(3);
    for (auto& s : syms) s = static_cast<uint8_t>(rng());
    Bytes out = encode(syms, *m);
    // 4 bytes of state plus one byte for each symbol.
    EXPECT_EQ(out.size(), 4 + syms.size());  // 8 bits each, exactly
  }
  {
    auto m = fresh_model();
    for (int i = 0; i < 100000; i++) model_update(*m, 0);
    model_rebuild(*m);  // a fresh rebuild leaves room for 400 more symbols before the next
    ASSERT_EQ(m->freq[1], 1);
    ASSERT_LT(m->counter + 400, MODEL_REBUILD_AT);
    // Each symbol of frequency 1 costs 13 bits: more than one byte, never more than two.
    std::vector<uint8_t> rare(400, 1);
    Bytes out = encode(rare, *m);
    EXPECT_LE(out.size(), 4 + 2 * rare.size());
    // The lower bound is 4 + 400 * 13 / 8 = 654 bytes.
    EXPECT_GE(out.size(), 4 + 13 * rare.size() / 8);
  }
}

struct RoundTripCase {
  const char* name;
  uint32_t seed;
  uint32_t count;
  int alphabet;  // symbols drawn from 0..alphabet-1, skewed by squaring
};

const RoundTripCase ROUND_TRIPS[] = {
    {"one symbol", 1, 1, 256},
    {"uniform", 2, 30000, 256},
    {"skewed", 3, 60000, 256},
    {"two symbols", 4, 40000, 2},
    {"single symbol run across rebuilds", 5, 50000, 1},
};

TEST(RansCoder, RoundTripsConsumeExactlyTheBytesWritten) {
  for (const RoundTripCase& c : ROUND_TRIPS) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(c.seed);
    std::vector<uint8_t> syms(c.count);
    std::vector<int> which(c.count);
    for (uint32_t i = 0; i < c.count; i++) {
      uint32_t r = rng() % static_cast<uint32_t>(c.alphabet);
      // Squaring pulls values toward zero: r = 128 becomes 64, and r = 16 becomes 1.
      if (c.seed == 3) r = (r * r) / 256;
      syms[i] = static_cast<uint8_t>(r);
      // A random choice of model per symbol; the decoder replays the same choices.
      which[i] = static_cast<int>(rng() & 1);
    }
    auto lit = fresh_model(), dist = fresh_model();
    RansEncoderState& enc = g_encoder.rans;
    rans_encoder_begin(enc);
    for (uint32_t i = 0; i < c.count; i++) rans_encode_symbol(enc, which[i] ? *dist : *lit, syms[i]);
    uint32_t n = rans_encoder_finish(enc);
    ASSERT_LE(n, 4 + 2 * c.count);
    // The buffer holds exactly n bytes, so in_ptr ending at part + n shows every byte was read and
    // none beyond.
    uint8_t* part = static_cast<uint8_t*>(malloc(n));
    memcpy(part, enc.out_ptr, n);

    auto lit2 = fresh_model(), dist2 = fresh_model();
    RansDecoderState dec;
    ASSERT_EQ(rans_decoder_init(dec, part, n), ReadResult::OK);
    for (uint32_t i = 0; i < c.count; i++) {
      ASSERT_EQ(rans_decode_symbol(dec, which[i] ? *dist2 : *lit2), syms[i]) << i;
    }
    EXPECT_EQ(dec.in_ptr, part + n);
    EXPECT_EQ(dec.overrun, 0u);
    // Matching models show that both sides made the same updates and rebuilds.
    EXPECT_EQ(memcmp(lit.get(), lit2.get(), sizeof(FrequencyModel)), 0);
    EXPECT_EQ(memcmp(dist.get(), dist2.get(), sizeof(FrequencyModel)), 0);
    free(part);
  }
}

TEST(RansCoder, UniformRandomLiteralsCostAboutOneByteEach) {
  const uint32_t count = 1 << 20;
  std::vector<uint8_t> syms(count);
  std::mt19937 rng(9);
  for (auto& s : syms) s = static_cast<uint8_t>(rng());
  auto m = fresh_model();
  Bytes out = encode(syms, *m);
  double ratio = static_cast<double>(out.size()) / count;
  // Random literals cannot be coded below 8 bits; the ratio must land between 0.1% and 0.3% above
  // one byte.
  EXPECT_GT(ratio, 1.0010);
  EXPECT_LT(ratio, 1.0030);
}

TEST(RansDecoder, DamageIsReportedAndStaysInsideThePart) {
  // Start states outside 0x800000..0x7FFFFFFF, and parts too short for the state.
  const struct {
    Bytes part;
    ReadResult init;
  } cases[] = {
      {{0x00, 0x00, 0x80, 0x00}, ReadResult::OK},
      {{0xFF, 0xFF, 0xFF, 0x7F}, ReadResult::OK},
      {{0xFF, 0xFF, 0x7F, 0x00}, ReadResult::DAMAGED},
      {{0x00, 0x00, 0x00, 0x80}, ReadResult::DAMAGED},
      {{0x00, 0x00, 0x80}, ReadResult::DAMAGED},
      {{}, ReadResult::DAMAGED},
  };
  for (const auto& c : cases) {
    RansDecoderState dec;
    // One spare byte keeps the allocation non-empty when the part is empty.
    uint8_t* part = static_cast<uint8_t*>(malloc(c.part.size() + 1));
    if (!c.part.empty()) memcpy(part, c.part.data(), c.part.size());
    EXPECT_EQ(rans_decoder_init(dec, part, static_cast<uint32_t>(c.part.size())), c.init);
    free(part);
  }
  // A truncated stream: decoding goes on with zeros, sets overrun, never reads past the end.
  auto m = fresh_model();
  std::vector<uint8_t> syms(1000);
  std::mt19937 rng(4);
  for (auto& s : syms) s = static_cast<uint8_t>(rng());
  Bytes out = encode(syms, *m);
  // Ten bytes are cut, and 2000 symbols are decoded, twice as many as were coded.
  uint32_t cut = static_cast<uint32_t>(out.size()) - 10;
  uint8_t* part = static_cast<uint8_t*>(malloc(cut));
  memcpy(part, out.data(), cut);
  auto m2 = fresh_model();
  RansDecoderState dec;
  ASSERT_EQ(rans_decoder_init(dec, part, cut), ReadResult::OK);
  for (int i = 0; i < 2000; i++) rans_decode_symbol(dec, *m2);
  // After many reads past the end, overrun is 1 and in_ptr stays at the end of the part.
  EXPECT_EQ(dec.overrun, 1u);
  EXPECT_EQ(dec.in_ptr, part + cut);
  free(part);
}

}  // namespace
