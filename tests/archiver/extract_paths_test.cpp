#include <gtest/gtest.h>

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

}  // namespace
