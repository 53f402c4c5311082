/*
 * Table tests of wildcard_match, which returns 0 on a match, and of PathMask, which cuts an
 * argument into a directory, with '/' for every '\\', and a mask that becomes "*" when the
 * argument names no file.
 */
#include <gtest/gtest.h>

#include <string>

#include "archiver/glob.h"

namespace {

struct MatchCase {
  const char* pattern;
  const char* text;
  bool matches;
};

// By these cases a single trailing star matches empty text but a doubled one needs at least one
// character ("a**" fails on "a" and passes on "ab"); matching is case-sensitive, and a backslash
// is an ordinary character, not an escape.
TEST(WildcardMatch, TrailingStarsAndSingleCharacters) {
  const MatchCase cases[] = {
      {"a*", "a", true},      {"a**", "a", false},     {"a**", "ab", true},
      {"*", "", true},        {"**", "", false},       {"*x**", "x", false},
      {"*x*", "x", true},     {"a?", "a", false},      {"*.*", "abc", false},
      {"*.*", "a.", true},    {"*.bmp", "X.BMP", false}, {"*.bmp", "x.bmp", true},
      {"", "", true},         {"", "a", false},        {"?", "", false},
      {"*ab*cd", "xabyycd", true}, {"a*b", "acbd", false}, {"*?", "a", true},
      {".*", ".", true},      {".*", "..", true},      {"*", ".", true},
      {"a/b", "a/b", true},   {"a\\*", "a\\x", true},  {"r*p*.txt", "rep.txt", true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text) == 0, c.matches)
        << "pattern '" << c.pattern << "' text '" << c.text << "'";
  }
}

// 0xE9 and 0xC9 differ only in bit 0x20, as ASCII cases do, yet they still fail to match.
TEST(WildcardMatch, BytesAboveAsciiCompareExactly) {
  EXPECT_EQ(wildcard_match("\xE9*", "\xE9t\xE9"), 0);
  EXPECT_NE(wildcard_match("\xE9", "\xC9"), 0);
}

struct SplitCase {
  const char* argument;
  const char* dir;
  const char* mask;
};

// A trailing separator, a bare drive or drive root, or a lone "." or ".." leaves the mask "*",
// while a "." or ".." after a separator stays the mask; a name without a separator gets an empty
// dir.
TEST(SplitPathMask, EveryArgumentForm) {
  const SplitCase cases[] = {
      {"C:\\d\\*.bmp", "C:/d", "*.bmp"}, {"C:\\d\\e", "C:/d", "e"},
      {"C:\\d\\", "C:/d", "*"},          {"C:\\d", "C:/.", "d"},
      {"C:/d", "C:/.", "d"},             {"C:\\", "C:/.", "*"},
      {"C:/", "C:/.", "*"},              {"C:\\w\\.", "C:/w", "."},
      {"C:\\w\\..", "C:/w", ".."},       {"C:", "C:.", "*"},
      {"C:foo", "C:.", "foo"},           {"C:*.txt", "C:.", "*.txt"},
      {"C:.", "C:.", "*"},               {"C:..", "C:..", "*"},
      {".", ".", "*"},                   {"..", "..", "*"},
      {"foo", "", "foo"},                {"sub\\*.c", "sub", "*.c"},
      {"/foo", "/", "foo"},              {"/", "/", "*"},
      {"/tmp/t/d", "/tmp/t", "d"},       {"/tmp/t/d/", "/tmp/t/d", "*"},
      {"\\tmp\\t\\.", "/tmp/t", "."},    {"", "", "*"},
  };
  for (const SplitCase& c : cases) {
    PathMask split{std::string(c.argument)};
    EXPECT_EQ(split.dir, c.dir) << c.argument;
    EXPECT_EQ(split.mask, c.mask) << c.argument;
  }
}

}  // namespace
