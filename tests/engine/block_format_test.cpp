/*
 * Checks the block layout written by lz_encoder_end_block and read back by read_block_parts,
 * get_block_length and the block decoders. As the expected bytes show, a block is three parts,
 * each led by a varint length. The first part holds the tag, its parameter bytes, a three-byte
 * big-endian field of length minus one and a four-byte rANS start state. The second holds the
 * raw-bit bytes, and the third at least five range-coder bytes. Reading takes engine_setup for
 * extraction, a fed input stream, read_block_parts, get_block_length with block_off on the length
 * field, and then lz_decoder_begin_block, in that order.
 */
#include "engine/block_format.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "archiver/command_line.h"
#include "engine/engine_state.h"
#include "engine/stream_io.h"
#include "support/engine_globals.h"
#include "support/stream_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class BlockFormat : public EngineGlobalsTest {
 protected:
  void SetUp() override {
    set_hash_digit(0);  // the smallest table
    g_settings.window_size = WINDOW_SIZE_MIN;
    engine_setup(WINDOW_SIZE_MIN, ENGINE_COMPRESS);
    engine_reset_models();
    reset_output_counters();
    // Each test writes into a fresh temporary file, which written() reads back whole.
    g_io.out_file = tmpfile();
  }
  void TearDown() override {
    if (g_io.out_file) fclose(g_io.out_file);
    if (g_io.in_file) fclose(g_io.in_file);
    g_io.out_file = g_io.in_file = nullptr;
    EngineGlobalsTest::TearDown();
  }

  // Starts a block: the tag and its parameters, then the length field.
  void begin(Bytes tag_and_params, uint32_t length) {
    // The tag and parameters must go in before put_block_length, which continues at block_off
    // behind them.
    for (uint8_t b : tag_and_params) g_buffers.block_area[g_buffers.block_off++] = b;
    put_block_length(length);
    lz_encoder_begin_block();
  }

  Bytes written() { return contents_of(g_io.out_file); }

  // Puts bytes into the input stream for the reader.
  void feed(const Bytes& b) {
    if (g_io.in_file) fclose(g_io.in_file);
    g_io.in_file = stream_of(b);
  }
};

TEST_F(BlockFormat, MinimalBlocksOfEveryTag) {
  const struct {
    Bytes tag_and_params;
    uint32_t length;
    Bytes expected;
  } cases[] = {
      {{0}, 1, {0x08, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0x05, 0, 0, 0, 0, 0}},
      {{1, 4}, 0x1000000,
       {0x09, 1, 4, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0x05, 0, 0, 0, 0, 0}},
      {{2, 2, 3}, 0x123456,
       {0x0A, 2, 2, 3, 0x12, 0x34, 0x55, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0x05, 0, 0, 0, 0, 0}},
      {{3, 2, 2}, 2,
       {0x0A, 3, 2, 2, 0, 0, 1, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0x05, 0, 0, 0, 0, 0}},
  };
  // The length field holds length - 1 big-endian: 1 gives 00 00 00, 0x1000000 gives FF FF FF and
  // 0x123456 gives 12 34 55; L1 is 8 for tag 0 and grows by one per parameter byte, to 9 for tag 1
  // and 10 for tags 2 and 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // A fresh file per case keeps written() to this one block.
    fclose(g_io.out_file);
    g_io.out_file = tmpfile();
    g_io.entry_length = 0;
    begin(c.tag_and_params, c.length);
    lz_encoder_end_block();
    Bytes out = written();
    EXPECT_EQ(out, c.expected);
    // entry_length counts every byte written, and block_off returns to 0 for the next block.
    EXPECT_EQ(g_io.entry_length, out.size());
    EXPECT_EQ(g_buffers.block_off, 0);
  }
}

TEST_F(BlockFormat, RawBitsEndingOnAByteBoundaryAddAZeroByte) {
  begin({0}, 10);
  put_bits(0xAB, 8);
  lz_encoder_end_block();
  Bytes out = written();
  // The first part (9 bytes with its varint), then L2 = 2: AB 00.
  ASSERT_GE(out.size(), 12u);
  EXPECT_EQ(Bytes(out.begin() + 9, out.begin() + 12), (Bytes{0x02, 0xAB, 0x00}));
}

