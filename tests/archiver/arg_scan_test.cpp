#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archiver/archive_format.h"
#include "archiver/arg_scan.h"
#include "archiver/run_state.h"
#include "support/run_program.h"

namespace {

// The full path of an argument under the POSIX rule: a leading separator makes it rooted;
// everything else is joined to the start-up directory and normalised.
TEST(ArgScan, FullPathOfAnArgument) {
  snprintf(g_cur_dir, PATH_BUF, "%s", "/home/u");
  struct Case {
    const char* arg;
    const char* full;
  };
  const Case cases[] = {
      {"d", "\\home\\u\\d"},
      {"sub/x.txt", "\\home\\u\\sub\\x.txt"},
      {"sub//x\\\\y", "\\home\\u\\sub\\x\\y"},
      {"..", "\\home\\u\\.."},
      {"", "\\home\\u\\"},
      {"D:data", "\\home\\u\\D:data"},
      {"/abs/*.bmp", "/abs/*.bmp"},
      {"\\abs\\x", "\\abs\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(full_path_of(c.arg), c.full) << c.arg;
}

TEST(ArgScan, FileExistsOnlyForReadableFiles) {
  std::string dir = make_temp_dir();
  write_file(dir + "/f", "x");
  EXPECT_TRUE(file_exists((dir + "/f").c_str()));
  EXPECT_TRUE(file_exists((dir + "\\f").c_str()));
  EXPECT_FALSE(file_exists(dir.c_str()));
  EXPECT_FALSE(file_exists((dir + "/missing").c_str()));
  EXPECT_FALSE(file_exists((dir + "/f*").c_str()));
  EXPECT_FALSE(file_exists((dir + "/?").c_str()));
  remove((dir + "/f").c_str());
  remove(dir.c_str());
}

}  // namespace
