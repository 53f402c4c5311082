// The open streams and per-file counters that the archiver and the engine share.
// The archiver opens and closes the streams; the engine's varint and block writers append
// to out_file and count every byte they write into entry_length.
#pragma once

#include <cstdint>
#include <cstdio>

struct ArchiveIo {
  FILE* out_file = nullptr;   // adding: the archive; extracting: the output file
  FILE* in_file = nullptr;    // adding: the source file; listing, extracting: the archive
  uint64_t entry_length = 0;  // bytes written for the current entry (read: its stored length)
};

struct FileProgress {
  int64_t file_size = 0;  // size of the file being added or extracted
  int64_t file_pos = 0;   // bytes of it already compressed or decoded
};

extern ArchiveIo g_io;
extern FileProgress g_progress;
