// The frame of the end-to-end round trips: a fresh working directory per test, the program
// run inside it with relative paths only (so that the same test serves the builds that run
// under qemu-i386 and wine64), and the places where `x` puts what `a` stored.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/file_tree.h"
#include "support/run_program.h"

class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program reports the current directory resolved; so must the expected paths.
    char* real = realpath(make_temp_dir().c_str(), nullptr);
    work_ = real;
    free(real);
  }
  void TearDown() override {
    if (!HasFailure()) remove_tree(work_);
  }

  // Runs the program in the working directory (or in a directory below it).
  ProgramResult kru(const std::vector<std::string>& args, const std::string& sub = "") {
    return run_program(args, dir_of(sub));
  }
  // `a` that must succeed (see run_add).
  void add(const std::vector<std::string>& args, const std::string& sub = "") {
    ProgramResult r;
    ASSERT_TRUE(run_add(args, dir_of(sub), r));
  }
  // `x` that must end as every good extraction does: " OK! " and exit status 1.
  ProgramResult extract(const std::vector<std::string>& args, const std::string& sub = "") {
    std::vector<std::string> full = {"x"};
    full.insert(full.end(), args.begin(), args.end());
    ProgramResult r = kru(full, sub);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "") << r.out;
    EXPECT_NE(r.out.find(" OK! \n"), std::string::npos) << r.out;
    return r;
  }

  std::string path(const std::string& rel) const { return work_ + "/" + rel; }
  // The working directory, or the directory sub below it.
  std::string dir_of(const std::string& sub) const { return sub.empty() ? work_ : path(sub); }
  // Where `x` into the directory out (below the working directory) puts the tree that was
  // added from the directory src (below the working directory).
  std::string landed(const std::string& out, const std::string& src) const {
    return extracted_path(path(out), path(src));
  }

  std::string work_;
};
