// The operating-system layer: everything kru asks of the file system and the C runtime's
// streams beyond plain reading and writing. One interface, one implementation per OS
// (platform_posix.cpp, platform_win32.cpp); no other file includes an OS header.
//
// Paths are 8-bit text with '\' as the program's canonical separator. The POSIX layer accepts
// '\' and '/' alike and passes '/' to the system; the Win32 layer passes paths unchanged.
// Nothing here ever opens a directory as if it were a file.
//
// Every call that creates, writes, truncates or changes the time of a file or directory passes
// the write gate (write_gate.h) first, where the fuzz harness stops writes outside their
// destination; a new such call does too, and gets its case in the harness's test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr uint32_t PLAT_ATTR_DIRECTORY = 0x10;
constexpr uint64_t PLAT_TIME_UNKNOWN = ~0ULL;  // a FILETIME that could not be read

// --- Process start-up ----------------------------------------------------------------------
// Puts standard output and standard error in binary mode, so that "\n" is one line feed on
// every build.
void plat_init_std_streams();

// --- Paths -------------------------------------------------------------------------------
// Whether a path is already a full path: "C:..." on Windows, a leading separator on POSIX.
bool plat_path_is_rooted(const char* path);
// Length of the root prefix of a rooted path: 3 ("C:\") on Windows, 1 ("/") on POSIX.
int plat_root_prefix_len();
// Whether the system names drives ("C:"): true on Windows, false on POSIX, where a name
// ending in ':' is an ordinary directory name.
bool plat_has_drives();
// Whether c ends a path as a directory separator: '\' on Windows; '\' or '/' on POSIX.
bool plat_is_final_separator(char c);

// --- Current directory --------------------------------------------------------------------
// The current directory as the system reports it; false when it cannot be read or does not
// fit size bytes with its terminating NUL.
bool plat_get_current_dir(char* buf, uint32_t size);
bool plat_set_current_dir(const char* path);

// --- Attributes and search -----------------------------------------------------------------
// Attributes of a path (PLAT_ATTR_DIRECTORY or 0); false when it does not exist.
bool plat_get_attributes(const char* path, uint32_t* attributes);

struct PlatFindData {
  char name[260];       // name of the match, without its directory
  uint64_t size;        // 0 for a directory
  uint32_t attributes;  // PLAT_ATTR_DIRECTORY or 0
};
struct PlatFind;  // an open search
// First match of a name or wildcard pattern ('*', '?' in the last component), as the
// Win32 search does: "*.*" matches every name; a path ending in a separator finds nothing.
// Returns nullptr when nothing matches.
PlatFind* plat_find_first(const char* pattern, PlatFindData* data);
bool plat_find_next(PlatFind* find, PlatFindData* data);
void plat_find_close(PlatFind* find);

// --- Directory reading with file status (the runtime's opendir/readdir/stat) ---------------
struct PlatDir;
// nullptr when the directory cannot be opened.
PlatDir* plat_open_dir(const char* path);
// Name of the next entry ("." and ".." included), nullptr at the end. The text stays valid
// until the next read or the close.
const char* plat_read_dir(PlatDir* dir);
void plat_close_dir(PlatDir* dir);

struct PlatStat {
  bool is_directory;
  bool is_regular;
  int64_t size;
};
// False (and *st all zero) when the status cannot be read.
bool plat_stat(const char* path, PlatStat* st);

// Whether reading the directory of path would list an entry spelled exactly as path's last
// component (a name without wildcards), asked without reading the directory. UNSURE where the
// system cannot tell that way; the caller then reads the directory. POSIX looks the name up,
// which compares it byte for byte. Windows looks names up in any case and also by their short
// form: only a match that reports the name spelled exactly so counts, anything else is UNSURE.
enum PlatNameLookup : int { PLAT_NAME_LISTED = 0, PLAT_NAME_ABSENT = 1, PLAT_NAME_UNSURE = 2 };
PlatNameLookup plat_look_up_name(const char* path);

// --- Times (FILETIME: 100-ns intervals since 1601-01-01 UTC) -------------------------------
enum PlatTimeResult : int { PLAT_TIME_OK = 0, PLAT_TIME_NO_OPEN = 1, PLAT_TIME_FAILED = 2 };
// Last-write time of a file or directory. NO_OPEN: the item cannot be opened; FAILED: it was
// opened but its time could not be read.
PlatTimeResult plat_get_mtime(const char* path, uint64_t* filetime);
// Sets the last-write time only. PLAT_TIME_UNKNOWN changes nothing (OK when the item exists).
PlatTimeResult plat_set_mtime(const char* path, uint64_t filetime);
// Sets creation (where the system has one), last-access and last-write time to one value.
// PLAT_TIME_UNKNOWN changes nothing.
PlatTimeResult plat_set_all_times(const char* path, uint64_t filetime);

// --- Directories ---------------------------------------------------------------------------
// Creates one directory (the parent must exist); false when it cannot, also when it exists.
bool plat_make_directory(const char* path);

// --- Memory -----------------------------------------------------------------------------------
// A hint for a large allocation that is read and written at random places (the match finder's
// table, the window): where the system offers it, it is backed by large pages, which spares
// most of the address translation misses. Changes no byte of it; the Windows build does
// nothing (large pages there need a privilege that a console program does not hold).
void plat_advise_random_access(void* p, size_t size);

// --- Buffered streams with 64-bit positions ------------------------------------------------
// fopen that refuses a directory (Linux would open one), as Windows does.
FILE* plat_fopen(const char* path, const char* mode);
// The file opened for reading and writing at offset 0, created empty when nothing is there (a
// symbolic link whose target is missing: its target). A file that is there is opened as it
// stands, never emptied or replaced. nullptr when the file can be neither opened so nor
// created (a directory, a missing folder, no permission to read and write it).
FILE* plat_fopen_create(const char* path);
// plat_fopen(path, "wb"), and *created: whether this open made the file, which is then a new
// regular file and so can seek. False when the file was there before (a device or a pipe
// cannot seek) and where the system does not say.
FILE* plat_fopen_output(const char* path, bool* created);
// Sets the last-write time of an open stream's file, its buffered bytes written first (so that
// nothing written later changes the time). PLAT_TIME_UNKNOWN changes nothing; FAILED when the
// time could not be set.
PlatTimeResult plat_set_stream_mtime(FILE* f, uint64_t filetime);
int plat_fseek64(FILE* f, int64_t offset, int whence);
int64_t plat_ftell64(FILE* f);
// Cuts a closed file back to length bytes (nothing beyond length is kept); false on failure.
bool plat_truncate_file(const char* path, int64_t length);
