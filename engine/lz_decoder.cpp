// The LZ block decoder. A valid block never makes it leave its inputs: the encoder never codes
// a segment across the window end, a match past the segment's end, or a source past the
// window end, and its streams hold every byte and bit that are read. Each of these facts is
// checked, so a damaged block is reported and never reads or writes outside the window, the
// block area or the chunk buffer. The window receives the block's (filtered) bytes; the
// chunk buffer gets a copy for the inverse filters and the output file.
#include "engine/lz_decoder.h"

#include <cstring>

#include "engine/bit_stream.h"
#include "engine/block_format.h"
#include "engine/engine_state.h"
#include "engine/format_constants.h"

namespace {

// Copies of at least this many bytes, 16 or more apart, move 16 bytes at a time.
constexpr uint32_t BLOCK_MOVE = 16;

}  // namespace

void copy_bytes(const uint8_t* src, uint8_t* dst, uint32_t count) {
  if (count >= BLOCK_MOVE) {
    if (src > dst || static_cast<size_t>(dst - src) >= count) {
      // Every byte is read before the copy overwrites it: the forward copy is a move.
      memmove(dst, src, count);
      return;
    }
    if (static_cast<size_t>(dst - src) >= BLOCK_MOVE) {
      // Each 16-byte piece reads only bytes that earlier pieces have finished.
      while (count >= BLOCK_MOVE) {
        memcpy(dst, src, BLOCK_MOVE);
        dst += BLOCK_MOVE;
        src += BLOCK_MOVE;
        count -= BLOCK_MOVE;
      }
    }
  }
  while (count-- != 0) *dst++ = *src++;
}

ReadResult lz_decompress_block(uint8_t* window, uint32_t pos, uint32_t& length) {
  uint32_t len = 0;
  KRU_CHECK(get_block_length(pos, len));  // also: the block ends inside the window
  const uint32_t window_size = g_settings.window_size;
  BlockDecoder dec;
  KRU_CHECK(lz_decoder_begin_block(dec));

  const uint32_t mask = window_size - 1;
  uint16_t* const flags = g_models.flag_probs;
  uint32_t* const rep = g_models.rep_distances;
  uint8_t state = g_models.coder_state;
  uint32_t e = pos;
  const uint32_t end = pos + len;
  ReadResult result = ReadResult::OK;
  while (e < end) {
    // A stream that has run out only yields garbage from here on: stop at once.
    if ((dec.rc.overrun | dec.rans.overrun | dec.bits.overrun) != 0) break;
    if (rc_decode_bit(dec.rc, flags[state]) == 0) {
      window[e++] = static_cast<uint8_t>(rans_decode_symbol(dec.rans, g_models.literal_model));
      state = STATE_AFTER_LITERAL;
      continue;
    }
    uint32_t d;
    uint32_t count;
    if (rc_decode_bit(dec.rc, flags[state + 1]) != 0) {
      d = decode_distance(dec.rans, dec.bits);
      uint32_t cls = distance_class(d);
      count = decode_length(dec.rc, dec.bits, g_models.len_tree_ptrs[2 + cls]) + 2 + cls;
      state = cls == 0 ? STATE_AFTER_MATCH : STATE_AFTER_LONG_MATCH;
      memmove(rep + 1, rep, (NUM_REP_DISTANCES - 1) * sizeof(rep[0]));
      rep[0] = d;
    } else if (rc_decode_bit(dec.rc, flags[state + 2]) != 0) {
      d = rep[0];
      count = 1;
      state = STATE_AFTER_SHORT_REP;
    } else {
      uint32_t k = rc_decode_tree4(dec.rc, g_models.rep_tree_ptrs[state / 3]);
      d = rep[k];
      if (k <= 3) {
        count = decode_length(dec.rc, dec.bits, g_models.len_tree_ptrs[0]) + 2;
      } else {
        count = decode_length(dec.rc, dec.bits, g_models.len_tree_ptrs[1]) + 3;
      }
      state = STATE_AFTER_MATCH;
      memmove(rep + 1, rep, k * sizeof(rep[0]));
      rep[0] = d;
    }
    uint32_t src = (e - d - 1) & mask;
    if (count > end - e || count > window_size - src) {
      result = ReadResult::DAMAGED;
      break;
    }
    copy_bytes(window + src, window + e, count);
    e += count;
  }
  g_models.coder_state = state;
  KRU_CHECK(result);
  KRU_CHECK(lz_decoder_end_block(dec));
  memcpy(g_buffers.chunk_buf, window + pos, len);
  length = len;
  return ReadResult::OK;
}
