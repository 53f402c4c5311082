// Small helpers for tests that read archive bytes back through a stdio stream.
#pragma once

#include <cstdint>
#include <cstdio>

// Bytes left in the stream from its current position; the position is kept.
inline uint64_t remaining(FILE* f) {
  long here = ftell(f);
  fseek(f, 0, SEEK_END);
  long end = ftell(f);
  fseek(f, here, SEEK_SET);
  return static_cast<uint64_t>(end - here);
}
