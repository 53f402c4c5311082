// The LZ match finder: for one position of a segment it picks the best of the 16 repeat
// distances, the one stored window index of each hash order, and a one-byte repeat of the most
// recent distance (the short rep), ranked by a score that estimates the bits a match saves.
// There are no chains: every order keeps one window index per slot, all orders share the one
// table g_hash_table (hash_table.h), and every candidate is verified byte by byte. A match never runs
// past the segment's end, past the window's last index, or beyond MAX_MATCH_LEN.
#pragma once

#include <cstdint>

#include "engine/format_constants.h"
#include "engine/hash_table.h"

// The result of one search. Distances are held as d = distance - 1.
struct MatchCandidate {
  uint32_t dist;      // d of the best candidate; kept from the last search when none is found
  uint32_t length;    // 0: none, 1: the short rep, 2 to MAX_MATCH_LEN: a match
  int32_t score;      // score of the best candidate, 0 when there is none
  uint8_t rep_index;  // 0: a new distance from a hash order; k + 1: repeat distance k
};

// 1 when the last find_match_insert recorded the short rep, that is when repeat distance 0
// reproduces the byte at its position; cleared by both searches.
extern uint8_t g_short_rep_flag;

// The slots of the coming positions of one segment, for the encoder that walks it in
// position order: each position's slots are computed once, SLOT_RING_AHEAD positions before
// they are needed, and the table lines they address and then the window bytes those lines
// point to are fetched into the cache ahead of the search. Only the timing of memory
// accesses depends on this; every search reads the same table entries and bytes as without.
// The slots are computed SLOT_RING_BATCH positions at a time, the dependent multiplies of
// their orders side by side, which keeps up to SLOT_RING_AHEAD + SLOT_RING_BATCH - 1
// positions ahead in the ring.
constexpr uint32_t SLOT_RING_AHEAD = 16;   // table lines fetched
constexpr uint32_t SLOT_RING_FETCH = 8;    // candidates read from the table and fetched
constexpr uint32_t SLOT_RING_BATCH = 8;    // slots computed together
constexpr uint32_t SLOT_RING_SIZE = 32;    // a power of two, holding every position computed
static_assert((SLOT_RING_SIZE & (SLOT_RING_SIZE - 1)) == 0 &&
                  SLOT_RING_SIZE >= SLOT_RING_AHEAD + SLOT_RING_BATCH &&
                  SLOT_RING_SIZE % SLOT_RING_BATCH == 0,
              "the ring holds the current position and every position computed ahead of it, "
              "and a batch never wraps around its end");
static_assert(SLOT_RING_FETCH < SLOT_RING_AHEAD,
              "a position's table lines are fetched before its candidates are read from them");

// The ring's counters. With pos the position last passed to find_match_insert or
// hash_insert_position (every position of the segment once, in order), after that call:
//   pos < fetched <= next <= end,   fetched = min(pos + SLOT_RING_AHEAD, end - 1) + 1,
//   next <= fetched + SLOT_RING_BATCH - 1,
// so next - pos <= SLOT_RING_AHEAD + SLOT_RING_BATCH <= SLOT_RING_SIZE. Row
// ring_index(p) holds the slots of position p exactly while next - SLOT_RING_SIZE <= p < next
// (the next lap overwrites it): pos and every position computed ahead of it. The table
// lines of the positions below fetched have been fetched, and the candidates of
// pos + SLOT_RING_FETCH, when it is below fetched, were fetched at pos.
struct SlotRing {
  const uint8_t* data;  // the segment
  uint32_t window_pos;
  uint32_t end;
  uint32_t next;        // first position whose slots are not computed yet
  uint32_t fetched;     // first position whose table lines are not fetched yet
  uint32_t slots[SLOT_RING_SIZE][HASH_ORDERS_MAX];
};

void slot_ring_begin(SlotRing& ring, const uint8_t* data, uint32_t window_pos, uint32_t end);

// The row of the ring that position pos uses, and that row.
inline uint32_t ring_index(uint32_t pos) { return pos & (SLOT_RING_SIZE - 1); }
inline uint32_t* ring_row(SlotRing& ring, uint32_t pos) { return ring.slots[ring_index(pos)]; }

// Both searches fill out for segment position pos (window index window_pos + pos) of the
// segment data[0 .. end). They read up to HASH_CONTEXT_MAX bytes from data + pos on, also past
// data + end. Preconditions: window_pos + end <= window_size, table allocated.

// Stores the current window index into the slot of every order in use, each before the entry
// it held is tested; sets g_short_rep_flag when the short rep is recorded, else clears it.
// pos < end.
void find_match_insert(MatchCandidate& out, const uint8_t* data, uint32_t window_pos,
                       uint32_t pos, uint32_t end);

// Reads the table only; clears g_short_rep_flag. pos <= end; at pos = end nothing is found.
void find_match_lookahead(MatchCandidate& out, const uint8_t* data, uint32_t window_pos,
                          uint32_t pos, uint32_t end);

// Stores window_pos + pos into the slot of every order in use, computed from data + pos: the
// upkeep of the positions that a match covers after its first.
void hash_insert_position(const uint8_t* data, uint32_t window_pos, uint32_t pos);

// The same three on the ring's segment. Insertions and searches with insertion come in
// non-decreasing position order; a look-ahead may be anywhere from the last insertion on.
void find_match_insert(MatchCandidate& out, SlotRing& ring, uint32_t pos);
void find_match_lookahead(MatchCandidate& out, SlotRing& ring, uint32_t pos);
void hash_insert_position(SlotRing& ring, uint32_t pos);
