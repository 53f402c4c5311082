// A small, fully specified generator for test inputs: the same numbers on every machine and
// with every standard library, unlike the library's distributions.
#pragma once

#include <cstdint>

struct XorShift32 {
  uint32_t s;
  explicit XorShift32(uint32_t seed) : s(seed ? seed : 1) {}
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  uint32_t below(uint32_t n) { return next() % n; }
};
