// Directory trees for the round-trip tests: build them with chosen contents and last-write
// times, copy part of a real tree from the system, and take a snapshot of a tree (every file
// and directory below a root with its bytes and its time) so that two trees compare exactly.
// Times are nanoseconds since 1970 in multiples of 100, the resolution an archive keeps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TreeItem {
  bool is_dir = false;
  std::string bytes;     // file contents (empty for a directory)
  int64_t mtime_ns = 0;  // last-write time
};

// Relative path below the root, '/' separators, no leading '/'.
using TreeSnapshot = std::map<std::string, TreeItem>;

// Creates every directory along path (like mkdir -p).
void make_dirs(const std::string& path);
// Writes a file below root (creating its directories) and sets its last-write time.
void put_file(const std::string& root, const std::string& rel, const std::string& bytes,
              int64_t mtime_ns);
void set_mtime(const std::string& path, int64_t mtime_ns);
int64_t get_mtime(const std::string& path);
bool path_exists(const std::string& path);
// A distinct, reproducible time in the past for item number k (whole seconds plus 100-ns
// steps, so that both parts of a stored time are checked).
int64_t test_time(int k);
// Gives root and every directory below it a distinct test time (call after the files are in
// place: adding a file changes its directory's time).
void stamp_directories(const std::string& root, int first_k);

// Every file and directory below root, contents included.
TreeSnapshot snapshot_tree(const std::string& root);
// Only the items whose relative path has no '/' (the top level).
TreeSnapshot top_level(const TreeSnapshot& tree);
// The files of a snapshot (directories dropped).
TreeSnapshot files_only(const TreeSnapshot& tree);

// Same set of paths, same kinds, same bytes, same file times; directory times are compared
// too when dir_times is set. The message names the first differences.
::testing::AssertionResult same_tree(const TreeSnapshot& expected, const TreeSnapshot& actual,
                                     bool dir_times);

// Where `x` puts a tree that was added from the directory `source` (an absolute path):
// below out_dir, at source's path without its leading '/'.
std::string extracted_path(const std::string& out_dir, const std::string& source);

// Copies regular files from the system into dest: the given executables and files below the
// given directories, in sorted order, until about max_bytes are copied; symbolic links and
// unreadable files are passed over. Returns the bytes copied.
uint64_t copy_system_files(const std::string& dest, const std::vector<std::string>& files,
                           const std::vector<std::string>& dirs, uint64_t max_bytes);

// Removes a tree (like rm -rf).
void remove_tree(const std::string& path);
