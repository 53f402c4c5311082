// The POSIX platform layer: '\' accepted as a separator, rooted paths, the search with its
// Win32 matching rules, directory reading, the current directory, and streams that never open
// a directory as a file.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

// Each test gets a fresh temporary tree; root_ is declared after tree_, so it is initialized from
// a tree that already exists.
class PlatformFiles : public testing::Test {
 protected:
  std::string path(const std::string& rel) const { return tree_.path(rel); }
  TempTree tree_;
  const std::string root_ = tree_.root();
};

}  // namespace

TEST_F(PlatformFiles, DirectoriesAreNeverOpenedAsFiles) {
  mkdir(path("d").c_str(), 0777);
  EXPECT_EQ(plat_fopen(path("d").c_str(), "rb"), nullptr);
  // The same holds with '\' as the separator and for the update mode "rb+", so no mode lets a
  // directory through as a stream.
  EXPECT_EQ(plat_fopen((root_ + "\\d").c_str(), "rb+"), nullptr);
}

// A file is created only where none is (through a symbolic link, its missing target); one that
// is there is opened as it stands, never emptied.
TEST_F(PlatformFiles, CreatedFileIsNeverOneEmptied) {
  // The '\' in the path is taken as a separator, so the file lands at path("new").
  FILE* f = plat_fopen_create((root_ + "\\new").c_str());
  ASSERT_NE(f, nullptr);
  fputs("new", f);
  // The stream is open for reading as well as writing: seeking back and reading returns the byte
  // just written.
  plat_fseek64(f, 0, SEEK_SET);
  EXPECT_EQ(fgetc(f), 'n');
  fclose(f);
  EXPECT_EQ(read_file(path("new")), "new");

  // A second create of the same path must keep the three bytes already there.
  f = plat_fopen_create(path("new").c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fgetc(f), 'n') << "opened at its start";
  fclose(f);
  EXPECT_EQ(read_file(path("new")), "new");
  // A dangling link: its target "target" is resolved beside the link, and the create makes that
  // target as an empty file.
  ASSERT_EQ(symlink("target", path("link").c_str()), 0);
  f = plat_fopen_create(path("link").c_str());
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(read_file(path("target")), "");
  mkdir(path("d").c_str(), 0777);
  // A directory is refused, and a missing parent directory is not created.
  EXPECT_EQ(plat_fopen_create(path("d").c_str()), nullptr);
  EXPECT_EQ(plat_fopen_create(path("missing/x").c_str()), nullptr);
}

// The output of extraction: created means a file this open made; a file that was there is
// replaced all the same; a directory is no output.
TEST_F(PlatformFiles, OutputFilesSayWhetherTheOpenCreatedThem) {
  bool created = false;
  FILE* f = plat_fopen_output((root_ + "\\new").c_str(), &created);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(created);
  fputs("new", f);
  fclose(f);
  EXPECT_EQ(read_file(path("new")), "new");

  // For an existing file created turns false and the open truncates, so "x" replaces "new" whole
  // rather than overwriting its first byte.
  f = plat_fopen_output(path("new").c_str(), &created);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(created);
  fputs("x", f);
  fclose(f);
  EXPECT_EQ(read_file(path("new")), "x");

  mkdir(path("d").c_str(), 0777);
  // Neither a directory nor a path under a missing directory yields a stream.
  EXPECT_EQ(plat_fopen_output(path("d").c_str(), &created), nullptr);
  EXPECT_EQ(plat_fopen_output(path("missing/x").c_str(), &created), nullptr);
}