TEST_F(BlockFormat, NextBlockStartsWithAClearRawBitBuffer) {
  begin({0}, 10);
  // 2400 bits of ones fill 300 bytes of the raw-bit buffer, which the second block must not
  // inherit.
  for (int i = 0; i < 100; i++) put_bits(0xFFFFFF, 24);
  lz_encoder_end_block();
  begin({0}, 10);
  put_bits(0, 3);
  lz_encoder_end_block();
  // The minimal third part is six bytes (05 and five bytes), so the second block's L2 and its raw
  // byte lie eight and seven bytes from the end.
  Bytes out = written();
  // The second block's raw-bit part is the single byte 00, not left-over ones.
  EXPECT_EQ(Bytes(out.end() - 8, out.end() - 6), (Bytes{0x01, 0x00}));
}

// A whole block through the writer and back through the reader and the decoders.
struct Event {
  int kind;  // 0: flag, 1: literal, 2: distance, 3: length
  uint32_t value;
};

std::vector<Event> random_events(uint32_t seed, int count) {
  std::mt19937 rng(seed);
  std::vector<Event> ev;
  for (int i = 0; i < count; i++) {
    int kind = static_cast<int>(rng() % 4);
    uint32_t v = 0;
    // Flags are 1 for about one draw in five, literals range from 0 to 63 * 3 = 189, distances
    // take every magnitude below 2^30, and lengths stay below 300.
    if (kind == 0) v = rng() % 5 == 0;
    if (kind == 1) v = static_cast<uint32_t>((rng() % 64) * (rng() % 4));
    if (kind == 2) v = static_cast<uint32_t>(rng() >> (2 + rng() % 30));
    if (kind == 3) v = static_cast<uint32_t>(rng() % 300);
    ev.push_back({kind, v});
  }
  return ev;
}

// Flags and lengths go to the range coder, literals and distance slots to rANS, and the extra bits
// of distances and lengths to the raw-bit part, so a block of events fills all three parts.
void encode_events(const std::vector<Event>& ev) {
  for (const Event& e : ev) {
    if (e.kind == 0) rc_encode_bit(g_encoder.rc, g_models.flag_probs[0], e.value);
    if (e.kind == 1) rans_encode_symbol(g_encoder.rans, g_models.literal_model, e.value);
    if (e.kind == 2) encode_distance(g_encoder.rans, e.value);
    if (e.kind == 3) encode_length(g_encoder.rc, e.value, g_models.len_trees[2]);
  }
}

// Decoding follows the encoding order and models exactly; the first mismatch is reported as
// DAMAGED, otherwise the result is lz_decoder_end_block's check of the parts.
ReadResult decode_events(const std::vector<Event>& ev, BlockDecoder& dec) {
  for (size_t i = 0; i < ev.size(); i++) {
    const Event& e = ev[i];
    uint32_t got = 0;
    if (e.kind == 0) got = rc_decode_bit(dec.rc, g_models.flag_probs[0]);
    if (e.kind == 1) got = rans_decode_symbol(dec.rans, g_models.literal_model);
    if (e.kind == 2) got = decode_distance(dec.rans, dec.bits);
    if (e.kind == 3) got = decode_length(dec.rc, dec.bits, g_models.len_trees[2]);
    if (got != e.value) return ReadResult::DAMAGED;
  }
  return lz_decoder_end_block(dec);
}

TEST_F(BlockFormat, RoundTripThroughTheArchiveStream) {
  // One block per tag, from no events at all up to 40000.
  const std::vector<Event> blocks[] = {random_events(1, 0), random_events(2, 1),
                                       random_events(3, 5000), random_events(4, 40000)};
  const Bytes tags[] = {{0}, {1, 8}, {2, 4, 1}, {3, 2, 2}};
  for (int b = 0; b < 4; b++) {
    begin(tags[b], 1000 + b);
    encode_events(blocks[b]);
    lz_encoder_end_block();
  }
  Bytes archive = written();
  EXPECT_EQ(g_io.entry_length, archive.size());

  // The decoders start from the models' reset state, as the encoders did.
  engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
  engine_reset_models();
  feed(archive);
  uint64_t available = archive.size();
  for (int b = 0; b < 4; b++) {
    SCOPED_TRACE(b);
    long start = ftell(g_io.in_file);
    ASSERT_EQ(read_block_parts(available), ReadResult::OK);
    // available shrinks by what each block consumed, so the reader is always told how much of the
    // stream remains.
    available -= static_cast<uint64_t>(ftell(g_io.in_file) - start);
    EXPECT_EQ(g_buffers.block_area[0], tags[b][0]);
    // The header size counts the tag, its parameters and the three length bytes, so this puts
    // block_off on the length field; for tag 0 that is 4 - 3 = 1.
    g_buffers.block_off = static_cast<int32_t>(block_header_size(tags[b][0]) - 3);
    uint32_t length = 0;
    ASSERT_EQ(get_block_length(0, length), ReadResult::OK);
    EXPECT_EQ(length, 1000u + b);
    EXPECT_EQ(g_buffers.block_off, static_cast<int32_t>(block_header_size(tags[b][0])));
    BlockDecoder dec;
    ASSERT_EQ(lz_decoder_begin_block(dec), ReadResult::OK);
    EXPECT_EQ(decode_events(blocks[b], dec), ReadResult::OK);
    // Every decoder consumed exactly its part.
    EXPECT_EQ(dec.rc.in_ptr, dec.rc.in_end);
    EXPECT_EQ(dec.rans.in_ptr, dec.rans.in_end);
    // The raw bits end inside the part's last byte, per the writer's bit_pos / 8 + 1 rule.
    EXPECT_EQ(dec.bits.bit_pos / 8 + 1, g_buffers.bit_stream_len);
  }
  // No bytes are left between the last block and the end of the stream.
  EXPECT_EQ(available, 0u);
  EXPECT_EQ(getc(g_io.in_file), EOF);
}

