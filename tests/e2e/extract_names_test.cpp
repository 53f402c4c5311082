// `x` on archives built entry by entry here, of directory entries and empty files only (no
// block): where stored names lead, what the directory times become, and damaged heads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_model.h"
#include "support/damaged_heads.h"
#include "support/entry_writer.h"
#include "support/file_tree.h"
#include "support/roundtrip.h"

namespace am = archive_model;

namespace {

// Named for a 64 MiB window; every sound entry built here uses it, and bad_window_size below goes
// one past it.
constexpr uint64_t WINDOW_64M = 0x4000000;
constexpr uint8_t FILE_ENTRY = 0x06;  // ENTRY_RESET | ENTRY_HAS_DATA
constexpr uint8_t DIR_ENTRY = 0x02;   // ENTRY_RESET

// A FILETIME of the test time k.
uint64_t filetime(int k) {
  // Dividing by 100 and adding the well-known FILETIME offset between 1601 and 1970 gives the
  // stored time, so test_time(k) read back from the extracted file's mtime can be compared
  // directly.
  return static_cast<uint64_t>(test_time(k) / 100) + 116444736000000000ULL;
}

// A file entry with size 0 and no block: its body is just the one 8-byte time.
std::string empty_file(const std::string& name, int k) {
  return entry_bytes(FILE_ENTRY, name, 0, WINDOW_64M, le64(filetime(k)));
}

// The body holds one time per level of the name, read outermost first: "docs\\2014\\" with {5, 6}
// gives docs time 5 and docs/2014 time 6, and "\\" takes none.
std::string directory(const std::string& name, const std::vector<int>& ks) {
  std::string times;
  for (int k : ks) times += le64(filetime(k));
  return entry_bytes(DIR_ENTRY, name, 0, WINDOW_64M, times);
}

// Counts lines containing part; a last line without '\n' still counts, a trailing '\n' adds no
// empty line, and empty text gives 0.
size_t count_lines_with(const std::string& text, const std::string& part) {
  size_t n = 0, start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    n += text.substr(start, end - start).find(part) != std::string::npos;
    start = end + 1;
  }
  return n;
}

class ExtractNamesTest : public RoundTripTest {};

