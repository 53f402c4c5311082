// A test-only view of archive bytes held in memory: the entries and the blocks of an archive,
// read by the program's own walk and varint reader, so that tests can rename an entry,
// damage a block or cut an archive exactly where they mean to. Entries are built again with
// the test writer of entry_writer.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/archive_format.h"

namespace archive_model {

struct Entry {
  size_t offset = 0;  // of its first byte in the archive
  size_t length = 0;  // entry_length
  uint8_t flags = 0;
  std::string name;   // without its NUL
  uint64_t file_size = 0;
  uint64_t window_size = 0;
  size_t body_offset = 0;  // first byte after window_size: the blocks, or the directory times
  bool has_data() const { return (flags & ENTRY_HAS_DATA) != 0; }
};

struct Block {
  size_t offset = 0;        // of its first length varint
  size_t size = 0;          // all three parts with their lengths
  size_t part1_offset = 0;  // first byte of the first part: the tag
  uint8_t tag = 0;
  uint32_t segment_length = 0;
};

// Every entry of a well-formed archive; throws std::runtime_error at anything else.
std::vector<Entry> parse(const std::string& archive);
// The blocks of a file entry, in order.
std::vector<Block> blocks(const std::string& archive, const Entry& e);

// The bytes of e with another name. A file entry keeps its blocks and time; a directory entry
// gets one time per level of the new name, each dir_time.
std::string renamed(const std::string& archive, const Entry& e, const std::string& name,
                    uint64_t dir_time = ~0ULL);
// The archive with entry number index replaced by the given bytes.
std::string replace_entry(const std::string& archive, const std::vector<Entry>& entries,
                          size_t index, const std::string& bytes);

}  // namespace archive_model