TEST_F(BlockFormat, DecoderRunningPastAPartIsDamage) {
  std::vector<Event> ev = random_events(5, 3000);
  begin({0}, 100);
  encode_events(ev);
  lz_encoder_end_block();
  Bytes block = written();
  engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
  engine_reset_models();
  // Decoding more events than were coded runs out of some part; the reader stays inside.
  std::vector<Event> more = ev;
  for (int i = 0; i < 20000; i++) more.push_back({i % 4, 0});
  feed(block);
  ASSERT_EQ(read_block_parts(block.size()), ReadResult::OK);
  // Tag 0 has no parameters, so its length field starts at offset 1.
  g_buffers.block_off = 1;
  uint32_t length = 0;
  ASSERT_EQ(get_block_length(0, length), ReadResult::OK);
  BlockDecoder dec;
  ASSERT_EQ(lz_decoder_begin_block(dec), ReadResult::OK);
  for (const Event& e : more) {
    if (e.kind == 0) rc_decode_bit(dec.rc, g_models.flag_probs[0]);
    if (e.kind == 1) rans_decode_symbol(dec.rans, g_models.literal_model);
    if (e.kind == 2) decode_distance(dec.rans, dec.bits);
    if (e.kind == 3) decode_length(dec.rc, dec.bits, g_models.len_trees[2]);
  }
  // The decode calls' results go unchecked; the overrun shows up when the block is ended.
  EXPECT_EQ(lz_decoder_end_block(dec), ReadResult::DAMAGED);
}

// Should a block's range-coder bytes fill rc_stream, the writer moves to a larger buffer
// and keeps it; the block is the same as with a buffer that was large enough.
TEST_F(BlockFormat, FullRangeCoderBufferIsEnlarged) {
  std::vector<Event> ev = random_events(6, 20000);
  begin({0}, 100);
  encode_events(ev);
  lz_encoder_end_block();
  Bytes roomy = written();

  engine_reset_models();
  fclose(g_io.out_file);
  g_io.out_file = tmpfile();
  uint8_t* before = g_buffers.rc_stream_buf;
  g_buffers.rc_stream_size = 16;  // pretend the buffer is nearly full from the start
  begin({0}, 100);
  encode_events(ev);
  lz_encoder_end_block();
  // The enlarged buffer yields the same bytes as the block written with the roomy one.
  EXPECT_EQ(written(), roomy);
  EXPECT_NE(g_buffers.rc_stream_buf, before);
  EXPECT_GT(g_buffers.rc_stream_size, 16u);
  // Leave the process with a buffer of the usual size, as the next set-up would make it.
  free(g_buffers.rc_stream_buf);
  g_buffers.rc_stream_buf = nullptr;
  engine_setup(g_settings.window_size, ENGINE_COMPRESS);
}

// A valid minimal tag-0 block: L1 8, L2 1, L3 5.
const Bytes MINIMAL = {0x08, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0x05, 0, 0, 0, 0, 0};

