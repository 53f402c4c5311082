// File system helpers: file sizes, last-write times (read and set), and the opening of the two
// streams of g_io with the program's one fatal exit for a file that cannot be opened.
// They keep no state; every position is 64-bit, so files beyond 4 GiB work on every build.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr uint64_t FILE_TIME_UNKNOWN = ~0ULL;  // stored when a time cannot be read

// Size of the file the path names; when it names nothing, of the first match of the path as
// a pattern. 0 for a directory, for a path that finds nothing and for a path ending in a
// separator.
int64_t get_file_size(const char* path);
// Last-write FILETIME of a file or directory; FILE_TIME_UNKNOWN when it cannot be read
// ("no apply" when the item exists but its time cannot be read).
uint64_t get_file_mtime(const char* path);

// "Source file %s error!" (no newline) and exit status 1: every file, source or archive, that
// cannot be opened or written ends the run here.
[[noreturn]] void fail_source_file(const char* path);

enum SetTimeResult : int { SET_TIME_OK = 0, SET_TIME_NO_OPEN = 1, SET_TIME_FAILED = 2 };
// Sets the last-write time only; "no apply" when the item exists but the time cannot be set.
SetTimeResult set_file_mtime(const char* path, uint64_t filetime);
// Sets creation, last-access and last-write time to the one value; "no apply" as above.
SetTimeResult set_file_times(const char* path, uint64_t filetime);
// Sets the last-write time of the file an open stream writes; "no apply" when it cannot be set.
SetTimeResult set_stream_mtime(FILE* f, uint64_t filetime);

// g_io.out_file = the file opened for reading and writing at its end, created empty when
// nothing is at the path. "Source file %s error!" and exit 1 when it can be neither opened
// nor created; an existing file that cannot be opened is left as it is.
void open_for_append(const char* path);
// g_io.in_file = the file opened with mode "rb"; "Source file %s error!" and exit 1 when it
// cannot be opened (a directory cannot).
void open_input_or_die(const char* path);
// Length of an open stream in bytes; leaves the stream at offset 0.
int64_t stream_length(FILE* f);
// Positions the stream at offset bytes from its start.
void seek_output(FILE* f, int64_t offset);
// Whether the path exists and is a directory.
bool is_directory(const char* path);
