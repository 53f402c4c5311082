/*
 * Writes and reads the archive's varint on the shared streams: varint_size picks the length
 * write_varint emits, and read_varint adds back that length's offset.
 */
#include "engine/varint.h"

#include <cstdio>

#include "engine/format_constants.h"
#include "engine/stream_io.h"

namespace {

// Offset subtracted before a value of n+1 bytes is split into 7-bit groups.
constexpr uint64_t OFFSETS[5] = {0x0, 0x80, 0x4080, 0x204080, 0x10204080};

}  // namespace

uint32_t varint_size(uint64_t v) {
  uint32_t size = 1;
  while (size < 5 && v >= OFFSETS[size]) size++;
  return size;
}

bool write_varint(uint64_t v) {
  if (v > VARINT_MAX) return false;
  const int n = static_cast<int>(varint_size(v)) - 1;  // bytes before the last
  // For example, 200 gives n 1 and w 72, written as 0xC8 then 0x00.
  uint64_t w = v - OFFSETS[n];
  for (int k = 0; k < n; k++) {
    putc(static_cast<int>(0x80 | ((w >> (7 * k)) & 0x7F)), g_io.out_file);
  }
  putc(static_cast<int>(w >> (7 * n)), g_io.out_file);
  g_io.entry_length += static_cast<uint64_t>(n) + 1;
  return true;
}

ReadResult read_varint(uint64_t& value) {
  uint64_t acc = 0;
  for (int k = 0; k < 5; k++) {
    int b = getc(g_io.in_file);
    if (b == EOF) return ReadResult::DAMAGED;
    if ((b & 0x80) == 0) {
      // The first byte without its top bit ends the value, so 0xC8 0x00 reads back as 72 plus 128,
      // which is 200.
      value = acc + (static_cast<uint64_t>(b) << (7 * k)) + OFFSETS[k];
      return ReadResult::OK;
    }
    if (k == 4) break;
    acc += static_cast<uint64_t>(b & 0x7F) << (7 * k);
  }
  return ReadResult::DAMAGED;
}