TEST_F(BlockFormat, ReaderLaysThePartsOutBackToBack) {
  feed(MINIMAL);
  ASSERT_EQ(read_block_parts(MINIMAL.size()), ReadResult::OK);
  // Part one fills the start of block_area (8 bytes), and the raw bits follow at +8 and the
  // range-coder bytes at +9, with no gaps.
  EXPECT_EQ(g_buffers.bit_stream, g_buffers.block_area + 8);
  EXPECT_EQ(g_buffers.bit_stream_len, 1u);
  EXPECT_EQ(g_buffers.rc_stream, g_buffers.block_area + 9);
  EXPECT_EQ(g_buffers.rc_stream_len, 5u);
  EXPECT_EQ(g_buffers.block_off, 0);
  // The area holds part one without its varint, from the tag on.
  EXPECT_EQ(memcmp(g_buffers.block_area, MINIMAL.data() + 1, 8), 0);
}

TEST_F(BlockFormat, ReaderDamageCases) {
  const Bytes part1_tag0 = {0, 0, 0, 0, 0x00, 0x00, 0x80, 0x00};
  const Bytes part2 = {0x01, 0x00};
  const Bytes part3 = {0x05, 0, 0, 0, 0, 0};
  const struct {
    const char* name;
    Bytes bytes;
    uint64_t available;  // 0: the bytes' own length
    ReadResult expected;
  } cases[] = {
      {"minimal block", MINIMAL, 0, ReadResult::OK},
      {"tag 1, h 5", cat({{0x09, 1, 4, 0, 0, 0, 0x00, 0x00, 0x80, 0x00}, part2, part3}), 0,
       ReadResult::OK},
      {"tag 4", cat({{0x08, 4, 0, 0, 0, 0x00, 0x00, 0x80, 0x00}, part2, part3}), 0,
       ReadResult::DAMAGED},
      {"tag 255", cat({{0x0A, 255, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x00}, part2, part3}), 0,
       ReadResult::DAMAGED},
      {"L1 7 < h + 4", cat({{0x07, 0, 0, 0, 0, 0x00, 0x00, 0x80}, part2, part3}), 0,
       ReadResult::DAMAGED},
      {"L1 8 for tag 1", cat({{0x08, 1, 4, 0, 0, 0, 0x00, 0x00, 0x80}, part2, part3}), 0,
       ReadResult::DAMAGED},
      {"L1 9 for tag 2", cat({{0x09, 2, 2, 2, 0, 0, 0, 0x00, 0x00, 0x80}, part2, part3}), 0,
       ReadResult::DAMAGED},
      {"L1 0", cat({{0x00}, part2, part3}), 0, ReadResult::DAMAGED},
      {"L2 0", cat({{0x08}, part1_tag0, {0x00}, part3}), 0, ReadResult::DAMAGED},
      {"L3 4", cat({{0x08}, part1_tag0, part2, {0x04, 0, 0, 0, 0}}), 0, ReadResult::DAMAGED},
      {"L3 0", cat({{0x08}, part1_tag0, part2, {0x00}}), 0, ReadResult::DAMAGED},
      {"malformed varint", {0x80, 0x80, 0x80, 0x80, 0x80}, 0, ReadResult::DAMAGED},
      {"empty stream", {}, 100, ReadResult::DAMAGED},
      {"parts longer than what remains", MINIMAL, MINIMAL.size() - 1, ReadResult::DAMAGED},
      {"L1 beyond any writer", {0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFFFFULL, ReadResult::DAMAGED},
      {"L3 beyond any writer", cat({{0x08}, part1_tag0, part2, {0xFF, 0xFF, 0xFF, 0x7F}}),
       0xFFFFFFFFFFULL, ReadResult::DAMAGED},
  };
  // Damage comes from tags above 3, from L1 below the header size h plus 4 (8, 9 and 10 for tags
  // 0, 1 and 2), from L2 of 0, from L3 below 5, from a varint that never ends, from a stream
  // shorter than its lengths, and from oversized lengths even with ample room.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    feed(c.bytes);
    EXPECT_EQ(read_block_parts(c.available ? c.available : c.bytes.size()), c.expected);
  }
}

TEST_F(BlockFormat, EveryTruncationIsDamage) {
  // Every prefix of the minimal block, the empty one included, is damaged.
  for (size_t cut = 0; cut < MINIMAL.size(); cut++) {
    SCOPED_TRACE(cut);
    Bytes b(MINIMAL.begin(), MINIMAL.begin() + cut);
    feed(b);
    EXPECT_EQ(read_block_parts(b.size()), ReadResult::DAMAGED);
    // Also when the caller believes more remains: the short read is damage by itself.
    feed(b);
    EXPECT_EQ(read_block_parts(1000), ReadResult::DAMAGED);
  }
}

