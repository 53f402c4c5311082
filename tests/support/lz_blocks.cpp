/*
 * Drives the engine's LZ block coder directly, with no archive around it. lz_compress_all and
 * lz_decompress_all reset the engine and code a whole input as tag-0 blocks through temporary
 * streams, using whatever settings apply_lz_settings last put in g_settings. EventWriter instead
 * writes each literal and match with the coders' own bit and symbol operations, keeping
 * coder_state and the repeat distances as the decoder will. All share the engine's globals
 * (window, buffers, models, g_io), so runs must not be interleaved, and an EventWriter is used as
 * construct, begin, events, end, finish.
 */
#include "support/lz_blocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "archiver/command_line.h"
#include "engine/bit_stream.h"
#include "engine/block_format.h"
#include "engine/chunk_coder.h"
#include "engine/engine_state.h"
#include "engine/format_constants.h"
#include "engine/lz_decoder.h"
#include "engine/lz_encoder.h"
#include "engine/stream_io.h"
#include "engine/varint.h"

void apply_lz_settings(const LzRunSettings& s) {
  g_settings.window_size = s.window_size;
  set_hash_digit(static_cast<int>(s.hash_digit));
  set_method_level(static_cast<int>(s.method_digit), s.lazy ? 1 : 0);
}

Bytes lz_compress_all(const Bytes& input, uint32_t segment_max) {
  engine_setup(g_settings.window_size, ENGINE_COMPRESS);
  engine_reset_models();
  reset_output_counters();
  g_io.out_file = tmpfile();
  size_t done = 0;
  while (done < input.size()) {
    const uint32_t chunk = next_chunk_length(input.size() - done);
    uint8_t* buf = g_buffers.chunk_buf;
    memcpy(buf, input.data() + done, chunk);
    // Zeroes the spare bytes after the chunk so nothing from an earlier, longer chunk is left past
    // its end.
    memset(buf + chunk, 0, CHUNK_SPARE);
    for (uint32_t off = 0; off < chunk;) {
      // A chunk of 10000 bytes with segment_max 4096 gives segments of 4096, 4096 and 1808, each
      // its own block behind a plain tag.
      uint32_t n = chunk - off < segment_max ? chunk - off : segment_max;
      g_buffers.block_area[g_buffers.block_off++] = BLOCK_TAG_PLAIN;
      lz_compress_block(buf + off, g_window.pos, n);
      advance_window_pos(n);
      off += n;
    }
    done += chunk;
  }
  FILE* f = g_io.out_file;
  // Cleared before closing so later code cannot reach the closed stream through g_io.
  g_io.out_file = nullptr;
  return contents_and_close(f);
}

ReadResult lz_decompress_all(const Bytes& file, uint64_t size, Bytes& out) {
  engine_setup(g_settings.window_size, ENGINE_EXTRACT);
  engine_reset_models();
  reset_read_counters();
  FILE* f = stream_of(file);
  g_io.in_file = f;
  ReadResult result = ReadResult::OK;
  uint64_t produced = 0;
  while (produced < size) {
    long at = ftell(f);
    // The bytes left after the current position are passed as the limit for this block's parts.
    result = read_block_parts(file.size() - static_cast<uint64_t>(at));
    if (result != ReadResult::OK) break;
    if (g_buffers.block_area[0] != BLOCK_TAG_PLAIN) {
      result = ReadResult::DAMAGED;
      break;
    }
    // Decoding starts past the tag byte.
    g_buffers.block_off = 1;
    uint32_t n = 0;
    result = lz_decompress_block(g_window.data, g_window.pos, n);
    if (result != ReadResult::OK) break;
    out.insert(out.end(), g_buffers.chunk_buf, g_buffers.chunk_buf + n);
    produced += n;
    advance_window_pos(n);
  }
  g_io.in_file = nullptr;
  fclose(f);
  return result;
}

