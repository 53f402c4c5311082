// Selection of the files that the add command stores. Each path argument (a full path made
// by the argument scan) is split into a directory and a name pattern; the directory is read
// and every regular file whose name matches is kept; with recursion every matching
// subdirectory is taken whole. The list keeps the order in which the files were found. Only
// a matching name has its status read, and a pattern without wildcards is looked up alone
// where the system can say whether the directory lists it, so that many arguments in one
// directory do not read it once each.
#pragma once

#include <string>
#include <vector>

#include "archiver/file_list.h"
#include "platform/platform.h"

// 0 when text matches pattern ('*' any run, '?' one character, case-sensitive), nonzero
// otherwise. A '*' reached at the end of the text matches only as the pattern's last
// character, so "a**" does not match "a".
int wildcard_match(const char* pattern, const char* text);

// One path argument split into the directory to read ('/' separators, may be empty) and the
// name pattern (never empty).
struct PathMask {
  std::string dir;
  std::string mask;
  explicit PathMask(const std::string& argument);
};

// The state of one directory being read. Owns its open directory and closes it when the
// scan ends, also when an exception leaves it.
struct DirScan {
  FileEntry entry;            // base + the name last read, with its size
  PlatStat status{};          // file status of entry.path
  std::string found;          // the name last read
  PlatDir* handle = nullptr;  // null when the directory could not be opened
  std::string base;           // the directory followed by '/' (empty and "/" stay as they are)

  explicit DirScan(const std::string& dir);
  ~DirScan();
  DirScan(const DirScan&) = delete;
  DirScan& operator=(const DirScan&) = delete;
};

struct FileList {
  std::vector<FileEntry> files;
  bool recurse = false;

  // Appends every regular file of the scanned directory whose name matches pattern, and with
  // recurse every file below each matching subdirectory. Only the entries whose names match
  // have their status read.
  void scan_directory(DirScan& scan, const std::string& pattern);

 private:
  // Takes the entry last found (scan.found, with its path in scan.entry): a regular file is
  // appended, with recurse a directory other than "." and ".." is scanned whole.
  void take_entry(DirScan& scan);
  // Takes the entry called name from the scanned directory when the system can tell, without
  // reading the directory, whether it lists that name; false when it cannot (nothing taken).
  bool take_named_entry(DirScan& scan, const std::string& name);
};

// The path arguments after the scan, in order: the glob reads its own copy of them.
std::vector<std::string> collect_path_args(const std::vector<std::string>& args);
// The selected files of all arguments, in command-line order, with recurse from g_recurse.
FileList glob_path_args(const std::vector<std::string>& args);