TEST_F(BlockFormat, LargeBlockEnlargesTheArea) {
  const uint32_t l1 = BLOCK_AREA_SIZE;  // with parts 2 and 3 beyond the fixed area
  Bytes part1(l1, 0x5A);
  part1[0] = 0;
  // Bytes 4 to 7 of part one are the rANS start state behind the tag-0 header, as in MINIMAL.
  const uint8_t state[4] = {0x00, 0x00, 0x80, 0x00};
  memcpy(&part1[4], state, 4);
  // The four-byte varint stores l1 minus 0x204080 (0x80 + 0x4000 + 0x200000) in 7-bit groups, low
  // group first, with the top bit set on every byte but the last.
  const Bytes l1_varint = {static_cast<uint8_t>(0x80 | ((l1 - 0x204080) & 0x7F)),
               static_cast<uint8_t>(0x80 | (((l1 - 0x204080) >> 7) & 0x7F)),
               static_cast<uint8_t>(0x80 | (((l1 - 0x204080) >> 14) & 0x7F)),
               static_cast<uint8_t>((l1 - 0x204080) >> 21)};
  Bytes block = cat({l1_varint, part1, {0x02, 0xC3, 0x3C}, {0x05, 0, 1, 2, 3, 4}});
  feed(block);
  ASSERT_EQ(read_block_parts(block.size()), ReadResult::OK);
  // The area grows to hold all three parts back to back plus four more bytes.
  EXPECT_GE(g_buffers.block_area_size, l1 + 2 + 5 + 4);
  EXPECT_NE(g_buffers.block_area, g_buffers.block_area_fixed);
  // The last byte of part one arrived intact in the new area, and the other parts follow it.
  EXPECT_EQ(g_buffers.block_area[l1 - 1], 0x5A);
  EXPECT_EQ(g_buffers.bit_stream[0], 0xC3);
  EXPECT_EQ(g_buffers.bit_stream[1], 0x3C);
  EXPECT_EQ(g_buffers.rc_stream[4], 4);
  // An ordinary block afterwards still reads.
  feed(MINIMAL);
  EXPECT_EQ(read_block_parts(MINIMAL.size()), ReadResult::OK);
}

TEST_F(BlockFormat, SegmentLengthAgainstTheWindowEnd) {
  // A segment of length field + 1 bytes must end at or before W.
  const uint32_t W = 0x2000000;
  g_settings.window_size = W;
  engine_setup(W, ENGINE_EXTRACT);
  const struct {
    uint32_t length_field, window_pos;
    ReadResult expected;
  } cases[] = {
      {0x000000, 0, ReadResult::OK},
      {0xFFFFFF, W - 0x1000000, ReadResult::OK},  // ends exactly at the end
      {0xFFFFFF, W - 0xFFFFFF, ReadResult::DAMAGED},
      {0x000000, W - 1, ReadResult::OK},
      {0x000001, W - 1, ReadResult::DAMAGED},
      {0x000000, W, ReadResult::DAMAGED},
  };
  // Field FFFFFF means 0x1000000 bytes, which from W - 0x1000000 end exactly at W but from W -
  // 0xFFFFFF run one byte past it; at W - 1 only a length of 1 fits, and position W leaves no room
  // at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window_pos);
    uint8_t* p = g_buffers.block_area + 1;
    p[0] = static_cast<uint8_t>(c.length_field >> 16);
    p[1] = static_cast<uint8_t>(c.length_field >> 8);
    p[2] = static_cast<uint8_t>(c.length_field);
    g_buffers.block_off = 1;
    uint32_t length = 0;
    EXPECT_EQ(get_block_length(c.window_pos, length), c.expected);
    // The length and block_off are set even when the result is DAMAGED.
    EXPECT_EQ(length, c.length_field + 1);
    EXPECT_EQ(g_buffers.block_off, 4);
  }
  // A window that does not match the entry's window size.
  g_settings.window_size = 2 * W;
  g_buffers.block_off = 1;
  uint32_t length = 0;
  EXPECT_EQ(get_block_length(0, length), ReadResult::DAMAGED);
}

TEST_F(BlockFormat, RansStartStateOutOfRangeIsDamage) {
  Bytes b = MINIMAL;
  b[7] = 0x7F;  // state 0x007F0000
  feed(b);
  ASSERT_EQ(read_block_parts(b.size()), ReadResult::OK);
  // Offset 4 is the start state behind tag 0's header.
  g_buffers.block_off = 4;
  BlockDecoder dec;
  // read_block_parts accepted the bytes; the out-of-range state is first rejected when the rANS
  // decoder starts.
  EXPECT_EQ(lz_decoder_begin_block(dec), ReadResult::DAMAGED);
}

}  // namespace
