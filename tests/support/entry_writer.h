// Archive entries for tests, written by the program's own head writer (write_entry_head and
// the varint and 8-byte writers it uses), so that tests build good archives without the add
// command; and the raw pieces (le64, varint_bytes, entry_head) to build damaged ones exactly.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t TEST_WINDOW_64M = 0x4000000;  // the default window size
constexpr uint64_t TEST_TIME = 0x01D9A1B2C3D4E5F6ULL;  // some FILETIME in 2023

std::string le64(uint64_t v);
// The varint form of v (1 to 5 bytes; v at most 0x81020407F).
std::string varint_bytes(uint64_t v);
// entry_length, flags, name_length as given and the raw name bytes (no NUL added).
std::string entry_head(uint64_t entry_length, uint8_t flags, const std::string& name_length_bytes,
                       const std::string& name_bytes);

// One complete entry: its head, then body (a file entry's blocks and mtime, or a directory
// entry's times), with its true entry_length.
std::string entry_bytes(uint8_t flags, const std::string& name, uint64_t file_size,
                        uint64_t window_size, const std::string& body);
// A directory entry (flags 0x02, or 0x03/0x01 in solid runs) with TEST_TIME for each level.
std::string dir_entry(const std::string& name, uint8_t flags = 0x02);
// An empty file entry (flags 0x06, or 0x07/0x05 in solid runs) with mtime TEST_TIME.
std::string empty_file_entry(const std::string& name, uint8_t flags = 0x06);
// The entry with its first 8 bytes replaced by entry_length.
std::string with_entry_length(std::string entry, uint64_t entry_length);