namespace {

// Codes b with the flag probability at coder_state + offset; offsets 0, 1 and 2 are what the
// decoder reads as flags[state], flags[state+1] and flags[state+2].
void flag_bit(uint32_t offset, uint32_t b) {
  rc_encode_bit(g_encoder.rc, g_models.flag_probs[g_models.coder_state + offset], b);
}

}  // namespace

EventWriter::EventWriter(uint32_t window_size) {
  apply_lz_settings({window_size, 0, 3, false});
  engine_setup(window_size, ENGINE_COMPRESS);
  engine_reset_models();
  reset_output_counters();
  g_io.out_file = tmpfile();
}

void EventWriter::begin(uint32_t length) {
  g_buffers.block_area[g_buffers.block_off++] = BLOCK_TAG_PLAIN;
  put_block_length(length);
  lz_encoder_begin_block();
}

void EventWriter::end() { lz_encoder_end_block(); }

void EventWriter::literal(uint8_t byte) {
  flag_bit(0, 0);
  rans_encode_symbol(g_encoder.rans, g_models.literal_model, byte);
  g_models.coder_state = 0;
}

void EventWriter::literals(const char* s) {
  while (*s != 0) literal(static_cast<uint8_t>(*s++));
}

// Flags 1, 0, 1: the decoder repeats rep[0] for one byte and leaves the repeat distances as they
// are.
void EventWriter::short_rep() {
  flag_bit(0, 1);
  flag_bit(1, 0);
  flag_bit(2, 1);
  g_models.coder_state = 9;
}

void EventWriter::rep_match(uint32_t k, uint32_t value) {
  flag_bit(0, 1);
  flag_bit(1, 0);
  flag_bit(2, 0);
  rc_encode_tree4(g_encoder.rc, k, g_models.rep_index_trees[g_models.coder_state / 3]);
  encode_length(g_encoder.rc, value, g_models.len_trees[repeat_length_tree(k)]);
  g_models.coder_state = 6;
  uint32_t* rep = g_models.rep_distances;
  uint32_t d = rep[k];
  // Moves rep[k] to the front: rep 10, 20, 30 with k 2 becomes 30, 10, 20; k 0 changes nothing.
  memmove(rep + 1, rep, k * sizeof(rep[0]));
  rep[0] = d;
}

void EventWriter::new_match(uint32_t d, uint32_t value) {
  flag_bit(0, 1);
  flag_bit(1, 1);
  encode_distance(g_encoder.rans, d);
  uint32_t cls = distance_class(d);
  encode_length(g_encoder.rc, value, g_models.len_trees[2 + cls]);
  g_models.coder_state = cls == 0 ? 6 : 3;
  uint32_t* rep = g_models.rep_distances;
  // Every distance moves down one place, the last is dropped and d comes first.
  memmove(rep + 1, rep, (NUM_REP_DISTANCES - 1) * sizeof(rep[0]));
  rep[0] = d;
}

Bytes EventWriter::finish() {
  FILE* f = g_io.out_file;
  g_io.out_file = nullptr;
  return contents_and_close(f);
}

Bytes join_parts(const BlockParts& parts) {
  FILE* f = tmpfile();
  g_io.out_file = f;
  for (const Bytes* p : {&parts.p1, &parts.p2, &parts.p3}) {
    // Each part is written as its varint length followed by its bytes.
    EXPECT_TRUE(write_varint(p->size()));
    fwrite(p->data(), 1, p->size(), f);
  }
  g_io.out_file = nullptr;
  return contents_and_close(f);
}

ReadResult read_one_block(const Bytes& file) {
  FILE* f = stream_of(file);
  g_io.in_file = f;
  ReadResult r = read_block_parts(file.size());
  g_io.in_file = nullptr;
  fclose(f);
  // Points past the tag byte as lz_decompress_all does, so lz_decompress_block starts at the
  // block's body.
  g_buffers.block_off = 1;
  return r;
}
