// Archive entries: the layout, the writer and the reader of an entry's head, the walk over
// an archive's entries and the damage check of every head, and the levels of a directory
// entry's times.
//
// An archive is a plain sequence of entries from offset 0 to its end, each starting with its
// own 8-byte length; there is no header and no end marker. Readers take the archive's length
// once, and a head is accepted only when its fields are complete, its name is 1 to 260 bytes
// ending in NUL, and its length covers the head without leading past the archive's end. So a
// walk always advances and never leaves the file.
//
// Entry layout (little-endian; varints as in engine/varint.h):
//   0   entry_length  8 bytes   the whole entry
//   8   flags         1 byte    ENTRY_SOLID | ENTRY_RESET | ENTRY_HAS_DATA
//   9   name_length   varint    bytes of name with its NUL (low 16 bits kept)
//       name          name_length bytes, NUL last
//       file_size     varint    0 for a directory entry
//       window_size   varint    0x800000 << 0..7
//       file entry:   blocks, then mtime (8 bytes)
//       directory:    one time (8 bytes) per separator of name after its first character
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "archiver/archive_format.h"
#include "engine/read_result.h"

extern uint64_t g_archive_length;     // length of the archive being read, taken when opened
extern uint64_t g_entry_offset;       // offset of the entry being read (or written)
extern uint8_t g_entry_flags;         // flags of the entry being read (or written)
extern char g_entry_name[PATH_BUF];   // stored name of the entry being read (or written)
// Bytes of the entry being read that read_entry_head and read_entry_sizes have taken from the
// stream: with g_entry_offset, where the stream stands behind them.
extern uint64_t g_entry_bytes_read;

// Opens g_archive_path for a walk: mode "rb", reading through a buffer of the walk's own,
// larger than the runtime's default (one walk at a time uses it). nullptr when it cannot be
// opened.
FILE* open_archive_reader();
// Opens g_archive_path as g_io.in_file through open_archive_reader ("Source file %s error!"
// and exit 1 when it cannot be opened), takes its length into g_archive_length and sets
// g_entry_offset to 0.
void open_archive_for_walk();
// Reads the head of the entry at the current position (which is g_entry_offset): its length
// into g_io.entry_length, its flags into g_entry_flags and g_solid, its name into
// g_entry_name. DAMAGED when any damage check of a head fails.
ReadResult read_entry_head();
// Reads file_size and window_size, which follow the name. DAMAGED for a malformed varint or
// a window size other than the eight allowed ones.
ReadResult read_entry_sizes(uint64_t& file_size, uint32_t& window_size);
// Whether a window size is one of 0x800000 << 0..7.
bool is_allowed_window_size(uint64_t window_size);
// Positions the archive at the next entry: g_entry_offset += g_io.entry_length.
void advance_to_next_entry();
// The same for an entry read to its last byte, which leaves the stream at the next entry
// already: no seek.
void pass_read_entry();
// Writes the head of a new entry at the current position of g_io.out_file, field by field as
// laid out above, with entry_length 0 until the entry is complete; every byte is counted in
// g_io.entry_length. name has at most PATH_BUF - 1 characters, file_size and window_size are
// at most VARINT_MAX.
void write_entry_head(uint8_t flags, const char* name, uint64_t file_size, uint64_t window_size);
// Appends v to g_io.out_file as 8 bytes, little-endian (not counted in g_io.entry_length).
void write_le64(uint64_t v);

// A directory entry holds one time per level of its stored name, outermost first: every
// separator after the name's first character ends a level, the name up to and including that
// separator. A separator in first place is the root's, which has no time: the root directory's
// own entry, named by a single separator, has none.
// The length of the level after the one of length end (0: the first level); 0 when none is left.
size_t next_dir_level(const char* name, size_t end);
// Number of directory times of a directory entry: the levels of its name.
uint32_t count_dir_times(const char* name);
// "size error\n" on standard error (after everything printed before it) and exit status 1.
[[noreturn]] void fail_damaged_archive();
