// Test-only writer of archive entries, byte by byte, so that tests can build good archives
// without the add command and damaged ones exactly. Nothing here uses the program's writer.
//
// A TestEntry describes one entry; encode_entry lays it out with its true entry_length. The
// lower-level pieces (le64, varint_bytes, entry_head) build heads with any field wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t TEST_WINDOW_64M = 0x4000000;  // the default window size
constexpr uint64_t TEST_TIME = 0x01D9A1B2C3D4E5F6ULL;  // some FILETIME in 2023

std::string le64(uint64_t v);
// The varint form of v (1 to 5 bytes; v at most 0x81020407F).
std::string varint_bytes(uint64_t v);
// entry_length, flags, name_length as given and the raw name bytes (no NUL added).
std::string entry_head(uint64_t entry_length, uint8_t flags, const std::string& name_length_bytes,
                       const std::string& name_bytes);

struct TestEntry {
  uint8_t flags = 0x02;        // ENTRY_RESET, a directory entry
  std::string name;            // stored name without its NUL
  uint64_t file_size = 0;
  uint64_t window_size = TEST_WINDOW_64M;
  std::string blocks;          // raw bytes of the blocks of a file entry
  std::vector<uint64_t> times; // mtime of a file entry, or dir_times of a directory entry
};

// The whole entry with its true entry_length.
std::string encode_entry(const TestEntry& e);

// A directory entry (flags 0x02, or 0x03/0x01 in solid runs) with TEST_TIME for each level.
std::string dir_entry(const std::string& name, uint8_t flags = 0x02);
// An empty file entry (flags 0x06, or 0x07/0x05 in solid runs) with mtime TEST_TIME.
std::string empty_file_entry(const std::string& name, uint8_t flags = 0x06);
// Number of times a directory entry of that name holds: separators after the first character.
size_t dir_time_count(const std::string& name);
// The entry with its first 8 bytes replaced by entry_length.
std::string with_entry_length(std::string entry, uint64_t entry_length);
