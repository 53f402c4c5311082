// The `l` command on archives that the tests write byte by byte: listing lines, " - solid",
// several wildcards with one count line, and every kind of damage, which ends with
// "size error\n" on standard error after the entries before it were listed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/damaged_heads.h"
#include "support/entry_writer.h"
#include "support/program_view.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

class List : public testing::Test {
 protected:
  TempTree tree_;
  const std::string dir_ = tree_.root();

  ProgramResult list(const std::string& archive_bytes, const std::vector<std::string>& wilds = {}) {
    write_file(dir_ + "/arc.kru", archive_bytes);
    std::vector<std::string> args = {"l", "arc.kru"};
    args.insert(args.end(), wilds.begin(), wilds.end());
    return run_program(args, dir_);
  }
  std::string archive() const { return program_joined(dir_, "arc.kru"); }
  std::string head() const { return "Archive List ... " + archive() + " \n"; }
  std::string count(int n) const {
    return " n." + std::to_string(n) + " files in archive " + archive() + " \n";
  }
};

// One run of an `a` command without -s: files first, then the directory entries.
std::string plain_run() {
  return empty_file_entry("docs/a.txt") + empty_file_entry("docs/B.TXT") +
         empty_file_entry("./top.bmp") + dir_entry("docs\\") + dir_entry("photos\\2014\\") +
         dir_entry("\\");
}

// A solid run: the first entry resets, all carry ENTRY_SOLID.
std::string solid_run() {
  return empty_file_entry("s\\one.txt", 0x07) + empty_file_entry("s\\two.dat", 0x05) +
         dir_entry("s\\", 0x01);
}

}  // namespace

TEST_F(List, EmptyArchive) {
  ProgramResult r = list("");
  EXPECT_EQ(r.out, head() + count(0));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(List, EveryEntryInArchiveOrder) {
  ProgramResult r = list(plain_run() + solid_run());
  EXPECT_EQ(r.out, head() +
                       "docs/a.txt\ndocs/B.TXT\n./top.bmp\ndocs\\\nphotos\\2014\\\n\\\n"
                       "s\\one.txt - solid\ns\\two.dat - solid\ns\\ - solid\n" +
                       count(9));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(List, WildcardsMatchTheFileNamePartCaseSensitively) {
  struct Case {
    std::vector<std::string> wilds;
    std::string lines;
    int n;
  };
  const Case cases[] = {
      {{"*.txt"}, "docs/a.txt\ns\\one.txt - solid\n", 2},
      {{"*.TXT"}, "docs/B.TXT\n", 1},
      {{"*.txt", "*.TXT"}, "docs/a.txt\ns\\one.txt - solid\ndocs/B.TXT\n", 3},
      {{"*.txt", "a*"}, "docs/a.txt\ns\\one.txt - solid\ndocs/a.txt\n", 3},  // twice
      {{"docs/a.txt"}, "", 0},  // a separator in the wildcard matches nothing
      {{"?.txt"}, "docs/a.txt\n", 1},
      {{"**"}, "docs/a.txt\ndocs/B.TXT\n./top.bmp\ndocs\\\nphotos\\2014\\\n\\\n"
               "s\\one.txt - solid\ns\\two.dat - solid\ns\\ - solid\n", 9},
      {{"?*"}, "docs/a.txt\ndocs/B.TXT\n./top.bmp\ns\\one.txt - solid\ns\\two.dat - solid\n", 5},
      {{""}, "docs\\\nphotos\\2014\\\n\\\ns\\ - solid\n", 4},  // only directory entries
  };
  for (const Case& c : cases) {
    ProgramResult r = list(plain_run() + solid_run(), c.wilds);
    EXPECT_EQ(r.out, head() + c.lines + count(c.n)) << c.wilds[0];
    EXPECT_EQ(r.exit_code, 1);
  }
}

TEST_F(List, ArchiveThatCannotBeOpened) {
  ProgramResult r = run_program({"l", "missing.kru"}, dir_);
  std::string path = program_joined(dir_, "missing.kru");
  EXPECT_EQ(r.out, "Archive List ... " + path + " \nSource file " + path + " error!");
  EXPECT_EQ(r.exit_code, 1);

  ASSERT_EQ(system(("mkdir '" + dir_ + "/adir'").c_str()), 0);
  r = run_program({"l", "adir"}, dir_);  // a directory is not an archive
  path = program_joined(dir_, "adir");
  EXPECT_EQ(r.out, "Archive List ... " + path + " \nSource file " + path + " error!");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(List, NamesUpToTheLimit) {
  std::string longest(250, 'n');
  longest += "\\x.txt123";  // 259 characters
  ProgramResult r = list(empty_file_entry(longest) + dir_entry(std::string(258, 'd') + "\\"));
  EXPECT_EQ(r.out, head() + longest + "\n" + std::string(258, 'd') + "\\\n" + count(2));
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(List, DamagedArchivesStopAfterTheEntriesBeforeTheDamage) {
  const std::string good = empty_file_entry("first.txt") + dir_entry("d\\");
  const std::string listed = "first.txt\nd\\\n";
  for (const DamagedHead& c : damaged_heads()) {
    ProgramResult r = list(good + c.bytes);
    EXPECT_EQ(r.out, head() + listed) << c.label;
    EXPECT_EQ(r.err, "size error\n") << c.label;
    EXPECT_EQ(r.exit_code, 1) << c.label;
  }
  // A begun entry stops every later walk, also with complete entries appended after it.
  ProgramResult r = list(good + with_entry_length(empty_file_entry("late.txt"), 0) + good);
  EXPECT_EQ(r.out, head() + listed);
  EXPECT_EQ(r.err, "size error\n");
  // The second wildcard pass never starts.
  r = list(good + le64(3), {"*", "*"});
  EXPECT_EQ(r.out, head() + listed);
  EXPECT_EQ(r.err, "size error\n");
}
