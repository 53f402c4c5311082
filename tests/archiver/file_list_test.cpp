#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archiver/file_list.h"

namespace {

std::vector<std::string> sorted(const std::vector<std::string>& paths) {
  std::vector<FileEntry> files;
  for (const std::string& p : paths) files.push_back(FileEntry{p, 0});
  sort_file_list(files);
  std::vector<std::string> out;
  for (const FileEntry& f : files) out.push_back(f.path);
  return out;
}

TEST(FileListOrder, KeyIsTheTextAfterTheLastDot) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  const Case cases[] = {
      {"d/x.BMP", "d/x.TXT", true},     // upper case before lower case
      {"d/x.TXT", "d/x.bmp", true},
      {"d/x.bmp", "d/x.c", true},
      {"d/x.c", "d/x.cpp", true},       // a shorter key first on a common prefix
      {"d/x.cpp", "d/x.txt", true},
      {"d/x.", "d/a.BMP", true},        // the empty key before every other
      {"d/x.tar.gz", "d/y.h", true},    // gz, not tar
      {"C:/d/README", "d/x.CPP", true}, // no dot: the whole path, ':' < 'P'
      {"C:/src.old/README", "d/p.q", true},  // old/README < q
      {"d/\xE9.\xE9", "d/a.z", false},  // bytes compare as unsigned
      {"d/1.txt", "e/2.txt", false},    // equal keys are equivalent both ways
      {"e/2.txt", "d/1.txt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((FileEntry{c.a, 0} < FileEntry{c.b, 0}), c.less) << c.a << " < " << c.b;
  }
}

TEST(FileListOrder, SortsByExtension) {
  EXPECT_EQ(sorted({"d/a.TXT", "d/b.bmp", "d/c.BMP"}),
            (std::vector<std::string>{"d/c.BMP", "d/a.TXT", "d/b.bmp"}));
  EXPECT_EQ(sorted({"d/.profile", "d/x.", "d/y.c"}),
            (std::vector<std::string>{"d/x.", "d/y.c", "d/.profile"}));
  EXPECT_EQ(sorted({}), std::vector<std::string>{});
  EXPECT_EQ(sorted({"only.one"}), std::vector<std::string>{"only.one"});
}

TEST(FileListOrder, SameInputGivesTheSameOrder) {
  std::vector<std::string> input;
  for (int i = 0; i < 40; i++) input.push_back("d/f" + std::to_string(i) + (i % 3 ? ".txt" : ".c"));
  std::vector<std::string> first = sorted(input);
  EXPECT_EQ(sorted(input), first);
  for (size_t i = 0; i < first.size(); i++) {
    EXPECT_EQ(first[i].substr(first[i].size() - 2) == ".c", i < 14) << first[i];
  }
}

}  // namespace