TEST_F(PlatformFiles, SearchOfTheCurrentDirectoryMatchesEveryName) {
  write_file(path("a.txt"), "1");
  write_file(path("noext"), "22");
  mkdir(path("sub").c_str(), 0777);
  std::set<std::string> names;
  PlatFindData data;
  // Under the Win32 rules "*.*" matches every name, also those without a dot and the "." and ".."
  // entries, as the expected set shows.
  PlatFind* find = plat_find_first((root_ + "\\*.*").c_str(), &data);
  ASSERT_NE(find, nullptr);
  do {
    names.insert(data.name);
    if (std::string(data.name) == "noext") {
      EXPECT_EQ(data.size, 2u);
    }
    if (std::string(data.name) == "sub") {
      EXPECT_EQ(data.attributes, PLAT_ATTR_DIRECTORY);
    }
  } while (plat_find_next(find, &data));
  plat_find_close(find);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "a.txt", "noext", "sub"}));

  // A pattern that matches nothing gives no handle at all, not one with an empty first result.
  EXPECT_EQ(plat_find_first(path("*.bmp").c_str(), &data), nullptr);
  find = plat_find_first(path("a.*").c_str(), &data);
  ASSERT_NE(find, nullptr);
  EXPECT_STREQ(data.name, "a.txt");
  EXPECT_FALSE(plat_find_next(find, &data));
  plat_find_close(find);
  find = plat_find_first(path("noext.*").c_str(), &data);  // ".*" also matches no extension
  ASSERT_NE(find, nullptr);
  EXPECT_STREQ(data.name, "noext");
  plat_find_close(find);
}

TEST_F(PlatformFiles, DirectoryReadingAndCurrentDirectory) {
  write_file(path("f"), "123");
  mkdir(path("s").c_str(), 0777);
  // A trailing '\' is accepted as a separator naming the root directory itself.
  PlatDir* dir = plat_open_dir((root_ + "\\").c_str());
  ASSERT_NE(dir, nullptr);
  std::set<std::string> names;
  while (const char* name = plat_read_dir(dir)) names.insert(name);
  plat_close_dir(dir);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "f", "s"}));
  EXPECT_EQ(plat_open_dir(path("missing").c_str()), nullptr);

  PlatStat st;
  EXPECT_TRUE(plat_stat((root_ + "\\f").c_str(), &st));
  EXPECT_TRUE(st.is_regular);
  EXPECT_EQ(st.size, 3);
  EXPECT_TRUE(plat_stat(path("s").c_str(), &st));
  EXPECT_TRUE(st.is_directory);
  EXPECT_FALSE(plat_stat(path("missing").c_str(), &st));
  // A failed stat leaves both kind flags false rather than whatever st held before.
  EXPECT_FALSE(st.is_regular || st.is_directory);

  char saved[4096];
  ASSERT_TRUE(plat_get_current_dir(saved, sizeof saved));
  ASSERT_TRUE(plat_set_current_dir((root_ + "\\s").c_str()));
  char now[4096];
  ASSERT_TRUE(plat_get_current_dir(now, sizeof now));
  char expected[4096];
  // The expected path goes through realpath so that a root reached through a symbolic link
  // compares equal to the resolved current directory.
  ASSERT_NE(realpath(path("s").c_str(), expected), nullptr);
  EXPECT_STREQ(now, expected);
  char tiny[4];
  // Four bytes cannot hold the absolute path with its NUL, so the call reports failure.
  EXPECT_FALSE(plat_get_current_dir(tiny, sizeof tiny));
  EXPECT_FALSE(plat_set_current_dir(path("missing").c_str()));
  // The saved directory is restored so that no later test runs from inside this tree.
  ASSERT_TRUE(plat_set_current_dir(saved));
}

TEST(Platform, RootedPathsOnPosix) {
  EXPECT_TRUE(plat_path_is_rooted("/a"));
  EXPECT_TRUE(plat_path_is_rooted("\\a"));
  EXPECT_FALSE(plat_path_is_rooted("a/b"));
  // A drive-letter path is not rooted here; on POSIX only a leading '/' or '\' roots a path, and
  // that prefix is one character long.
  EXPECT_FALSE(plat_path_is_rooted("C:\\a"));
  EXPECT_FALSE(plat_path_is_rooted(""));
  EXPECT_EQ(plat_root_prefix_len(), 1);
  EXPECT_TRUE(plat_is_final_separator('/'));
  EXPECT_TRUE(plat_is_final_separator('\\'));
  EXPECT_FALSE(plat_is_final_separator('a'));
}
