// Path helpers: their tables, with POSIX rooted paths where a root prefix matters.
#include "archiver/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/death_test.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

// Start of the message the _or_die helpers print before the process exits when a result would
// exceed 259 characters.
const std::string TOO_LONG = "Path too long (more than 259 characters): ";

struct Case {
  const char* in;
  const char* out;
};

// normalize_path rewrites its argument in place, so the input is first copied into a PATH_BUF
// buffer, which every input must fit.
std::string normalized(const char* in) {
  char buf[PATH_BUF];
  strcpy(buf, in);
  normalize_path(buf);
  return buf;
}

}  // namespace

// Every '/' becomes '\\' and each run of separators folds to one, even the leading pair of
// "\\\\srv"; a trailing separator stays, and "." and ".." are kept as text.
TEST(Paths, NormalizePath) {
  const Case cases[] = {
      {"a//b", "a\\b"},       {"a/\\/b/", "a\\b\\"}, {"/", "\\"},
      {"abc.txt", "abc.txt"}, {"", ""},              {"C:/a//b/", "C:\\a\\b\\"},
      {"\\\\srv\\x", "\\srv\\x"}, {"./a/../b", ".\\a\\..\\b"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalized(c.in), c.out) << c.in;
}

// Both '/' and '\\' end a directory but ':' does not, so "C:b" is all name; dir_part keeps the
// trailing separator.
TEST(Paths, DirPartAndFileNamePart) {
  struct Split {
    const char* in;
    const char* dir;
    const char* name;
  };
  const Split cases[] = {
      {"C:\\a\\b.txt", "C:\\a\\", "b.txt"}, {"C:\\a\\", "C:\\a\\", ""},
      {"b.txt", "", "b.txt"},               {"C:b", "", "C:b"},
      {"d/x.bmp", "d/", "x.bmp"},           {"photos\\2014\\", "photos\\2014\\", ""},
      {"", "", ""},                         {"/a\\b/c", "/a\\b/", "c"},
  };
  for (const Split& c : cases) {
    EXPECT_STREQ(dir_part(c.in), c.dir) << c.in;
    EXPECT_STREQ(file_name_part(c.in), c.name) << c.in;
  }
  // The results live in the global scratch buffers, so the next call to the same helper overwrites
  // a string it returned earlier.
  EXPECT_EQ(dir_part("x"), g_dir_buf);
  EXPECT_EQ(file_name_part("x"), g_name_buf);
}

// Each helper is handed its own scratch buffer as input, and the result must still be the one the
// same path gives from elsewhere.
TEST(Paths, HelpersAcceptTheirOwnScratchBufferAsInput) {
  strcpy(g_dir_buf, "a\\b\\c.txt");
  EXPECT_STREQ(dir_part(g_dir_buf), "a\\b\\");
  strcpy(g_name_buf, "a\\b\\c.txt");
  EXPECT_STREQ(file_name_part(g_name_buf), "c.txt");
  strcpy(g_name_buf, "a\\b\\");
  EXPECT_STREQ(last_component(g_name_buf), "b");
}

// The leading separator is dropped along with the file name, so a file at the root yields "",
// while a leading "./" stays part of the directory.
TEST(Paths, RelativeDirPartDropsTheRootPrefix) {
  const Case cases[] = {
      {"/a/b/f.txt", "a/b/"},     {"\\a\\b\\f.txt", "a\\b\\"}, {"a\\b\\f.txt", "a\\b\\"},
      {"x\\y\\z.dat", "x\\y\\"},  {"/f.txt", ""},              {"f.txt", ""},
      {"/a/", ""},                {"", ""},                    {"./report.txt", "./"},
      {"/./d/a.bmp", "./d/"},     {"\\", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(relative_dir_part(c.in), c.out) << c.in;
}

// Trailing separators are skipped before the last name is taken, so "/a//" gives "a" and a drive
// root gives its drive, "C:".
TEST(Paths, LastComponent) {
  const Case cases[] = {
      {"/photos/", "photos"}, {"/photos", "photos"}, {"\\a\\b\\", "b"},
      {"C:\\a\\b\\", "b"},    {"photos", "photos"},  {"/a//", "a"},
      {"C:\\", "C:"},         {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(last_component(c.in), c.out) << c.in;
}

// By these cases has_wildcard is true for text holding '*' or '.' and false for '?' alone;
// lowercase_ascii changes only 'A' to 'Z', leaving their neighbours '@' and '[' and bytes above
// 0x7F.
TEST(Paths, HasWildcardAndLowercase) {
  EXPECT_TRUE(has_wildcard("report.txt"));
  EXPECT_TRUE(has_wildcard("*"));
  EXPECT_FALSE(has_wildcard("C:\\photos"));
  EXPECT_FALSE(has_wildcard(""));
  EXPECT_FALSE(has_wildcard("a?b"));
  char text[] = "ABC.Txt\xC4Z@[";
  lowercase_ascii(text);
  EXPECT_STREQ(text, "abc.txt\xC4z@[");
}

// Backslashes, slashes and doubled separators are all accepted, and a second call on existing
// directories or a call with an empty path must not fail.
TEST(Paths, MakeDirectoriesCreatesEveryLevel) {
  TempTree tree;
  const std::string& root = tree.root();
  std::string path = root + "\\out\\a\\b\\";
  make_directories(path.c_str());
  struct stat st;
  ASSERT_EQ(stat((root + "/out/a/b").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  make_directories(path.c_str());  // existing directories: harmless
  make_directories("");
  std::string mixed = root + "/x//y\\z";
  make_directories(mixed.c_str());
  EXPECT_EQ(stat((root + "/x/y/z").c_str(), &st), 0);
}

// Each path after the one before it: every level must exist afterwards, also those whose
// names start like an earlier path's levels but differ ("b" after "bc"), are prefixes of it,
// or lie beside it.
TEST(Paths, MakeDirectoriesAfterCreatesWhatTheEarlierPathDidNot) {
  const std::vector<std::vector<std::string>> sequences = {
      {"\\a\\bc", "\\a\\b\\x"},
      {"\\a\\b\\c", "\\a\\b", "\\a\\b\\d\\e"},
      {"\\a\\b", "\\a\\b\\c\\"},
      {"\\a\\b\\", "\\a\\b\\c"},
      {"\\a\\b", "\\a\\b", "\\a/b/c"},
      {"\\a\\b\\c", "\\ab\\c", "\\a\\c"},
      {"\\a\\\\b", "\\a\\\\c"},
  };
  for (const auto& sequence : sequences) {
    TempTree tree;
    std::string previous;
    for (const std::string& rel : sequence) {
      const std::string path = tree.root() + rel;
      // previous is empty for the first path of a sequence, and after that it is the path made
      // just before.
      make_directories_after(path.c_str(), previous.c_str());
      previous = path;
      // stat is given the path with '/' separators, since the relative parts use backslashes.
      std::string os = path;
      for (char& c : os) {
        if (c == '\\') c = '/';
      }
      struct stat st;
      EXPECT_EQ(stat(os.c_str(), &st), 0) << rel;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << rel;
    }
  }
}

// POSIX has no drives: a component ending in ':' is created like any other.
TEST(Paths, MakeDirectoriesCreatesComponentsEndingInAColon) {
  TempTree tree;
  const std::string& root = tree.root();
  make_directories((root + "\\d:\\e:\\f").c_str());
  struct stat st;
  EXPECT_EQ(stat((root + "/d:/e:/f").c_str(), &st), 0);
}

// The limit applies to the path as it is used: the doubled separator at the seam is folded
// first: 198 characters, '/', '\\' and 60 more fold to 259 and fit.
TEST(Paths, NormalizedJoinCountsTheFoldedPath) {
  char out[PATH_BUF];
  std::string dir = std::string(198, 'd') + "/", name(60, 'n');
  join_normalized_or_die(out, dir.c_str(), name.c_str());
  EXPECT_EQ(std::string(out), std::string(198, 'd') + "\\" + name);
  // One more 'n' makes 260 after folding, and the message shows the folded path, not the raw join.
  EXPECT_EXIT_PRINTING(join_normalized_or_die(out, dir.c_str(), (name + "n").c_str()),
                       TOO_LONG + std::string(198, 'd') + "\\" + name + "n\n");
}

TEST(Paths, JoinsWithinTheLimit) {
  char out[PATH_BUF];
  join_path_or_die(out, "dir", "name");
  EXPECT_STREQ(out, "dir\\name");
  // join_path_or_die reads the directory from out while it writes out, and the result must still
  // be "dir\\name\\more".
  join_path_or_die(out, out, "more");  // out may be the directory
  EXPECT_STREQ(out, "dir\\name\\more");
  append_path_or_die(out, "\\*");
  EXPECT_STREQ(out, "dir\\name\\more\\*");
  std::string dir(200, 'd'), name(58, 'n');  // 200 + 1 + 58 = 259: fits exactly
  join_path_or_die(out, dir.c_str(), name.c_str());
  EXPECT_EQ(strlen(out), 259u);
}

// Each helper is pushed to exactly 260 characters: 200 + 1 + 59 on join, a 260-character copy, and
// 258 + 2 on append.
TEST(PathsDeathTest, RefusesPathsOverTheLimit) {
  char out[PATH_BUF];
  std::string dir(200, 'd'), name(59, 'n');  // 260 characters
  EXPECT_EXIT_PRINTING(join_path_or_die(out, dir.c_str(), name.c_str()),
                       TOO_LONG + dir + "\\" + name + "\n");
  std::string long_path(260, 'p');
  EXPECT_EXIT_PRINTING(copy_path_or_die(out, long_path.c_str()), TOO_LONG + long_path + "\n");
  strcpy(out, std::string(258, 'q').c_str());
  EXPECT_EXIT_PRINTING(append_path_or_die(out, "\\*"),
                       TOO_LONG + std::string(258, 'q') + "\\*\n");
}

TEST(JoinPath, JoinsWithBackslashUpToTheLimit) {
  char out[320];
  // A backslash is always inserted, even after a directory that already ends in one, and even
  // before the name when the directory is empty.
  ASSERT_TRUE(join_path(out, sizeof out, "D:\\w\\out\\", "a\\b.txt", 259));
  EXPECT_STREQ(out, "D:\\w\\out\\\\a\\b.txt");
  ASSERT_TRUE(join_path(out, sizeof out, "", "x", 259));
  EXPECT_STREQ(out, "\\x");

  std::string dir(100, 'd');
  std::string fits(259 - 101, 'n');
  ASSERT_TRUE(join_path(out, sizeof out, dir.c_str(), fits.c_str(), 259));
  EXPECT_EQ(std::string(out).size(), 259u);
  std::string one_more = fits + "n";
  // 100 + 1 + 159 = 260 exceeds the limit of 259, so the call returns false and leaves out as an
  // empty string.
  EXPECT_FALSE(join_path(out, sizeof out, dir.c_str(), one_more.c_str(), 259));
  EXPECT_STREQ(out, "");
}

TEST(JoinPath, NeverWritesPastItsBuffer) {
  // Two texts of 259 characters each would need 519 bytes: refused whatever the limit says.
  std::string dir(259, 'd'), name(259, 'n');
  char out[328];
  memset(out, 'Z', sizeof out);
  // The buffer size of 320 wins over the limit of 10000: only out[0] is written, as '\0', and the
  // guard bytes from 320 on stay 'Z'.
  EXPECT_FALSE(join_path(out, 320, dir.c_str(), name.c_str(), 10000));
  EXPECT_EQ(out[0], '\0');
  for (size_t k = 320; k < sizeof out; k++) EXPECT_EQ(out[k], 'Z');
  // 259 + 1 + 59 = 319 characters plus the terminator fill the 320 bytes exactly.
  ASSERT_TRUE(join_path(out, 320, dir.c_str(), std::string(59, 'n').c_str(), 10000));
  EXPECT_EQ(std::string(out).size(), 319u);
}
