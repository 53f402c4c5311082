// wildcard_match_iter: the matcher of listing and extraction.
#include "archiver/listing.h"

#include <gtest/gtest.h>

// Unlike wildcard_match, this matcher returns true on a match and lets any run of stars match
// empty text ("**" matches "", "*x**" matches "x"); case still counts, and "*.txt" must reach the
// end of the text.
TEST(WildcardMatchIter, Table) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"a*", "a", true},         {"a**", "a", true},          {"*a", "a", true},
      {"a?", "a", false},        {"?", "", false},            {"*", "", true},
      {"", "", true},            {"", "a", false},            {"*ab*cd", "xabyycd", true},
      {"a*b", "acbd", false},    {"*?", "a", true},           {"*?", "", false},
      {"*.TXT", "a.txt", false}, {"*.txt", "a.txt", true},    {"*.txt", "a.txt.bak", false},
      {"*", "", true},           {"**", "", true},            {"*x**", "x", true},
      {"*.*", "abc", false},     {"*.*", "a.", true},         {"a\\*", "a\\b", true},
      {"abc", "abc", true},      {"abc", "abd", false},       {"abc", "ab", false},
      {"ab", "abc", false},      {"?b?", "abc", true},        {"*aab", "aaab", true},
      {"*a*b*c", "abacbc", true},{"*a*b*c", "abacb", false},  {"*.bmp", "sunset.bmp", true},
      {"x*y", "xy", true},       {"x*y", "xay", true},        {"x*y", "xya", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match_iter(c.pattern, c.text), c.match)
        << "'" << c.pattern << "' vs '" << c.text << "'";
  }
}

// A byte above 0x7F matches only itself: 0xC4 and 0xE4, which differ only in bit 0x20, do not
// match.
TEST(WildcardMatchIter, BytesAboveAsciiAreOrdinaryCharacters) {
  EXPECT_TRUE(wildcard_match_iter("\xE4*", "\xE4x"));
  EXPECT_FALSE(wildcard_match_iter("\xC4*", "\xE4x"));
}
