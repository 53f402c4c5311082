// The LZ block encoder. Every byte of the segment is coded exactly once, in position order, and
// written into the window as it is coded, so the window always holds exactly what the decoder
// will hold; the hash table receives every coded position. Greedy parsing takes what the match
// finder proposes; lazy evaluation may code the byte before a new-distance match alone when the
// search one byte further scores better than the score s0 where the deferral began.
#include "engine/lz_encoder.h"

#include <cstring>

#include "engine/bit_stream.h"
#include "engine/block_format.h"
#include "engine/engine_state.h"
#include "engine/format_constants.h"
#include "engine/hash_table.h"
#include "engine/match_finder.h"

namespace {

// The segment being coded, with the hash slots of its coming positions.
struct Segment {
  const uint8_t* data;
  uint32_t window_pos;
  uint32_t len;
  SlotRing& ring;
};

void code_literal(uint8_t byte) {
  uint8_t s = g_models.coder_state;
  rc_encode_bit(g_encoder.rc, g_models.flag_probs[s], 0);
  rans_encode_symbol(g_encoder.rans, g_models.literal_model, byte);
  g_models.coder_state = STATE_AFTER_LITERAL;
}

void code_short_rep() {
  uint8_t s = g_models.coder_state;
  rc_encode_bit(g_encoder.rc, g_models.flag_probs[s], 1);
  rc_encode_bit(g_encoder.rc, g_models.flag_probs[s + 1], 0);
  rc_encode_bit(g_encoder.rc, g_models.flag_probs[s + 2], 1);
  g_models.coder_state = STATE_AFTER_SHORT_REP;
}

void code_repeat_match(uint32_t k, uint32_t length) {
  uint8_t s = g_models.coder_state;
  rc_encode_bit(g_encoder.rc, g_models.flag_probs[s], 1);
  rc_encode_bit(g_encoder.rc, g_models.flag_probs[s + 1], 0);
  rc_encode_bit(g_encoder.rc, g_models.flag_probs[s + 2], 0);
  rc_encode_tree4(g_encoder.rc, k, g_models.rep_index_trees[s / 3]);
  encode_length(g_encoder.rc, length - repeat_min_length(k),
                g_models.len_trees[repeat_length_tree(k)]);
  g_models.coder_state = STATE_AFTER_MATCH;
  uint32_t* rep = g_models.rep_distances;
  uint32_t d = rep[k];
  memmove(rep + 1, rep, k * sizeof(rep[0]));
  rep[0] = d;
}

void code_new_match(uint32_t d, uint32_t length) {
  uint8_t s = g_models.coder_state;
  rc_encode_bit(g_encoder.rc, g_models.flag_probs[s], 1);
  rc_encode_bit(g_encoder.rc, g_models.flag_probs[s + 1], 1);
  encode_distance(g_encoder.rans, d);
  uint32_t cls = distance_class(d);
  encode_length(g_encoder.rc, length - (cls + 2), g_models.len_trees[2 + cls]);
  g_models.coder_state = cls == 0 ? STATE_AFTER_MATCH : STATE_AFTER_LONG_MATCH;
  uint32_t* rep = g_models.rep_distances;
  memmove(rep + 1, rep, (NUM_REP_DISTANCES - 1) * sizeof(rep[0]));
  rep[0] = d;
}

// The upkeep after an event of n bytes at pos: the window takes the coded bytes, and the
// positions a match covers after its first enter the hash table. Returns the next position.
uint32_t finish_event(const Segment& seg, uint32_t pos, uint32_t n) {
  memcpy(g_window.data + seg.window_pos + pos, seg.data + pos, n);
  for (uint32_t q = pos + 1; q < pos + n; q++) hash_insert_position(seg.ring, q);
  return pos + n;
}

// Codes the byte at pos alone: a short rep when repeat distance 0 reproduces it, else a literal.
uint32_t code_single(const Segment& seg, uint32_t pos, uint8_t short_rep) {
  if (short_rep) {
    code_short_rep();
  } else {
    code_literal(seg.data[pos]);
  }
  return finish_event(seg, pos, 1);
}

// Codes the search result m at pos; short_rep is the flag of the search that produced it.
uint32_t code_result(const Segment& seg, uint32_t pos, const MatchCandidate& m,
                     uint8_t short_rep) {
  if (m.length < 2) return code_single(seg, pos, short_rep);
  if (m.rep_index != 0) {
    code_repeat_match(m.rep_index - 1u, m.length);
  } else {
    code_new_match(m.dist, m.length);
  }
  return finish_event(seg, pos, m.length);
}

// Lazy evaluation of the new-distance match m (length >= 2) found at pos. Returns the position
// after the last event it coded.
uint32_t code_lazy(const Segment& seg, uint32_t pos, MatchCandidate m, uint8_t short_rep,
                   MatchCandidate& cand) {
  const int32_t s0 = m.score;
  find_match_lookahead(cand, seg.ring, pos + m.length);
  int32_t sum = m.score + cand.score;
  for (;;) {
    find_match_insert(cand, seg.ring, pos + 1);
    const MatchCandidate m1 = cand;
    const uint8_t short_rep1 = g_short_rep_flag;
    find_match_lookahead(cand, seg.ring, pos + 1 + m1.length);
    const int32_t sum1 = m1.score + cand.score;
    // Deferring must gain more than 8, the score of the one byte it codes alone: a tuned
    // margin that the archives' bytes depend on.
    if (sum1 <= sum + 8 || m1.score <= s0) return code_result(seg, pos, m, short_rep);
    pos = code_single(seg, pos, short_rep);
    m = m1;
    short_rep = short_rep1;
    sum = sum1;
    if (m.rep_index != 0) return code_result(seg, pos, m, short_rep);
  }
}

}  // namespace

void lz_compress_block(const uint8_t* data, uint32_t window_pos, uint32_t len) {
  note_window_written(window_pos, len);
  note_hashed_segment(data, window_pos, len);
  put_block_length(len);
  lz_encoder_begin_block();
  SlotRing ring;
  slot_ring_begin(ring, data, window_pos, len);
  const Segment seg = {data, window_pos, len, ring};
  MatchCandidate cand = {0, 0, 0, 0};
  uint32_t pos = 0;
  while (pos < len) {
    find_match_insert(cand, ring, pos);
    const MatchCandidate m = cand;
    const uint8_t short_rep = g_short_rep_flag;
    if (g_settings.lazy_eval && m.rep_index == 0 && m.length >= 2) {
      pos = code_lazy(seg, pos, m, short_rep, cand);
    } else {
      pos = code_result(seg, pos, m, short_rep);
    }
  }
  lz_encoder_end_block();
}
