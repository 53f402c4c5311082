// Round trips: trees are added with `a` under many settings and extracted with `x` into a
// fresh directory; every file must come back byte for byte with its last-write time, and every
// stored directory with its time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_tree.h"
#include "support/roundtrip.h"
#include "support/sample_data.h"

namespace {

// A small tree with the sizes at the edges of detection and files for every filter path.
void build_small_tree(const std::string& root) {
  int k = 0;
  put_file(root, "empty.txt", "", test_time(k++));
  put_file(root, "one.bin", "x", test_time(k++));
  put_file(root, "b127.dat", samples::text(127, 1), test_time(k++));
  put_file(root, "b128.dat", samples::random(128, 2), test_time(k++));
  put_file(root, "readme.txt", samples::text(30000, 3), test_time(k++));
  put_file(root, "noise.bin", samples::random(40000, 4), test_time(k++));
  put_file(root, "sub/notes.txt", samples::text(9000, 5), test_time(k++));
  put_file(root, "sub/deeper/prices.tbl", samples::table(12000, 6), test_time(k++));
  put_file(root, "media/sound.wav", samples::wav(40000, 7), test_time(k++));
  put_file(root, "media/Sunset.BMP", samples::bmp(160, 120, 8), test_time(k++));
  put_file(root, "media/pic.ppm", samples::pnm('6', 120, 90, 9), test_time(k++));
  put_file(root, "media/grey.pgm", samples::pnm('5', 100, 80, 10), test_time(k++));
  put_file(root, "media/mixed.dat", samples::mixed(200000, 11), test_time(k++));
  make_dirs(root + "/empty_dir");
  stamp_directories(root, 100);
}

// What `x` must give back for a tree added as src/* without -r: the files at its top level
// and, from the directory entries, every directory below it (empty) with its time.
TreeSnapshot without_recursion(const TreeSnapshot& tree) {
  TreeSnapshot out;
  for (const auto& [rel, item] : tree) {
    if (item.is_dir || rel.find('/') == std::string::npos) out[rel] = item;
  }
  return out;
}

struct Settings {
  const char* label;
  std::vector<std::string> switches;
  bool recurse;
};

class SmallTreeRoundTrip : public RoundTripTest, public ::testing::WithParamInterface<Settings> {};

TEST_P(SmallTreeRoundTrip, ContentsAndTimesComeBack) {
  const Settings& s = GetParam();
  build_small_tree(path("src"));
  std::vector<std::string> args = s.switches;
  args.push_back("arc.kru");
  args.push_back(s.recurse ? "src" : "src/*");
  add(args);
  extract({"arc.kru", "out"});

  TreeSnapshot source = snapshot_tree(path("src"));
  TreeSnapshot expected = s.recurse ? source : without_recursion(source);
  EXPECT_TRUE(same_tree(expected, snapshot_tree(landed("out", "src")), true));
  EXPECT_EQ(get_mtime(landed("out", "src")), get_mtime(path("src")));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SmallTreeRoundTrip,
    ::testing::Values(Settings{"recurse", {"-r"}, true},
                      Settings{"recurse_solid", {"-r", "-s"}, true},
                      Settings{"flat", {}, false},
                      Settings{"flat_solid", {"-s"}, false},
                      Settings{"m1", {"-r", "-m1"}, true},
                      Settings{"m9", {"-r", "-m9"}, true},
                      Settings{"mx9_solid", {"-r", "-s", "-mx9"}, true},
                      Settings{"b0_h0_solid", {"-r", "-s", "-b0", "-h0"}, true}),
    [](const ::testing::TestParamInfo<Settings>& info) { return std::string(info.param.label); });

// Files beyond one chunk: 16 MiB + 1 byte under the default window (a full chunk and a 1-byte
// chunk), and the same file under the 8 MiB window of -b0 in a solid run, where the window
// wraps twice inside the file and the next file of the run starts at window position 1.
TEST_F(RoundTripTest, LargeFilesAndTheWindowWrap) {
  const std::string big = samples::mixed(16 * 1024 * 1024 + 1, 21);
  put_file(path("src"), "big.bin", big, test_time(1));
  put_file(path("src"), "zz_after.txt", samples::text(50000, 22), test_time(2));
  stamp_directories(path("src"), 10);

  add({"-r", "plain.kru", "src"});
  add({"-r", "-s", "-b0", "wrap.kru", "src"});
  TreeSnapshot source = snapshot_tree(path("src"));
  extract({"plain.kru", "out1"});
  EXPECT_TRUE(same_tree(source, snapshot_tree(landed("out1", "src")), true));
  extract({"wrap.kru", "out2"});
  EXPECT_TRUE(same_tree(source, snapshot_tree(landed("out2", "src")), true));
}

// Two `a` commands on one archive make two solid runs; a file added by both is extracted
// twice in archive order, so the later contents remain.
TEST_F(RoundTripTest, TwoRunsAndAFileStoredTwice) {
  build_small_tree(path("src"));
  put_file(path("two"), "second.txt", samples::text(20000, 31), test_time(40));
  put_file(path("two"), "pic.ppm", samples::pnm('6', 64, 64, 32), test_time(41));
  stamp_directories(path("two"), 200);
  add({"-r", "-s", "arc.kru", "src"});

  const int64_t src_time = get_mtime(path("src"));
  put_file(path("src"), "readme.txt", samples::text(25000, 33), test_time(50));
  set_mtime(path("src"), src_time);
  // The second run has another window size: extraction allocates a window of each size.
  add({"-r", "-s", "-b0", "arc.kru", "two", "src/readme.txt"});

  ProgramResult listing = kru({"l", "arc.kru", "readme.txt"});
  EXPECT_NE(listing.out.find(" n.2 files"), std::string::npos) << listing.out;

  extract({"arc.kru", "out"});
  EXPECT_TRUE(same_tree(snapshot_tree(path("src")), snapshot_tree(landed("out", "src")), true));
  EXPECT_TRUE(same_tree(snapshot_tree(path("two")), snapshot_tree(landed("out", "two")), true));
}

// Run from a directory whose path holds a dot: the destination is still a directory.
TEST_F(RoundTripTest, FromADottedWorkingDirectory) {
  put_file(path("v1.2/src"), "notes.txt", samples::text(5000, 41), test_time(1));
  stamp_directories(path("v1.2/src"), 10);
  add({"-r", "arc.kru", "src"}, "v1.2");
  extract({"arc.kru", "out"}, "v1.2");
  EXPECT_TRUE(same_tree(snapshot_tree(path("v1.2/src")),
                        snapshot_tree(landed("v1.2/out", "v1.2/src")), true));
}

// A real tree from this system: documentation and executables, several MB.
class SystemTreeRoundTrip : public RoundTripTest,
                            public ::testing::WithParamInterface<Settings> {};

TEST_P(SystemTreeRoundTrip, ContentsAndTimesComeBack) {
  const Settings& s = GetParam();
  uint64_t copied = copy_system_files(
      path("src"),
      {KRU_DEFAULT_CMD, "/usr/bin/cmake", "/usr/bin/dpkg", "/usr/bin/sqlite3", "/usr/bin/ninja",
       "/usr/bin/wget", "/usr/bin/gpgv", "/bin/ls", "/bin/bash"},
      {"/usr/share/doc/apt", "/usr/share/doc/dpkg", "/usr/share/doc/bash",
       "/usr/share/doc/coreutils", "/usr/share/doc/libc6", "/usr/share/doc/git",
       "/usr/share/doc/cmake", "/usr/share/doc"},
      6 * 1024 * 1024);
  ASSERT_GT(copied, 2u * 1024 * 1024) << "too little found on this system";
  stamp_directories(path("src"), 300);

  std::vector<std::string> args = s.switches;
  args.push_back("arc.kru");
  args.push_back(s.recurse ? "src" : "src/bin/*");
  add(args);
  extract({"arc.kru", "out"});
  if (s.recurse) {
    EXPECT_TRUE(same_tree(snapshot_tree(path("src")), snapshot_tree(landed("out", "src")), true));
  } else {
    TreeSnapshot bin = snapshot_tree(path("src/bin"));
    EXPECT_TRUE(same_tree(without_recursion(bin), snapshot_tree(landed("out", "src/bin")), true));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SystemTreeRoundTrip,
    ::testing::Values(Settings{"recurse", {"-r"}, true},
                      Settings{"recurse_solid", {"-r", "-s", "-m1"}, true},
                      Settings{"flat_solid", {"-s"}, false}),
    [](const ::testing::TestParamInfo<Settings>& info) { return std::string(info.param.label); });

}  // namespace
