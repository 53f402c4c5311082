// A temporary directory tree for end-to-end tests of the add command, and the stored-name
// form of its paths: a full path without its root prefix, which is the same text on every
// build (a Windows build sees the tree as Z:\tmp\..., a Linux build as /tmp/...).
#pragma once

#include <filesystem>
#include <string>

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
