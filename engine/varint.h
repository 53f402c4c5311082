// The archive's variable-length unsigned integer: 1 to 5 bytes, 7 bits per byte, low group
// first, top bit set on every byte but the last, a fixed offset per length so that every
// value has exactly one form. Largest value VARINT_MAX.
#pragma once

#include <cstdint>

#include "engine/read_result.h"

// Bytes of the form of v, 1 to 5; every value up to VARINT_MAX has exactly one form.
uint32_t varint_size(uint64_t v);

// Appends v to g_io.out_file and adds its length to g_io.entry_length.
// Returns false, writing nothing, when v exceeds VARINT_MAX.
[[nodiscard]] bool write_varint(uint64_t v);

// Reads one varint from g_io.in_file. A stream that ends inside it, or a fifth byte with the
// top bit set, is damage.
ReadResult read_varint(uint64_t& value);
