// A temporary directory tree for end-to-end tests of the add command, the stored-name form of
// its paths (a full path without its root prefix, which is the same text on every build: a
// Windows build sees the tree as Z:\tmp\..., a Linux build as /tmp/...), and the time fields
// of the archives made from it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_model.h"
#include "support/file_tree.h"
#include "support/run_program.h"

class TempTree {
 public:
  TempTree() : root_(std::filesystem::canonical(make_temp_dir()).string()) {}
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  // Creates the file (and its directories) with the given content.
  void file(const std::string& rel, const std::string& content = "") const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    write_file(path(rel), content);
  }
  void dir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }

  // Runs `a` with args in the directory cwd below the root; a run that does not succeed (see
  // run_add) fails the test, which goes on.
  ProgramResult add(const std::vector<std::string>& args, const std::string& cwd = "w") const {
    ProgramResult r;
    EXPECT_TRUE(run_add(args, path(cwd), r));
    return r;
  }

  // The stored name of a path below the root: root and rel joined, the leading '/' dropped,
  // every separator written as sep.
  std::string stored(const std::string& rel, char sep) const {
    std::string s = root_.substr(1) + "/" + rel;
    for (char& c : s) {
      if (c == '/') c = sep;
    }
    return s;
  }

 private:
  std::string root_;
};

// Whether the program under test runs under wine (a Windows build).
inline bool testing_windows_build() { return program_command().find("wine") != std::string::npos; }

inline std::vector<archive_model::Entry> parse_archive_file(const std::string& path) {
  return archive_model::parse(read_file(path));
}

// The time fields of an entry: a file's mtime, or a directory's level times.
inline std::vector<uint64_t> entry_times(const std::string& archive, const archive_model::Entry& e) {
  size_t first = e.has_data() ? e.offset + e.length - 8 : e.body_offset;
  std::vector<uint64_t> times;
  for (size_t t = first; t + 8 <= e.offset + e.length; t += 8) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; k--) v = (v << 8) | static_cast<uint8_t>(archive[t + static_cast<size_t>(k)]);
    times.push_back(v);
  }
  return times;
}

// The last-write time of a path as the archive stores it (a FILETIME).
inline uint64_t filetime_of(const std::string& path) {
  return static_cast<uint64_t>(get_mtime(path) / 100) + 116444736000000000ULL;
}
