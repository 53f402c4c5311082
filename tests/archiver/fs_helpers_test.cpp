// File system helpers over the POSIX platform layer: sizes through the search, times in
// FILETIME units, the streams of g_io and their fatal end, '\' accepted as a separator.
#include "archiver/fs_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "engine/stream_io.h"
#include "platform/platform.h"
#include "support/death_test.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

// 2021-01-01 00:00:00 UTC plus 0.5 s, as a FILETIME and as Unix time.
constexpr uint64_t FT_2021 = (1609459200ULL + 11644473600ULL) * 10000000ULL + 5000000ULL;

class FsHelpers : public testing::Test {
 protected:
  std::string path(const std::string& rel) const { return tree_.path(rel); }
  TempTree tree_;
  const std::string root_ = tree_.root();
};

struct stat stat_of(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st;
}

}  // namespace

TEST_F(FsHelpers, FileSizes) {
  write_file(path("five"), "12345");
  write_file(path("empty"), "");
  mkdir(path("dir").c_str(), 0777);
  EXPECT_EQ(get_file_size(path("five").c_str()), 5);
  EXPECT_EQ(get_file_size((root_ + "\\five").c_str()), 5);
  EXPECT_EQ(get_file_size(path("empty").c_str()), 0);
  EXPECT_EQ(get_file_size(path("dir").c_str()), 0);
  EXPECT_EQ(get_file_size(path("missing").c_str()), 0);
  EXPECT_EQ(get_file_size((root_ + "/five/").c_str()), 0);
  EXPECT_EQ(get_file_size((root_ + "\\").c_str()), 0);
  EXPECT_EQ(get_file_size(path("fi*").c_str()), 5);  // first match of a pattern
}

// A path naming an existing file is that file, also when its name holds '?' or '*' and other
// names match it as a pattern; only a path naming nothing is searched as a pattern.
TEST_F(FsHelpers, ExistingNameWithWildcardCharactersIsItself) {
  write_file(path("a?b"), "123");
  write_file(path("axb"), "1234567");
  write_file(path("c*"), "");
  write_file(path("cc"), "12345");
  EXPECT_EQ(get_file_size(path("a?b").c_str()), 3);
  EXPECT_EQ(get_file_size(path("axb").c_str()), 7);
  EXPECT_EQ(get_file_size(path("c*").c_str()), 0);
  EXPECT_EQ(get_file_size(path("cc").c_str()), 5);
  EXPECT_EQ(get_file_size(path("a?x").c_str()), 0);
  EXPECT_EQ(get_file_size(path("?x?").c_str()), 7);  // names nothing: the pattern's match
}

TEST_F(FsHelpers, SizeBeyondFourGiBIsExact) {
  FILE* f = fopen(path("big").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const int64_t size = 5LL << 30;
  ASSERT_EQ(plat_fseek64(f, size - 1, SEEK_SET), 0);  // sparse: no disk space used
  fputc('x', f);
  fclose(f);
  EXPECT_EQ(get_file_size(path("big").c_str()), size);
  open_input_or_die(path("big").c_str());
  EXPECT_EQ(stream_length(g_io.in_file), size);
  EXPECT_EQ(plat_ftell64(g_io.in_file), 0);
  seek_output(g_io.in_file, size - 1);
  EXPECT_EQ(fgetc(g_io.in_file), 'x');
  fclose(g_io.in_file);
  g_io.in_file = nullptr;
}

TEST_F(FsHelpers, TimesOfFilesAndDirectories) {
  write_file(path("f"), "x");
  mkdir(path("d").c_str(), 0777);
  EXPECT_EQ(get_file_mtime(path("missing").c_str()), FILE_TIME_UNKNOWN);
  EXPECT_EQ(set_file_mtime(path("missing").c_str(), FT_2021), SET_TIME_NO_OPEN);
  EXPECT_EQ(set_file_times(path("missing").c_str(), FT_2021), SET_TIME_NO_OPEN);

  struct stat before = stat_of(path("f"));
  EXPECT_EQ(set_file_mtime((root_ + "\\f").c_str(), FT_2021), SET_TIME_OK);
  struct stat after = stat_of(path("f"));
  EXPECT_EQ(after.st_mtim.tv_sec, 1609459200);
  EXPECT_EQ(after.st_mtim.tv_nsec, 500000000);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);  // last access kept
  EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
  EXPECT_EQ(get_file_mtime(path("f").c_str()), FT_2021);

  EXPECT_EQ(set_file_times(path("d").c_str(), FT_2021 + 1230), SET_TIME_OK);
  struct stat dir = stat_of(path("d"));
  EXPECT_EQ(dir.st_mtim.tv_nsec, 500123000);
  EXPECT_EQ(dir.st_atim.tv_sec, 1609459200);
  EXPECT_EQ(get_file_mtime(path("d").c_str()), FT_2021 + 1230);

  // The unknown time changes nothing.
  EXPECT_EQ(set_file_mtime(path("f").c_str(), FILE_TIME_UNKNOWN), SET_TIME_OK);
  EXPECT_EQ(set_file_times(path("d").c_str(), FILE_TIME_UNKNOWN), SET_TIME_OK);
  EXPECT_EQ(get_file_mtime(path("f").c_str()), FT_2021);
  EXPECT_EQ(get_file_mtime(path("d").c_str()), FT_2021 + 1230);
}

