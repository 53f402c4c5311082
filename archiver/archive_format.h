// Constants of an archive entry.
#pragma once

#include <cstdint>

enum EntryFlags : uint8_t {
  ENTRY_SOLID = 0x01,     // written by an `a` command given -s
  ENTRY_RESET = 0x02,     // the engine was reset right before this entry
  ENTRY_HAS_DATA = 0x04,  // a file entry: blocks and mtime follow the header
};

constexpr int PATH_BUF = 260;  // paths and stored names have at most PATH_BUF - 1 characters
