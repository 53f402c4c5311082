// Every build writes the same archive bytes for the same tree and settings, and every build
// extracts what the others wrote. $KRU_CROSS_CMDS names the other builds' command prefixes,
// separated by '|' (for example "qemu-i386 build-i386/kru|wine64 build-win64/kru64.exe");
// without it the test is skipped.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/archive_model.h"
#include "support/file_tree.h"
#include "support/roundtrip.h"
#include "support/sample_data.h"

namespace am = archive_model;

namespace {

std::vector<std::string> cross_commands() {
  std::vector<std::string> out;
  const char* env = getenv("KRU_CROSS_CMDS");
  std::string list = env ? env : "";
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('|', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The times of the directory levels above the working directory (the system's temporary
// directory among them) change while the tests run; they are not part of the tree.
std::string without_outer_times(const std::string& archive, size_t outer_levels) {
  std::string out = archive;
  for (const am::Entry& e : am::parse(archive)) {
    if (e.has_data()) continue;
    const size_t end = e.offset + e.length;
    for (size_t k = 0; k < outer_levels && e.body_offset + 8 * (k + 1) <= end; k++) {
      out.replace(e.body_offset + 8 * k, 8, std::string(8, '\0'));
    }
  }
  return out;
}

// Where two archives first differ: the offset and the entry there.
std::string first_difference(const std::string& a, const std::string& b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) k++;
  std::string where = "offset " + std::to_string(k) + " of " + std::to_string(a.size()) + " and " +
                      std::to_string(b.size()) + " bytes";
  for (const am::Entry& e : am::parse(a)) {
    if (k >= e.offset && k < e.offset + e.length) {
      where += ", in entry " + e.name + " at its byte " + std::to_string(k - e.offset) + " of " +
               std::to_string(e.length);
    }
  }
  return where;
}

struct CrossSettings {
  const char* label;
  std::vector<std::string> switches;
  const char* source;
};

class CrossBuild : public RoundTripTest, public ::testing::WithParamInterface<CrossSettings> {};

TEST_P(CrossBuild, SameArchiveBytesAndEveryBuildExtractsThem) {
  std::vector<std::string> builds = cross_commands();
  if (builds.empty()) GTEST_SKIP() << "KRU_CROSS_CMDS names no other build";
  builds.insert(builds.begin(), program_command());

  // Directory enumeration order differs between systems: every extension is unique and the
  // directories form one chain, so that the file list and the directory entries have one order.
  int k = 0;
  put_file(path("src"), "readme.txt", samples::text(40000, 1), test_time(k++));
  put_file(path("src"), "b127.d127", samples::random(127, 2), test_time(k++));
  put_file(path("src"), "b128.d128", samples::random(128, 3), test_time(k++));
  put_file(path("src"), "empty.nil", "", test_time(k++));
  put_file(path("src"), "media/sound.wav", samples::wav(30000, 4), test_time(k++));
  put_file(path("src"), "media/photo.bmp", samples::bmp(120, 90, 5), test_time(k++));
  put_file(path("src"), "media/pic.ppm", samples::pnm('6', 90, 70, 6), test_time(k++));
  put_file(path("src"), "media/data/prices.tbl", samples::table(20000, 7), test_time(k++));
  put_file(path("src"), "media/data/mixed.bin", samples::mixed(600000, 8), test_time(k++));
  stamp_directories(path("src"), 20);
  make_dirs(path("arcs"));

  const CrossSettings& s = GetParam();
  size_t outer_levels = 0;
  for (char c : work_) outer_levels += c == '/';

  std::vector<std::string> archives;
  for (size_t b = 0; b < builds.size(); b++) {
    std::string name = "arcs/" + std::to_string(b) + ".kru";
    std::vector<std::string> args = {"a"};
    args.insert(args.end(), s.switches.begin(), s.switches.end());
    args.push_back(name);
    args.push_back(s.source);
    std::string cmd = "cd '" + work_ + "' && " + builds[b];
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " >/dev/null 2>&1";
    ASSERT_EQ(WEXITSTATUS(system(cmd.c_str())), 0) << cmd;
    archives.push_back(without_outer_times(read_file(path(name)), outer_levels));
    ASSERT_FALSE(archives.back().empty());
    EXPECT_TRUE(archives.back() == archives.front())
        << builds[b] << " wrote other bytes than " << builds[0] << ": "
        << first_difference(archives.front(), archives.back());
  }

  TreeSnapshot source = snapshot_tree(path("src"));
  bool recurse = std::string(s.source) == "src";
  for (size_t b = 0; b < builds.size(); b++) {
    // Each build extracts the archive of the next one.
    std::string arc = "arcs/" + std::to_string((b + 1) % builds.size()) + ".kru";
    std::string out = "out" + std::to_string(b);
    std::string cmd = "cd '" + work_ + "' && " + builds[b] + " x '" + arc + "' '" + out + "'";
    cmd += " >/dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(system(cmd.c_str())), 1) << cmd;
    TreeSnapshot got = snapshot_tree(landed(out, "src"));
    if (recurse) {
      EXPECT_TRUE(same_tree(source, got, true)) << builds[b] << " extracting " << arc;
    } else {
      EXPECT_TRUE(same_tree(top_level(files_only(source)), files_only(got), false))
          << builds[b] << " extracting " << arc;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CrossBuild,
    ::testing::Values(CrossSettings{"recurse", {"-r"}, "src"},
                      CrossSettings{"solid_mx9", {"-r", "-s", "-mx9", "-h0"}, "src"},
                      CrossSettings{"flat_b0_m1", {"-s", "-b0", "-m1"}, "src/*"}),
    [](const ::testing::TestParamInfo<CrossSettings>& info) {
      return std::string(info.param.label);
    });

}  // namespace
