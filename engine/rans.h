// Adaptive frequency models and the byte-wise rANS coder for literals and distance slots.
#pragma once

#include <cstdint>

constexpr uint32_t RANS_SCALE_BITS = 13;
constexpr uint32_t MODEL_INIT_COUNT = 32;
constexpr uint32_t MODEL_REBUILD_AT = 0x1FFF;
constexpr uint32_t RANS_LOWER_BOUND = 0x800000;
constexpr uint32_t RANS_QUEUE_CAPACITY = 0x1000001;

struct FrequencyModel {
  uint32_t counter;               // symbols since the last rebuild; rebuild at MODEL_REBUILD_AT
  uint32_t nsym;                  // 256
  uint16_t freq[256];             // coding frequencies, sum at most 1 << RANS_SCALE_BITS
  uint16_t count[256];            // adaptive counts, each at least 1
  uint16_t cum[256];              // start slot of each symbol
  uint8_t slot_symbol[1 << RANS_SCALE_BITS];
};
