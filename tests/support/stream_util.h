// Small helpers for tests that hand bytes to the readers, or read the writers' bytes back,
// through a stdio stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Bytes left in the stream from its current position; the position is kept.
inline uint64_t remaining(FILE* f) {
  long here = ftell(f);
  fseek(f, 0, SEEK_END);
  long end = ftell(f);
  fseek(f, here, SEEK_SET);
  return static_cast<uint64_t>(end - here);
}

// The bytes as a temporary stream positioned at its start (the caller closes it).
template <typename Container>
FILE* stream_of(const Container& bytes) {
  FILE* f = tmpfile();
  if (f != nullptr && !bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  if (f != nullptr) rewind(f);
  return f;
}

// Everything written to f so far; f is left at its end for more writes.
inline std::vector<uint8_t> contents_of(FILE* f) {
  fflush(f);
  long n = ftell(f);
  rewind(f);
  std::vector<uint8_t> b(n > 0 ? static_cast<size_t>(n) : 0);
  if (!b.empty() && fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
  fseek(f, 0, SEEK_END);
  return b;
}

// Everything written to f so far, then f closed.
inline std::vector<uint8_t> contents_and_close(FILE* f) {
  std::vector<uint8_t> b = contents_of(f);
  fclose(f);
  return b;
}
