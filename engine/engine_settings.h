// The settings the engine reads: written by the command line's switches, and when extracting
// the window size by each entry.
#pragma once

#include <cstdint>

#include "engine/format_constants.h"

struct EngineSettings {
  uint32_t window_size = WINDOW_SIZE_DEFAULT;  // power of two, 8 MiB to 1 GiB
  uint8_t hash_bits = 23;                      // 21 to 30
  int32_t hash_shift_adj = 7;                  // 30 - hash_bits
  uint32_t hash_orders = 5;                    // 3 to 11
  int32_t hash_level = 6;                      // 11 - hash_orders
  uint8_t lazy_eval = 0;
};

extern EngineSettings g_settings;
