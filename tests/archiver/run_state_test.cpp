// qualify_path: the full path of an argument, and the refusal of one that does not fit.
#include "archiver/run_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/death_test.h"

namespace {

const std::string TOO_LONG = "Path too long (more than 259 characters): ";

}  // namespace

TEST(RunState, QualifyPath) {
  strcpy(g_cur_dir, "/w");
  EXPECT_EQ(qualify_path("arc"), "/w\\arc");
  EXPECT_EQ(qualify_path("sub/x.kru"), "/w\\sub/x.kru");
  EXPECT_EQ(qualify_path("/abs/arc"), "/abs/arc");
  EXPECT_EQ(qualify_path("\\abs\\arc"), "\\abs\\arc");
  EXPECT_EQ(qualify_path(""), "/w\\");
  EXPECT_EQ(qualify_path("C:\\x"), "/w\\C:\\x");  // a drive form is relative on POSIX
  std::string fits(256, 'a');                       // "/w\" + 256 = 259
  EXPECT_EQ(qualify_path(fits.c_str()).size(), 259u);
}

TEST(RunStateDeathTest, QualifyPathRefusesLongResults) {
  strcpy(g_cur_dir, "/w");
  std::string too_long(257, 'a');
  EXPECT_EXIT_PRINTING(qualify_path(too_long.c_str()), TOO_LONG + "/w\\" + too_long + "\n");
  std::string rooted(260, 'b');
  rooted[0] = '/';
  EXPECT_EXIT_PRINTING(qualify_path(rooted.c_str()), TOO_LONG + rooted + "\n");
}
