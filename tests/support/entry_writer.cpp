#include "support/entry_writer.h"

#include <stdexcept>

std::string le64(uint64_t v) {
  std::string s;
  for (int k = 0; k < 8; k++) s += static_cast<char>((v >> (8 * k)) & 0xFF);
  return s;
}

std::string varint_bytes(uint64_t v) {
  static const uint64_t offsets[5] = {0x0, 0x80, 0x4080, 0x204080, 0x10204080};
  if (v > 0x81020407FULL) throw std::invalid_argument("varint value too large");
  int n = 0;
  while (n < 4 && v >= offsets[n + 1]) n++;
  uint64_t w = v - offsets[n];
  std::string s;
  for (int k = 0; k < n; k++) s += static_cast<char>(0x80 | ((w >> (7 * k)) & 0x7F));
  s += static_cast<char>(w >> (7 * n));
  return s;
}

std::string entry_head(uint64_t entry_length, uint8_t flags, const std::string& name_length_bytes,
                       const std::string& name_bytes) {
  return le64(entry_length) + static_cast<char>(flags) + name_length_bytes + name_bytes;
}

std::string encode_entry(const TestEntry& e) {
  std::string name = e.name + '\0';
  std::string rest = varint_bytes(name.size()) + name + varint_bytes(e.file_size) +
                     varint_bytes(e.window_size) + e.blocks;
  for (uint64_t t : e.times) rest += le64(t);
  uint64_t length = 8 + 1 + rest.size();
  return le64(length) + static_cast<char>(e.flags) + rest;
}

size_t dir_time_count(const std::string& name) {
  size_t count = 0;
  for (size_t i = 1; i < name.size(); i++) {
    if (name[i] == '/' || name[i] == '\\') count++;
  }
  return count;
}

std::string dir_entry(const std::string& name, uint8_t flags) {
  TestEntry e;
  e.flags = flags;
  e.name = name;
  e.times.assign(dir_time_count(name), TEST_TIME);
  return encode_entry(e);
}

std::string empty_file_entry(const std::string& name, uint8_t flags) {
  TestEntry e;
  e.flags = flags;
  e.name = name;
  e.times = {TEST_TIME};
  return encode_entry(e);
}

std::string with_entry_length(std::string entry, uint64_t entry_length) {
  return le64(entry_length) + entry.substr(8);
}
