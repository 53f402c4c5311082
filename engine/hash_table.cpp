// The hash table's memory and its reset. What the table holds since the last reset is
// recorded as the segments whose positions were entered. A position's slots follow from the
// bytes it was hashed from: the segment's own, which the window keeps, and behind its end a
// tail that is not in the window (the next segment was not filtered yet, or there were
// zeros), which is kept here. The record holds while the segments are few, follow each other
// in the window and share one set of hash settings; past that the reset clears the whole
// table.
#include "engine/hash_table.h"

#include <cstdlib>
#include <cstring>

#include "engine/alloc.h"
#include "platform/platform.h"

HashTable g_hash_table;

uint64_t hash_table_entries(uint32_t hash_bits) {
  return (static_cast<uint64_t>(1) << hash_bits) + HASH_TABLE_EXTRA;
}

namespace {

constexpr uint32_t HASHED_SEGMENTS_MAX = 64;

struct HashedSegment {
  uint32_t window_pos;
  uint32_t len;
  uint8_t tail[HASH_CONTEXT_MAX];
};

struct HashedTrace {
  HashedSegment segments[HASHED_SEGMENTS_MAX];
  uint32_t count = 0;
  uint64_t positions = 0;
  bool whole = false;  // too much to hash again: clear the whole table
  uint32_t orders = 0;
  int32_t level = 0;
  int32_t shift_adj = 0;
};

HashedTrace g_hashed;

// Hashing a position again costs a few random stores, clearing the table one sequential
// pass: past a 32nd of the table's slots the pass is the cheaper.
bool few_enough(uint64_t positions) {
  return positions * g_settings.hash_orders <= hash_table_entries(g_settings.hash_bits) / 32;
}

bool settings_hold() {
  return g_hashed.orders == g_settings.hash_orders && g_hashed.level == g_settings.hash_level &&
         g_hashed.shift_adj == g_settings.hash_shift_adj;
}

inline void clear_slots_of(const uint8_t* p) {
  uint32_t slots[HASH_ORDERS_MAX];
  hash_slots(p, slots);
  for (uint32_t i = 0; i < g_settings.hash_orders; i++) g_hash_table.slots[slots[i]] = 0;
}

void clear_segment_slots(const uint8_t* window, const HashedSegment& seg) {
  const uint8_t* bytes = window + seg.window_pos;
  uint32_t direct = seg.len > HASH_CONTEXT_MAX ? seg.len - HASH_CONTEXT_MAX : 0;
  for (uint32_t q = 0; q < direct; q++) clear_slots_of(bytes + q);
  uint8_t end[2 * HASH_CONTEXT_MAX];
  uint32_t rest = seg.len - direct;
  memcpy(end, bytes + direct, rest);
  memcpy(end + rest, seg.tail, HASH_CONTEXT_MAX);
  for (uint32_t q = 0; q < rest; q++) clear_slots_of(end + q);
}

// The recorded segments still stand in the window they were hashed in.
bool segments_in_window(const uint8_t* window, uint32_t window_bytes) {
  if (window == nullptr) return false;
  const HashedSegment& last = g_hashed.segments[g_hashed.count - 1];
  return static_cast<uint64_t>(last.window_pos) + last.len <= window_bytes;
}

}  // namespace

void hash_table_reserve() {
  if (g_hash_table.slots != nullptr) return;
  const uint64_t entries = hash_table_entries(g_settings.hash_bits);
  alloc_or_die(g_hash_table.slots, entries * sizeof(uint32_t));
  plat_advise_random_access(g_hash_table.slots, static_cast<size_t>(entries * sizeof(uint32_t)));
  g_hash_table.entries = entries;
}

void note_hashed_segment(const uint8_t* data, uint32_t window_pos, uint32_t len) {
  if (g_hashed.whole || len == 0) return;
  if (g_hashed.count == 0) {
    g_hashed.orders = g_settings.hash_orders;
    g_hashed.level = g_settings.hash_level;
    g_hashed.shift_adj = g_settings.hash_shift_adj;
  }
  const HashedSegment* last = g_hashed.count > 0 ? &g_hashed.segments[g_hashed.count - 1] : nullptr;
  // A segment over an earlier one would change the bytes that one is hashed from.
  const bool follows = last == nullptr || window_pos >= last->window_pos + last->len;
  if (g_hashed.count == HASHED_SEGMENTS_MAX || !follows || !settings_hold() ||
      !few_enough(g_hashed.positions + len)) {
    g_hashed.whole = true;
    return;
  }
  HashedSegment& seg = g_hashed.segments[g_hashed.count++];
  seg.window_pos = window_pos;
  seg.len = len;
  memcpy(seg.tail, data + len, HASH_CONTEXT_MAX);
  g_hashed.positions += len;
}

uint64_t hash_table_reset(bool compressing, const uint8_t* window, uint32_t window_bytes) {
  // The settings do not change within a run; a table of another size is made anew.
  if (g_hash_table.slots != nullptr && compressing &&
      g_hash_table.entries != hash_table_entries(g_settings.hash_bits)) {
    free(g_hash_table.slots);
    g_hash_table.slots = nullptr;
    g_hash_table.entries = 0;
  }
  uint64_t cleared = 0;
  if (g_hash_table.slots != nullptr && (g_hashed.count > 0 || g_hashed.whole)) {
    if (g_hashed.whole || !settings_hold() || !segments_in_window(window, window_bytes)) {
      memset(g_hash_table.slots, 0, static_cast<size_t>(g_hash_table.entries * sizeof(uint32_t)));
      cleared = g_hash_table.entries;
    } else {
      for (uint32_t k = 0; k < g_hashed.count; k++) {
        clear_segment_slots(window, g_hashed.segments[k]);
      }
      cleared = g_hashed.positions * g_settings.hash_orders;
    }
  }
  g_hashed.count = 0;
  g_hashed.positions = 0;
  g_hashed.whole = false;
  return cleared;
}
