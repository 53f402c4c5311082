#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archiver/extract_paths.h"

namespace {

struct NameCase {
  const char* name;
  bool leads_above;
};

TEST(NameLeadsAbove, DepthRuleOverCraftedNames) {
  const NameCase cases[] = {
      {"x.txt", false},
      {"a\\b\\x.txt", false},
      {"a/b/x.txt", false},
      {"a\\..\\b\\x.txt", false},      // goes to b\x.txt below the destination
      {"a\\..\\..\\x.txt", true},
      {"..\\x.txt", true},
      {"../x.txt", true},
      {"..", true},
      {"..\\", true},
      {"\\..\\x", true},                // a leading separator joins below: then ".." climbs
      {"\\x.txt", false},
      {"\\", false},                    // the root directory's own entry
      {".\\x.txt", false},
      {".\\..\\x.txt", true},           // "." does not count as a level
      {".\\.\\.\\", false},
      {"a\\.\\..\\x", false},
      {"a\\.\\..\\..\\x", true},
      {"a//..//x", false},
      {"a\\/..\\/..\\x", true},         // runs of mixed separators are one
      {"a\\b\\..\\..\\..\\c", true},   // climbs back above after going down twice
      {"a\\b\\..\\..\\c\\..", false},  // ends at the destination itself
      {"...\\x", true},                 // dots only: may act as ".." on Windows
      {".. \\x", true},
      {"..  .\\x", true},
      {"a\\...\\x", false},
      {"..a\\x", false},               // a name that merely begins with two dots
      {"a..\\x", false},
      {". .\\x", false},
      {"C:\\..\\x.txt", false},         // "C:" is one level like any other name
      {"C:\\..\\..\\x.txt", true},
      {"", false},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(name_leads_above(c.name), c.leads_above) << c.name;
  }
}

TEST(NameLeadsAbove, LongClimbAfterDeepDescent) {
  std::string down, up;
  for (int k = 0; k < 60; k++) down += "d\\";
  for (int k = 0; k < 60; k++) up += "..\\";
  EXPECT_FALSE(name_leads_above((down + up + "x").c_str()));
  EXPECT_TRUE(name_leads_above((down + up + "..\\x").c_str()));
}

TEST(JoinPath, JoinsWithBackslashUpToTheLimit) {
  char out[320];
  ASSERT_TRUE(join_path(out, sizeof out, "D:\\w\\out\\", "a\\b.txt", 259));
  EXPECT_STREQ(out, "D:\\w\\out\\\\a\\b.txt");
  ASSERT_TRUE(join_path(out, sizeof out, "", "x", 259));
  EXPECT_STREQ(out, "\\x");

  std::string dir(100, 'd');
  std::string fits(259 - 101, 'n');
  ASSERT_TRUE(join_path(out, sizeof out, dir.c_str(), fits.c_str(), 259));
  EXPECT_EQ(std::string(out).size(), 259u);
  std::string one_more = fits + "n";
  EXPECT_FALSE(join_path(out, sizeof out, dir.c_str(), one_more.c_str(), 259));
  EXPECT_STREQ(out, "");
}

TEST(JoinPath, NeverWritesPastItsBuffer) {
  // Two texts of 259 characters each would need 519 bytes: refused whatever the limit says.
  std::string dir(259, 'd'), name(259, 'n');
  char out[328];
  memset(out, 'Z', sizeof out);
  EXPECT_FALSE(join_path(out, 320, dir.c_str(), name.c_str(), 10000));
  EXPECT_EQ(out[0], '\0');
  for (size_t k = 320; k < sizeof out; k++) EXPECT_EQ(out[k], 'Z');
  ASSERT_TRUE(join_path(out, 320, dir.c_str(), std::string(59, 'n').c_str(), 10000));
  EXPECT_EQ(std::string(out).size(), 319u);
}

}  // namespace
