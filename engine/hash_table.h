// The match finder's hash table: the hashing of a position into one slot per order, the
// table's memory, and the record of what was entered since the last reset, which lets a reset
// clear just those slots. Slots 0 to 65535 belong to orders 0 and 1; orders 2 to 10 share the
// region behind them, order i at the offset HASH_REGION + (i - 2), so different orders can
// overwrite each other's entries. Every entry is a window index, 0 when empty. The state after
// a reset is the all-zero table of fresh memory.
#pragma once

#include <cstdint>

#include "engine/engine_settings.h"
#include "engine/format_constants.h"
#include "engine/little_endian.h"

struct HashTable {
  uint32_t* slots = nullptr;  // compression only: window positions, one per slot
  uint64_t entries = 0;       // entries of the allocation
};

extern HashTable g_hash_table;

constexpr uint32_t HASH_MULTIPLIER = 153;
constexpr uint32_t HASH_ORDERS_MAX = 11;
// Bytes after a segment position that the hashing of its highest order reads.
constexpr uint32_t HASH_CONTEXT_MAX = 20;
static_assert(CHUNK_SPARE >= HASH_CONTEXT_MAX,
              "the zero bytes behind a chunk hold what hashing reads past its end");

// Entries of the table for -h's hash_bits: one slot per hash value of the higher orders,
// behind the HASH_REGION slots of orders 0 and 1 and followed by 8 spare entries
// (HASH_TABLE_EXTRA).
uint64_t hash_table_entries(uint32_t hash_bits);

// Allocates the zero-filled table for g_settings.hash_bits when there is none.
void hash_table_reserve();

// The table's part of a reset. When compressing, a table of another size than
// g_settings.hash_bits asks for is released (hash_table_reserve makes it anew). Every slot
// written since the last reset goes back to 0: by hashing the same positions again while they
// are few, else by clearing the whole table. window (window_bytes long, null when there is
// none) is the window as coding left it, so the reset runs before the window is cleared. With
// no table it only forgets what it had recorded. Returns the number of slots cleared.
uint64_t hash_table_reset(bool compressing, const uint8_t* window, uint32_t window_bytes);

// Records that the encoder enters every position of the segment data[0 .. len) at window
// index window_pos into the table, so that the next reset can clear just their slots. Called
// at the start of every block, before the positions are entered;
// data[len .. len + HASH_CONTEXT_MAX) must be readable.
void note_hashed_segment(const uint8_t* data, uint32_t window_pos, uint32_t len);

// --- Hashing ----------------------------------------------------------------------------------

// The shift of order i is HASH_SHIFT_TABLE[i + hash_level] + hash_shift_adj.
inline constexpr uint8_t HASH_SHIFT_TABLE[HASH_ORDERS_MAX] = {0, 0, 5, 5, 4, 4, 3, 3, 3, 2, 2};

// Orders 3 to 10 mix in the context bytes after those of the order below: single bytes,
// then pairs, then 4-byte words (the value at the offset, masked to its width).
inline constexpr uint8_t MIX_OFFSET[HASH_ORDERS_MAX] = {0, 0, 0, 3, 4, 5, 6, 8, 10, 12, 16};
inline constexpr uint32_t MIX_MASK[HASH_ORDERS_MAX] = {
    0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
static_assert(MIX_OFFSET[HASH_ORDERS_MAX - 1] + 4 == HASH_CONTEXT_MAX,
              "the highest order reads the last context byte");

// The slots of orders 0 and 1: the first byte, and the first two bytes as a 16-bit value
// (order 1 shares order 0's slot where the second byte is 0).
inline void low_order_slots(const uint8_t* p, uint32_t* slots) {
  slots[0] = p[0];
  slots[1] = p[0] + (static_cast<uint32_t>(p[1]) << 8);
}

inline uint32_t rotl5(uint32_t v) { return (v << 5) | (v >> 27); }

// The slot of order 2: the first three bytes hashed into the region behind orders 0 and 1.
inline uint32_t order2_slot(const uint8_t* p, uint32_t shift) {
  const uint32_t v = p[0] + (static_cast<uint32_t>(p[1]) << 8) + (static_cast<uint32_t>(p[2]) << 16);
  return ((v * HASH_MULTIPLIER) >> shift) + HASH_REGION;
}

// The slot of order i (3 and up), from the slot of order i - 1 and the bytes order i adds.
inline uint32_t next_order_slot(uint32_t below, const uint8_t* p, uint32_t i, uint32_t shift) {
  const uint32_t mix = load_u32(p + MIX_OFFSET[i]) & MIX_MASK[i];
  return (((rotl5(below) ^ mix) * HASH_MULTIPLIER) >> shift) + HASH_REGION + (i - 2);
}

// The slots of orders 0 to hash_orders - 1 for the bytes at p, which reads up to
// HASH_CONTEXT_MAX bytes from p on.
inline void hash_slots(const uint8_t* p, uint32_t* slots) {
  const uint8_t* shifts = HASH_SHIFT_TABLE + g_settings.hash_level;
  const uint32_t adj = static_cast<uint32_t>(g_settings.hash_shift_adj);
  const uint32_t orders = g_settings.hash_orders;
  low_order_slots(p, slots);
  uint32_t s = order2_slot(p, shifts[2] + adj);
  slots[2] = s;
  for (uint32_t i = 3; i < orders; i++) {
    s = next_order_slot(s, p, i, shifts[i] + adj);
    slots[i] = s;
  }
}
