/*
 * Decodes one LZ block into the window: each step reads a flag bit, then a literal or a match
 * whose distance and length come from the range, rANS and bit readers, updating coder_state and
 * the repeat distances in g_models.
 */
#include "support/reference_decoder.h"

#include <cstring>

#include "engine/bit_stream.h"
#include "engine/block_format.h"
#include "engine/engine_state.h"
#include "engine/format_constants.h"

ReadResult reference_lz_decompress_block(uint8_t* window, uint32_t pos, uint32_t& length) {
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
    // Stops as soon as any of the three readers has run past its data.
    if ((dec.rc.overrun | dec.rans.overrun | dec.bits.overrun) != 0) break;
    if (rc_decode_bit(dec.rc, flags[state]) == 0) {
      window[e++] = static_cast<uint8_t>(rans_decode_symbol(dec.rans, g_models.literal_model));
      state = 0;
      continue;
    }
    uint32_t d;
    uint32_t count;
    if (rc_decode_bit(dec.rc, flags[state + 1]) != 0) {
      d = decode_distance(dec.rans, dec.bits);
      uint32_t cls = distance_class(d);
      count = decode_length(dec.rc, dec.bits, g_models.len_tree_ptrs[2 + cls]) + 2 + cls;
      state = cls == 0 ? 6 : 3;
      memmove(rep + 1, rep, (NUM_REP_DISTANCES - 1) * sizeof(rep[0]));
      rep[0] = d;
    } else if (rc_decode_bit(dec.rc, flags[state + 2]) != 0) {
      d = rep[0];
      count = 1;
      state = 9;
    } else {
      uint32_t k = rc_decode_tree4(dec.rc, g_models.rep_tree_ptrs[state / 3]);
      d = rep[k];
      count = decode_length(dec.rc, dec.bits, g_models.len_tree_ptrs[repeat_length_tree(k)]) +
              repeat_min_length(k);
      state = 6;
      memmove(rep + 1, rep, k * sizeof(rep[0]));
      rep[0] = d;
    }
    // Distance d points d + 1 bytes back, wrapped by the mask: e 100 with d 0 gives src 99.
    uint32_t src = (e - d - 1) & mask;
    // Rejects a match running past the block's end or past the window's end from its source.
    if (count > end - e || count > window_size - src) {
      result = ReadResult::DAMAGED;
      break;
    }
    // Copying byte by byte lets a match overlap its own output: src 99, count 5 repeats one byte
    // five times.
    for (uint32_t i = 0; i < count; i++) window[e + i] = window[src + i];
    e += count;
  }
  // Stored before the result is checked.
  g_models.coder_state = state;
  KRU_CHECK(result);
  KRU_CHECK(lz_decoder_end_block(dec));
  memcpy(g_buffers.chunk_buf, window + pos, len);
  length = len;
  return ReadResult::OK;
}
