#include "support/entry_writer.h"

#include <stdexcept>

#include "support/archive_model.h"

std::string le64(uint64_t v) { return archive_model::u64le(v); }

std::string varint_bytes(uint64_t v) {
  if (v > 0x81020407FULL) throw std::invalid_argument("varint value too large");
  return archive_model::varint(v);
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
