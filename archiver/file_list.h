// The record of one file selected for adding, and the order in which the add command stores
// the selected files: by the text after the last '.' of the path, so that files of one
// extension follow each other in the archive (and in the window of a solid run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FileEntry {
  std::string path;  // as the glob built it, '/' separators
  int64_t size = 0;  // as the glob's file status gave it; nothing reads it after the glob

  // Compares the sort keys: the text after the last '.' of the path, or the whole path when
  // it holds no '.'. Bytes compare as unsigned values, a shorter key first on a tie.
  bool operator<(const FileEntry& other) const;
};

// Sorts the list by extension with the standard unstable sort: equal keys keep no promised
// order, but one input order always gives the same result.
void sort_file_list(std::vector<FileEntry>& files);
