// Path helpers: text operations on 8-bit paths of at most PATH_BUF - 1 characters.
//
// Both '\' and '/' are separators on input; only normalize_path converts ('\' is the canonical
// form). Results that are not made in place go into one of two shared scratch buffers and stay
// valid until the next call that writes the same buffer. No helper writes past a buffer: a
// path over the limit is refused where it is built (the *_or_die joins below).
#pragma once

#include <cstddef>

#include "archiver/archive_format.h"

constexpr int PATH_SCRATCH = 320;  // size of g_dir_buf and g_name_buf

extern char g_dir_buf[PATH_SCRATCH];   // dir_part, relative_dir_part; the extractor's output path
extern char g_name_buf[PATH_SCRATCH];  // file_name_part, last_component; scratch of callers

bool is_path_separator(char c);

// In place: every separator becomes '\' and each run of separators one '\'.
void normalize_path(char* path);
// The path through its last separator; empty when it has none. Result in g_dir_buf.
char* dir_part(const char* path);
// The text after the last separator, or the whole path. Result in g_name_buf.
char* file_name_part(const char* path);
// The directory part after the root prefix of a rooted path ("C:\" on Windows, "/" on POSIX);
// empty when the path is empty, ends in a separator, or has no directory after the root.
// Result in g_dir_buf.
char* relative_dir_part(const char* path);
// The last component of a directory path, one final separator ignored (a run of them, when the
// path ends in a doubled separator). Result in g_name_buf.
char* last_component(const char* path);
// Whether the text contains '*' or '.'.
bool has_wildcard(const char* text);
// In place: 'A'-'Z' become 'a'-'z'; every other byte stays.
void lowercase_ascii(char* text);
// Creates every directory along the path, parents first; every failure is ignored. Where the
// system has drives, a prefix ending in ':' (a drive) is not created.
void make_directories(const char* path);
// make_directories(path) when make_directories(previous) (or this function with previous as
// its path) ran earlier in the run: asks only for the directories along path that the
// earlier call did not ask for. During a run directories only ever appear and no file or
// directory is removed, so asking again would find the same directory or fail the same way
// and change nothing. An empty previous asks for everything.
void make_directories_after(const char* path, const char* previous);

// "Path too long (more than 259 characters): PATH" and exit status 1.
[[noreturn]] void fail_path_too_long(const char* path);
// out = dir + "\" + name, the join of every path built from a directory and a name. False,
// with out left empty, when the joined path would be longer than its limit: out_size - 1
// characters and at most max_chars characters. out may be dir itself; name must not lie in out.
bool join_path(char* out, size_t out_size, const char* dir, const char* name, size_t max_chars);
// join_path into a PATH_BUF buffer out, which may be dir itself; a result over PATH_BUF - 1
// characters ends the process through fail_path_too_long.
void join_path_or_die(char* out, const char* dir, const char* name);
// out = dir + "\" + name, normalised; the limit applies to the normalised path, so a
// doubled separator at the seam (dir ending in one) costs nothing. out holds PATH_BUF bytes
// and may be dir itself.
void join_normalized_or_die(char* out, const char* dir, const char* name);
// path += suffix, with the same limit; path holds PATH_BUF bytes.
void append_path_or_die(char* path, const char* suffix);
// out = src, with the same limit; out holds PATH_BUF bytes.
void copy_path_or_die(char* out, const char* src);
