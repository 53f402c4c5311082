// A test-side reader of the archive format: splits an archive's bytes into entries with
// their head fields and time fields, without the program's own code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ParsedEntry {
  uint64_t offset = 0;
  uint64_t length = 0;
  uint8_t flags = 0;
  std::string name;         // without its NUL
  uint64_t file_size = 0;
  uint64_t window_size = 0;
  uint64_t header_size = 0;
  std::vector<uint64_t> times;  // a file's mtime, or a directory's level times
};

// Parses every entry; fails the calling test (and returns what it has) on a malformed archive.
std::vector<ParsedEntry> parse_archive(const std::string& bytes);
std::vector<ParsedEntry> parse_archive_file(const std::string& path);

// Little-endian and varint encoders for building expected bytes.
std::string le64(uint64_t v);
std::string varint_bytes(uint64_t v);
// FILETIME of a path's last-write time, as the program stores it.
uint64_t filetime_of(const std::string& path);
