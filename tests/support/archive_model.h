// A test-only reader and writer of archive bytes: it walks the entries and the blocks of an
// archive held in memory, and builds entries field by field, so that tests can rename an
// entry, damage a block or cut an archive exactly where they mean to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace archive_model {

struct Entry {
  size_t offset = 0;  // of its first byte in the archive
  size_t length = 0;  // entry_length
  uint8_t flags = 0;
  std::string name;   // without its NUL
  uint64_t file_size = 0;
  uint64_t window_size = 0;
  size_t body_offset = 0;  // first byte after window_size: the blocks, or the directory times
  bool has_data() const { return (flags & 4) != 0; }
};

struct Block {
  size_t offset = 0;        // of its first length varint
  size_t size = 0;          // all three parts with their lengths
  size_t part1_offset = 0;  // first byte of the first part: the tag
  uint8_t tag = 0;
  uint32_t segment_length = 0;
};

std::string varint(uint64_t v);
std::string u64le(uint64_t v);

// Every entry of a well-formed archive; throws std::runtime_error at anything else.
std::vector<Entry> parse(const std::string& archive);
// The blocks of a file entry, in order.
std::vector<Block> blocks(const std::string& archive, const Entry& e);

// One complete entry: its length is counted here. body is what follows window_size.
std::string make_entry(uint8_t flags, const std::string& name, uint64_t file_size,
                       uint64_t window_size, const std::string& body);
// The bytes of e with another name. A file entry keeps its blocks and time; a directory entry
// gets one time per separator of the new name after its first character, each dir_time.
std::string renamed(const std::string& archive, const Entry& e, const std::string& name,
                    uint64_t dir_time = ~0ULL);
// The archive with entry number index replaced by the given bytes.
std::string replace_entry(const std::string& archive, const std::vector<Entry>& entries,
                          size_t index, const std::string& bytes);

}  // namespace archive_model