TEST_F(ExtractNamesTest, CraftedNamesStayBelowTheDestination) {
  // The last component of work_, so three "..\\" levels up and back down would land beside the
  // working directory.
  const std::string base = work_.substr(work_.rfind('/') + 1);
  const std::vector<std::string> refused = {
      "a\\..\\..\\x1.txt", "..\\x2.txt",     "../../x3.txt",        "\\..\\x4.txt",
      "x\\y\\..\\..\\..\\x5.txt", ".\\..\\x6.txt", "a/./../../x7.txt", "...\\x8.txt",
      ".. \\x9.txt",     "C:\\..\\..\\x10.txt", "..\\..\\..\\" + base + "-escape.txt"};
  std::string archive;
  int k = 0;
  for (const std::string& n : refused) archive += empty_file(n, k++);
  // k continues after the 11 refused names, so kept.txt gets test_time(11), which the check below
  // expects.
  archive += empty_file("a\\..\\b\\kept.txt", k++);
  archive += empty_file("\\top.txt", k++);
  archive += empty_file("\\\\twice//lead.txt", k++);
  archive += directory("..\\", {1});
  archive += directory("a\\..\\..\\", {1, 2, 3});
  archive += directory("up\\..\\..\\deep\\", {1, 2, 3, 4});
  archive += directory("\\", {});
  write_file(path("arc.kru"), archive);
  make_dirs(path("box/out"));
  TreeSnapshot before = snapshot_tree(work_);
  // box/out is dropped from both snapshots because extraction is expected to change it.
  before.erase("box/out");

  ProgramResult r = kru({"x", "arc.kru", "box/out"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(" OK! \n"), std::string::npos) << r.out;

  TreeSnapshot after = snapshot_tree(work_);
  for (auto it = after.begin(); it != after.end();) {
    // Everything under box/out is removed, leaving only what lies outside the destination to
    // compare.
    it = it->first.rfind("box/out", 0) == 0 ? after.erase(it) : std::next(it);
  }
  EXPECT_TRUE(same_tree(before, after, true));
  EXPECT_FALSE(path_exists(work_ + "/../" + base + "-escape.txt"));

  EXPECT_TRUE(path_exists(path("box/out/b/kept.txt")));
  EXPECT_EQ(get_mtime(path("box/out/b/kept.txt")), test_time(11));
  EXPECT_TRUE(path_exists(path("box/out/top.txt")));
  EXPECT_TRUE(path_exists(path("box/out/twice/lead.txt")));
  for (const std::string& n : refused) {
    EXPECT_EQ(count_lines_with(r.out, "Not extracted (outside the destination): " + n), 1u)
        << n << "\n" << r.out;
  }
  EXPECT_EQ(count_lines_with(r.out, "Not extracted (outside the destination): up\\..\\..\\deep\\"),
            1u);
}

// Each "longdir123/" is 11 characters: 22 of them make 242, plus "x.txt" gives 247. The first 231
// characters are exactly 21 levels, hence 21 times for the directory entry.
TEST_F(ExtractNamesTest, JoinedPathOverTheLimitIsRefusedAndTheWalkGoesOn) {
  // The name fits a stored name (at most 259 characters); joined below box/out it does not.
  std::string long_name;
  while (long_name.size() < 240) long_name += "longdir123/";
  long_name += "x.txt";
  std::string archive = empty_file(long_name, 1) + empty_file("after.txt", 2) +
                        directory(long_name.substr(0, 231), std::vector<int>(21, 3));
  write_file(path("arc.kru"), archive);
  ProgramResult r = kru({"x", "arc.kru", "box/out"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(" OK! \n"), std::string::npos) << r.out;
  EXPECT_EQ(count_lines_with(r.out, "Not extracted (path too long): " + long_name), 1u) << r.out;
  // Neither the long file nor the 21-level directory entry leaves any directory behind.
  EXPECT_FALSE(path_exists(path("box/out/longdir123")));
  EXPECT_EQ(get_mtime(path("box/out/after.txt")), test_time(2));
}

TEST_F(ExtractNamesTest, DirectoryTimesEveryLevelWithAllStarWildcardsOnly) {
  std::string archive = empty_file("docs\\2014\\a.txt", 1) + directory("docs\\", {5}) +
                        directory("docs\\2014\\", {5, 6});
  write_file(path("arc.kru"), archive);
  // o1 has no wildcard part and extracts with "*"; o2 and o3 are all stars; only o4's "*.txt" is
  // not.
  for (const char* spec : {"o1", "o2/*", "o3/***", "o4/*.txt"}) {
    ProgramResult r = kru({"x", "arc.kru", spec});
    EXPECT_EQ(r.exit_code, 1) << r.out;
  }
  for (const char* out : {"o1", "o2", "o3"}) {
    EXPECT_EQ(get_mtime(path(out) + "/docs"), test_time(5)) << out;
    EXPECT_EQ(get_mtime(path(out) + "/docs/2014"), test_time(6)) << out;
    EXPECT_EQ(get_mtime(path(out) + "/docs/2014/a.txt"), test_time(1)) << out;
  }
  // *.txt selects the file (its directories are created) but no directory entry.
  EXPECT_EQ(get_mtime(path("o4/docs/2014/a.txt")), test_time(1));
  // Only the file's creation touched o4/docs/2014, so its time cannot be the stored 6.
  EXPECT_NE(get_mtime(path("o4/docs/2014")), test_time(6));
}

// The shared damaged heads, and damage behind a sound head that only `x` reads: the sizes, the
// directory times, the blocks.
std::vector<DamagedHead> damaged_entries() {
  // bad_window_size is one past WINDOW_64M; times_missing names two levels but stores no time;
  // garbage_blocks claims size 10 over 30 bytes of 0x01.
  std::vector<DamagedHead> cases = damaged_heads();
  cases.push_back({"bad_window_size", entry_bytes(FILE_ENTRY, "b.txt", 0, 0x4000001,
                                                     le64(filetime(3)))});
  cases.push_back({"times_missing", entry_bytes(DIR_ENTRY, "e\\f\\", 0, WINDOW_64M, "")});
  cases.push_back({"garbage_blocks",
                   entry_bytes(0x05, "b.txt", 10, WINDOW_64M, std::string(30, '\1'))});
  return cases;
}

class HeadDamageTest : public RoundTripTest, public ::testing::WithParamInterface<DamagedHead> {};

// The sound file and directory before the damage must be fully written, times included, before the
// run stops with "size error" and no " OK! ".
TEST_P(HeadDamageTest, EarlierEntriesThenSizeError) {
  write_file(path("arc.kru"), empty_file("a.txt", 1) + directory("d\\", {2}) + GetParam().bytes);
  ProgramResult r = kru({"x", "arc.kru", "out"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "size error\n");
  EXPECT_EQ(r.out.find(" OK! "), std::string::npos);
  EXPECT_EQ(get_mtime(path("out/a.txt")), test_time(1));
  EXPECT_EQ(get_mtime(path("out/d")), test_time(2));
}

// Labels become test names, so each must be unique and usable as a gtest identifier.
INSTANTIATE_TEST_SUITE_P(Cases, HeadDamageTest, ::testing::ValuesIn(damaged_entries()),
                         [](const ::testing::TestParamInfo<DamagedHead>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
