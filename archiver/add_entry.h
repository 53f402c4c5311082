// Appends one entry to the archive: a file entry (header, the file's blocks, its last-write
// time) or a directory entry (header, one time per level of its path). The entry is written
// with a zero length field, which is patched with the final length once everything else is
// written. An entry that cannot be completed (the source yields fewer bytes than its size,
// a write error on the archive, an exception) is cut off again, so the archive always ends
// with a complete entry.
#pragma once

#include <cstdint>

extern uint8_t g_reset_flag;      // ENTRY_RESET of the entry being written
extern uint8_t g_solid_started;   // set by the entry that begins this process's solid run
// Size of the archive before the run; lowered when the run's first entry cuts off an
// unfinished entry that an earlier run left at the archive's end.
extern int64_t g_archive_size_before;

// path: a PATH_BUF buffer holding the source's full path (normalised in place).
// file_name and rel_dir: the two parts of the stored name (normalised in place with -r).
void add_entry(char* path, char* file_name, char* rel_dir, bool has_data);
// Closes the progress line of a file entry, patches the entry's length, closes both streams.
void finish_archive_entry(const char* path, bool final_line);

// Opens the archive (created when missing) at its end for a new entry, which begins at
// g_entry_offset = the archive's length.
void open_archive_for_entry();
// True from open_archive_for_entry until the entry is finished or cut off: also after a
// close of the archive that failed.
bool entry_in_progress();
// Closes whichever of the entry's two streams is open.
void close_entry_streams();
// When an entry is begun: closes its streams and cuts the archive back to the entry's start,
// saying so. The add command's cleanup for a run that ends for want of memory.
void cut_unfinished_entry();
// Ends the run with status 1 after removing the unfinished entry: closes the entry's
// streams, cuts the archive back to the entry's start and prints message (with %s = what).
[[noreturn]] void abort_entry(const char* message, const char* what);
