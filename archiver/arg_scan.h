// The argument scan of the add command: every path argument becomes a full path; the bytes
// the run expects to read are added up (a named file's size, or every file below any other
// argument's prefix, whatever the glob later selects); and the directories to store as
// directory entries are collected, depth-first in pre-order. The walk makes each directory
// current in turn and never sets the current directory back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Replaces each argument by its full path; adds the bytes it counts to g_total_bytes
// (progress.h) and fills g_dir_list (run_state.h) with the full paths of the directory
// entries, in order.
void scan_path_args(std::vector<std::string>& args);
// The full path of one argument: rooted paths unchanged, others joined to g_cur_dir.
std::string full_path_of(const std::string& arg);
// Whether the path opens for reading as a file: false for a directory, a missing path, a
// wildcard, or a file that cannot be read.
bool file_exists(const char* path);
void walk_tree(const char* full_path);
// Appends every directory below the current directory current_path and counts every file.
void walk_directories(std::vector<std::string>& list, const char* current_path);