TEST_F(FsHelpers, OpenForAppend) {
  open_for_append(path("new.kru").c_str());
  ASSERT_NE(g_io.out_file, nullptr);
  EXPECT_EQ(plat_ftell64(g_io.out_file), 0);
  EXPECT_EQ(read_file(path("new.kru")), "");
  fputs("xy", g_io.out_file);  // a new archive is read as well as written
  seek_output(g_io.out_file, 0);
  EXPECT_EQ(fgetc(g_io.out_file), 'x');
  fclose(g_io.out_file);
  EXPECT_EQ(read_file(path("new.kru")), "xy");

  write_file(path("old.kru"), "abc");
  open_for_append(path("old.kru").c_str());
  EXPECT_EQ(plat_ftell64(g_io.out_file), 3);
  EXPECT_EQ(read_file(path("old.kru")), "abc");
  fputs("de", g_io.out_file);
  seek_output(g_io.out_file, 0);  // the stream is writable at any position
  fputc('A', g_io.out_file);
  fclose(g_io.out_file);
  g_io.out_file = nullptr;
  EXPECT_EQ(read_file(path("old.kru")), "Abcde");
}

// The time set through a stream holds after its close: bytes still in its buffer are written
// before the time is set, not after it.
TEST_F(FsHelpers, StreamTimeOutlastsTheBufferedBytes) {
  FILE* f = plat_fopen(path("f").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("buffered", f);
  EXPECT_EQ(set_stream_mtime(f, FT_2021), SET_TIME_OK);
  EXPECT_EQ(set_stream_mtime(f, FILE_TIME_UNKNOWN), SET_TIME_OK);  // changes nothing
  fclose(f);
  EXPECT_EQ(read_file(path("f")), "buffered");
  struct stat st = stat_of(path("f"));
  EXPECT_EQ(st.st_mtim.tv_sec, 1609459200);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
}

TEST_F(FsHelpers, StreamLengthOfAnEmptyFile) {
  write_file(path("e"), "");
  open_input_or_die(path("e").c_str());
  EXPECT_EQ(stream_length(g_io.in_file), 0);
  EXPECT_EQ(plat_ftell64(g_io.in_file), 0);
  fclose(g_io.in_file);
  g_io.in_file = nullptr;
}

TEST_F(FsHelpers, IsDirectory) {
  mkdir(path("d").c_str(), 0777);
  EXPECT_TRUE(is_directory(path("d").c_str()));
  EXPECT_TRUE(is_directory((root_ + "\\d\\").c_str()));
  write_file(path("f"), "");
  EXPECT_FALSE(is_directory(path("f").c_str()));
  EXPECT_FALSE(is_directory(path("missing").c_str()));
}

TEST_F(FsHelpers, DeathOnStreamsThatCannotBeOpened) {
  mkdir(path("d").c_str(), 0777);
  for (const std::string& p : {path("d"), path("missing")}) {
    EXPECT_EXIT_PRINTING(open_input_or_die(p.c_str()), "Source file " + p + " error!");
  }
  for (const std::string& p : {path("d"), path("missing/x.kru")}) {
    EXPECT_EXIT_PRINTING(open_for_append(p.c_str()), "Source file " + p + " error!");
  }
}
