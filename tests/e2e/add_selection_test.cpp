// Which files and directories the add command stores: the argument forms of the glob, the
// pre-walk's directory list and byte total, the order by extension, and the naming of the
// archive from a single argument. The files are empty where only names matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/archive_model.h"
#include "support/entry_writer.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

// Keeps the names of entries whose flags have bit 0x04 set, in archive order; dir_names takes
// exactly the other entries, so every entry lands in one of the two lists.
std::vector<std::string> file_names(const std::vector<archive_model::Entry>& entries) {
  std::vector<std::string> names;
  for (const archive_model::Entry& e : entries) {
    if (e.flags & 0x04) names.push_back(e.name);
  }
  return names;
}

std::vector<std::string> dir_names(const std::vector<archive_model::Entry>& entries) {
  std::vector<std::string> names;
  for (const archive_model::Entry& e : entries) {
    if (!(e.flags & 0x04)) names.push_back(e.name);
  }
  return names;
}

// Drops order and duplicates, so callers must check the count separately where duplicates matter.
std::set<std::string> as_set(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

// d holds a.bmp, b.txt, the directory pics.bmp (holding x.txt) and the directory s (c.bmp).
void make_sample(const TempTree& t) {
  t.file("w/d/a.bmp");
  t.file("w/d/b.txt");
  t.file("w/d/pics.bmp/x.txt");
  t.file("w/d/s/c.bmp");
}

TEST(AddSelection, GlobArgumentForms) {
  struct Case {
    std::vector<std::string> args;  // switches and specs; the archive is inserted before specs
    std::vector<std::string> files;  // below w, '/' separated
  };
  // "d" alone stores nothing without -r, while "-r d\*.bmp" also takes x.txt because the directory
  // pics.bmp matches the pattern. "d\A.BMP" stores nothing, so names match by case. A file named
  // by two specs, as with d\a.bmp and d\*.bmp, is stored twice.
  const std::vector<Case> cases = {
      {{"-r", "d"}, {"d/a.bmp", "d/b.txt", "d/pics.bmp/x.txt", "d/s/c.bmp"}},
      {{"d"}, {}},
      {{"-r", "d\\*.bmp"}, {"d/a.bmp", "d/pics.bmp/x.txt"}},
      {{"d\\*.bmp"}, {"d/a.bmp"}},
      {{"d\\*"}, {"d/a.bmp", "d/b.txt"}},
      {{"-r", "d\\*"}, {"d/a.bmp", "d/b.txt", "d/pics.bmp/x.txt", "d/s/c.bmp"}},
      {{"d\\a.bmp"}, {"d/a.bmp"}},
      {{"d\\A.BMP"}, {}},
      {{"d\\"}, {"d/a.bmp", "d/b.txt"}},
      {{"d/"}, {"d/a.bmp", "d/b.txt"}},
      {{"d/*.txt"}, {"d/b.txt"}},
      {{"d\\?.bmp"}, {"d/a.bmp"}},
      {{"d\\a.bmp?"}, {}},
      {{"d\\*\\*.bmp"}, {}},
      {{"."}, {}},
      {{"-r", "."}, {}},
      {{"-r", ".."}, {}},
      {{"d\\a.bmp", "d\\*.bmp"}, {"d/a.bmp", "d/a.bmp"}},
      {{"d\\s\\c.bmp", "d\\b.txt", "d\\s\\C.bmp"}, {"d/s/c.bmp", "d/b.txt"}},
      {{"-r", "d\\pics.bmp", "d\\S", "d\\nope"}, {"d/pics.bmp/x.txt"}},
      {{"-r", "D"}, {}},
  };
  TempTree t;
  make_sample(t);
  int n = 0;
  for (const Case& c : cases) {
    // A fresh archive per case, so no case appends to an earlier one; substr(3) below drops the
    // "../" prefix to name the same file for t.path.
    std::string archive = "../arc" + std::to_string(n++);
    std::vector<std::string> args = {"-b0", "-h0"};
    bool recurse = false;
    size_t i = 0;
    // Leading arguments that start with '-' are switches and go before the archive. The only
    // switch in the table is -r, so any switch marks the case as recursive.
    for (; i < c.args.size() && c.args[i][0] == '-'; i++) {
      args.push_back(c.args[i]);
      recurse = true;
    }
    args.push_back(archive);
    args.insert(args.end(), c.args.begin() + static_cast<long>(i), c.args.end());
    ProgramResult r = t.add(args);
    // n was already advanced, so n - 1 is this case's index; the last argument identifies the spec
    // in failure messages.
    std::string label = "case " + std::to_string(n - 1) + ": " + c.args.back();
    std::vector<std::string> expected;
    // Stored names use '\\' as separator when -r is given and '/' otherwise, so the expectation is
    // built the same way.
    for (const std::string& f : c.files) expected.push_back(t.stored("w/" + f, recurse ? '\\' : '/'));
    std::vector<std::string> got = file_names(parse_archive_file(t.path(archive.substr(3))));
    // Both sides are sorted because the program orders files by extension, not by argument order.
    // Sorting keeps duplicates, so a file stored twice must appear twice.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << label;
    // The warning must appear exactly when the case expects no files.
    EXPECT_EQ(r.out.find("WARNING: No files") != std::string::npos, c.files.empty()) << label;
  }
}

TEST(AddSelection, PreWalkCollectsDirectoriesAndCountsEveryFile) {
  struct Case {
    std::string spec;
    std::string first_dir;            // stored name of the first directory entry, or ""
    std::set<std::string> other_dirs;  // stored names of the rest, in any order
    int64_t total;
  };
  TempTree t;
  // The non-empty files have sizes 20, 300 and 4000, so the reported total tells which of them
  // were counted: all three give 4320.
  t.file("w/d/a.bmp");
  t.file("w/d/b.txt", std::string(20, 'b'));
  t.file("w/d/pics.bmp/x.txt", std::string(300, 'x'));
  t.file("w/d/s/c.bmp", std::string(4000, 'c'));
  // Directory entries are stored with '\\' separators and a trailing backslash, so d compares as
  // its stored path plus "\\".
  auto dir = [&](const std::string& rel) { return t.stored("w/" + rel, '\\') + "\\"; };
  // "d\*.bmp" still reports 4320, the bytes of every file below d, though without -r only a.bmp is
  // stored. A spec naming one file reports 0. "nope" and "d\x*" each expect one directory entry,
  // and "d\b.txt*" expects none.
  const std::vector<Case> cases = {
      {"d", dir("d"), {dir("d/pics.bmp"), dir("d/s")}, 4320},
      {"d\\*.bmp", dir("d"), {dir("d/pics.bmp"), dir("d/s")}, 4320},
      {"d\\a.bmp", dir("d"), {}, 0},
      {"d\\x*", dir("d/x"), {}, 0},
      {"d\\b.txt*", "", {}, 0},
      {"nope", dir("nope"), {}, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string archive = "arc" + std::to_string(n++);
    ProgramResult r = t.add({"-b0", "-h0", "../" + archive, c.spec});
    std::vector<archive_model::Entry> entries = parse_archive_file(t.path(archive));
    std::vector<std::string> dirs = dir_names(entries);
    // An empty first_dir means the case expects no directory entry at all.
    if (c.first_dir.empty()) {
      EXPECT_TRUE(dirs.empty()) << c.spec;
    } else {
      // ASSERT ends the case before dirs[0] is read from an empty list.
      ASSERT_FALSE(dirs.empty()) << c.spec;
      EXPECT_EQ(dirs[0], c.first_dir) << c.spec;
      // Only the first directory has a fixed place; the rest are compared as a set, and the size
      // check catches duplicates that the set would hide.
      EXPECT_EQ(as_set({dirs.begin() + 1, dirs.end()}), c.other_dirs) << c.spec;
      EXPECT_EQ(dirs.size(), c.other_dirs.size() + 1) << c.spec;
    }
    // The surrounding spaces and words pin the whole number, so an expected 0 cannot match inside
    // another total.
    std::string total = " Compressed " + std::to_string(c.total) + " bytes to ";
    EXPECT_NE(r.out.find(total), std::string::npos) << c.spec << "\n" << r.out;
  }
}

TEST(AddSelection, MissingDirectoryGetsAnEntryWithUnknownTime) {
  TempTree t;
  // Only w is made, so the spec nope names nothing that exists.
  t.dir("w");
  ProgramResult r = t.add({"-b0", "-h0", "../arc", "nope"});
  std::string bytes = read_file(t.path("arc"));
  std::vector<archive_model::Entry> entries = archive_model::parse(bytes);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, t.stored("w/nope", '\\') + "\\");
  std::vector<uint64_t> times = entry_times(bytes, entries[0]);
  ASSERT_GE(times.size(), 2u);
  // The last time field must hold all ones, and the one before it the time of the working
  // directory w.
  EXPECT_EQ(times.back(), ~0ULL);
  EXPECT_EQ(times[times.size() - 2], filetime_of(t.path("w")));
  // The archive is read again after the run so that the reported output size is compared with the
  // file's actual length.
  EXPECT_NE(r.out.find("WARNING: No files Compressed 0 bytes to " +
                       std::to_string(read_file(t.path("arc")).size()) + " bytes \n"),
            std::string::npos)
      << r.out;
}

TEST(AddSelection, TwoArgumentsInOneDirectoryStoreItTwice) {
  TempTree t;
  t.file("w/d/a.bmp");
  t.file("w/d/b.txt");
  t.add({"-b0", "-h0", "../arc", "d\\a.bmp", "d\\b.txt"});
  std::string d = t.stored("w/d", '\\') + "\\";
  // Each of the two specs yields its own entry for d, so d appears twice in a row.
  EXPECT_EQ(dir_names(parse_archive_file(t.path("arc"))), (std::vector<std::string>{d, d}));
}

TEST(AddSelection, FilesAreStoredInTheOrderOfTheirExtensions) {
  TempTree t;
  for (const char* name : {"a.TXT", "b.bmp", "c.BMP", "x.tar.gz", ".profile", "m.c", "n.cpp"}) {
    t.file(std::string("w/e/") + name);
  }
  t.add({"-b0", "-h0", "../arc", "e\\*"});
  std::vector<std::string> expected;
  // Expected order is ascending byte order of the text after the last dot: BMP, TXT, bmp, c, cpp,
  // gz, profile. Uppercase sorts before lowercase, x.tar.gz ranks by gz, and .profile ranks by
  // profile.
  for (const char* name : {"c.BMP", "a.TXT", "b.bmp", "m.c", "n.cpp", "x.tar.gz", ".profile"}) {
    expected.push_back(t.stored(std::string("w/e/") + name, '/'));
  }
  std::vector<archive_model::Entry> entries = parse_archive_file(t.path("arc"));
  EXPECT_EQ(file_names(entries), expected);

  // The listing shows the same entries in the same order.
  ProgramResult l = run_program({"l", "../arc"}, t.path("w"));
  std::string listed;
  // The names, joined with newlines, must appear as one block in the listing, which checks their
  // order and not just their presence.
  for (const std::string& name : expected) listed += name + "\n";
  EXPECT_NE(l.out.find(listed), std::string::npos) << l.out;
}

TEST(AddSelection, SingleArgumentNamesTheArchive) {
  struct Case {
    std::string arg;
    std::string archive;              // file created below the case's directory
    std::vector<std::string> files;   // stored files, relative to the case's directory
  };
  // Without an archive argument, "photos" or a pattern inside it gives photos.kru, and notes.txt
  // gives c3.kru, named after its working directory. README and the missing newname are used as
  // archive names as they stand, each archive holding the two top-level files.
  const std::vector<Case> cases = {
      {"photos", "photos.kru", {"photos/p1.jpg", "photos/p2.png"}},
      {"photos\\*.jpg", "photos.kru", {"photos/p1.jpg"}},
      {"photos\\", "photos.kru", {"photos/p1.jpg", "photos/p2.png"}},
      {"notes.txt", "c3.kru", {"notes.txt"}},
      {"newname", "newname", {"README", "notes.txt"}},
      {"README", "README", {"README", "notes.txt"}},
  };
  TempTree t;
  int n = 0;
  for (const Case& c : cases) {
    // A separate directory per case keeps the archives apart; the counter makes the fourth case
    // run in c3, the name its expected archive takes.
    std::string cwd = "c" + std::to_string(n++);
    t.file(cwd + "/photos/p1.jpg");
    t.file(cwd + "/photos/p2.png");
    t.file(cwd + "/notes.txt");
    t.file(cwd + "/README");
    ProgramResult r = t.add({"-b0", "-h0", c.arg}, cwd);
    // Every case must print this message, whatever archive name results.
    EXPECT_NE(r.out.find("Archiver not defined: Activate File-Folder control..  \n"),
              std::string::npos);
    std::vector<std::string> expected;
    for (const std::string& f : c.files) expected.push_back(t.stored(cwd + "/" + f, '/'));
    std::vector<std::string> got = file_names(parse_archive_file(t.path(cwd + "/" + c.archive)));
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << c.arg;
  }
}

TEST(AddSelection, DollarSpecMeansEverything) {
  TempTree t;
  t.file("w/f.c");
  t.file("w/g.h");
  // The spec $x must be echoed as argc=* and store both files of w, f.c before g.h in extension
  // order.
  ProgramResult r = t.add({"-b0", "-h0", "../arc", "$x"});
  EXPECT_NE(r.out.find("argc=* \n"), std::string::npos) << r.out;
  EXPECT_EQ(file_names(parse_archive_file(t.path("arc"))),
            (std::vector<std::string>{t.stored("w/f.c", '/'), t.stored("w/g.h", '/')}));
}

}  // namespace
