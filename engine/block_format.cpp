// The block writer (start and end of a block's three coders, the three parts appended to the
// archive) and the block reader (the parts into block_area with every length checked first,
// the start of the three decoders).
#include "engine/block_format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/alloc.h"
#include "engine/engine_state.h"
#include "engine/stream_io.h"
#include "engine/varint.h"

static_assert(BLOCK_AREA_SIZE >= CHUNK_MAX + BLOCK_AREA_SPARE, "ordinary blocks fit");
static_assert(PART2_MAX >= CHUNK_MAX / 2 + 1 + 3,
              "at most 4 raw bits per byte of a segment, and the 3 bytes a put touches behind");

namespace {

// Bytes of bit_stream_buf that the last block may have left non-zero. put_bits only ORs
// bits below bit_pos into the buffer, so after a block they all lie below bit_stream_len.
// The buffer comes zero-filled from its allocation, so the first block clears nothing (and
// touches none of its pages before it writes them).
uint32_t s_bit_stream_dirty = 0;

uint64_t s_block_bytes_read = 0;

void write_bytes(const uint8_t* data, uint32_t count) {
  if (count > 0) fwrite(data, 1, count, g_io.out_file);
  g_io.entry_length += count;
}

void write_part_length(uint32_t length) {
  // Part lengths stay far below VARINT_MAX, so the write cannot fail.
  bool written = write_varint(length);
  (void)written;
}

// Makes block_area hold at least `needed` bytes, keeping its first `keep` bytes.
void ensure_block_area(uint64_t needed, uint32_t keep) {
  if (needed <= g_buffers.block_area_size) return;
  uint8_t* grown = nullptr;
  alloc_or_die(grown, needed);
  if (keep > 0) memcpy(grown, g_buffers.block_area, keep);
  if (g_buffers.block_area != g_buffers.block_area_fixed) free(g_buffers.block_area);
  g_buffers.block_area = grown;
  g_buffers.block_area_size = static_cast<uint32_t>(needed);
}

// One part: its varint length, checked against what remains and the part's limits, then
// its bytes at block_area[offset].
ReadResult read_part(uint64_t& available, uint32_t offset, uint32_t min_length,
                     uint32_t max_length, uint32_t& length) {
  uint64_t value = 0;
  KRU_CHECK(read_varint(value));
  uint32_t size = varint_size(value);
  if (size > available) return ReadResult::DAMAGED;
  available -= size;
  if (value > available || value < min_length || value > max_length) return ReadResult::DAMAGED;
  length = static_cast<uint32_t>(value);
  ensure_block_area(static_cast<uint64_t>(offset) + length + BLOCK_AREA_SPARE, offset);
  if (fread(g_buffers.block_area + offset, 1, length, g_io.in_file) != length) {
    return ReadResult::DAMAGED;
  }
  available -= length;
  return ReadResult::OK;
}

}  // namespace

void put_block_length(uint32_t length) {
  uint32_t v = length - 1;
  uint8_t* p = g_buffers.block_area + g_buffers.block_off;
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
  g_buffers.block_off += 3;
}

void lz_encoder_begin_block() {
  g_buffers.bit_stream = g_buffers.bit_stream_buf;
  g_buffers.bit_pos = 0;
  g_buffers.bit_stream_len = 0;
  memset(g_buffers.bit_stream, 0, s_bit_stream_dirty);
  s_bit_stream_dirty = 0;

  g_buffers.rc_stream = g_buffers.rc_stream_buf;
  g_buffers.rc_stream_len = 0;
  rc_encoder_init(g_encoder.rc, g_buffers.rc_stream_buf, g_buffers.rc_stream_size);

  rans_encoder_begin(g_encoder.rans);
}

void lz_encoder_end_block() {
  bit_stream_bytes();
  s_bit_stream_dirty = g_buffers.bit_stream_len;
  uint32_t rans_bytes = rans_encoder_finish(g_encoder.rans);

  rc_encoder_flush(g_encoder.rc);
  // The encoder may have moved to a larger buffer; it becomes the writer's buffer.
  g_buffers.rc_stream_buf = g_encoder.rc.out_start;
  g_buffers.rc_stream_size = static_cast<uint32_t>(g_encoder.rc.out_end - g_encoder.rc.out_start);
  g_buffers.rc_stream = g_buffers.rc_stream_buf;
  g_buffers.rc_stream_len = rc_encoded_bytes(g_encoder.rc);

  uint32_t header = static_cast<uint32_t>(g_buffers.block_off);
  write_part_length(header + rans_bytes);
  write_bytes(g_buffers.block_area, header);
  write_bytes(g_encoder.rans.out_ptr, rans_bytes);
  g_buffers.block_off = 0;

  write_part_length(g_buffers.bit_stream_len);
  write_bytes(g_buffers.bit_stream, g_buffers.bit_stream_len);
  g_buffers.bit_stream_len = 0;

  write_part_length(g_buffers.rc_stream_len);
  write_bytes(g_buffers.rc_stream, g_buffers.rc_stream_len);
  g_buffers.rc_stream_len = 0;
}

ReadResult read_block_parts(uint64_t available) {
  const uint64_t available_before = available;
  uint32_t l1 = 0, l2 = 0, l3 = 0;
  // The shortest first part is a tag 0 header and the state; the tag then sets the real minimum.
  KRU_CHECK(read_part(available, 0, first_part_min(BLOCK_TAG_PLAIN), PART1_MAX, l1));
  if (!first_part_fits(g_buffers.block_area, l1)) return ReadResult::DAMAGED;
  KRU_CHECK(read_part(available, l1, PART2_MIN, PART2_MAX, l2));
  KRU_CHECK(read_part(available, l1 + l2, PART3_MIN, PART3_MAX, l3));
  memset(g_buffers.block_area + l1 + l2 + l3, 0, BLOCK_AREA_SPARE);

  g_buffers.bit_stream = g_buffers.block_area + l1;
  g_buffers.bit_stream_len = l2;
  g_buffers.rc_stream = g_buffers.block_area + l1 + l2;
  g_buffers.rc_stream_len = l3;
  g_buffers.block_off = 0;
  s_block_bytes_read = available_before - available;
  return ReadResult::OK;
}

uint64_t block_bytes_read() { return s_block_bytes_read; }

ReadResult get_block_length(uint32_t window_pos, uint32_t& length) {
  const uint8_t* p = g_buffers.block_area + g_buffers.block_off;
  length = segment_length_at(p);
  g_buffers.block_off += 3;
  uint32_t window_size = g_settings.window_size;
  if (g_window.data == nullptr || g_window.allocated_size != window_size ||
      window_pos >= window_size || length > window_size - window_pos) {
    return ReadResult::DAMAGED;
  }
  note_window_written(window_pos, length);
  return ReadResult::OK;
}

ReadResult lz_decoder_begin_block(BlockDecoder& dec) {
  uint32_t part1_len = static_cast<uint32_t>(g_buffers.bit_stream - g_buffers.block_area);
  uint32_t off = static_cast<uint32_t>(g_buffers.block_off);
  g_buffers.bit_pos = 0;
  bit_reader_init(dec.bits, g_buffers.bit_stream, g_buffers.bit_stream_len);
  rc_decoder_init(dec.rc, g_buffers.rc_stream, g_buffers.rc_stream_len);
  if (off > part1_len) return ReadResult::DAMAGED;
  return rans_decoder_init(dec.rans, g_buffers.block_area + off, part1_len - off);
}
