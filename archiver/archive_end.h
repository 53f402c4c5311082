// How an existing archive ends, as the add command finds it before it appends.
//
// Every reader stops at an entry whose length field is still zero. Such an entry is taken
// for the tail of an interrupted add, which the add command cuts off, only when it can be
// nothing else:
//   - walked as the writer lays an entry out (head, sizes, then blocks that cover file_size
//     bytes and the time, or the directory times), it does not end before the file does: the
//     file ends inside it or right behind it, or from where its bytes stop making sense
//     (within the first field that makes none, which may begin with bytes the writer wrote)
//     to the file's end there are only zero bytes (a crash can leave a file's end zero-filled
//     when its size reached the disk before its data; zero bytes hold no entry, since every
//     entry's length is non-zero);
//   - and no offset behind its start begins what could be a complete entry: a head that
//     passes every reader's check, with flags, sizes and a length that the writer gives
//     together.
// Anything else is damage at that entry: complete entries behind a zero length field (an
// interrupted add of an earlier build followed by later runs, two archives joined, a zeroed
// length field) are never cut.
#pragma once

#include <cstdint>

enum class ArchiveEnd {
  COMPLETE,    // every entry is whole (a missing or empty archive too)
  UNFINISHED,  // the archive ends in the tail of an interrupted add, at end_offset
  DAMAGED,     // the walk stops at end_offset: a damaged head, or an entry with a zero
               // length field that is not the tail of an interrupted add
  UNREADABLE,  // something is at the archive's path but cannot be opened for reading, or
               // a read of it failed (which is not its end: what the walk found is void)
};
// Walks the entry heads of g_archive_path from its start through the readers' buffered stream,
// as listing does: per complete entry, the reads of its head and one seek to the next; only the
// last entry, when the readers refuse its head, is read again (its length field, and as the
// tests above need). end_offset = where the walk stopped (the archive's length when COMPLETE).
// Only reads. Leaves g_io.in_file and g_solid as they were. It leaves changed what the readers
// set (g_archive_length, g_entry_offset, g_entry_flags, g_entry_name, g_entry_bytes_read,
// g_io.entry_length): its one caller, the add command before its first entry, opens the
// archive for that entry next, which sets g_entry_offset, the entry's flags and name and its
// length count anew, and nothing of the add command reads the other two.
ArchiveEnd find_archive_end(uint64_t& end_offset);
