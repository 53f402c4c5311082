// The glob's directory scan on a real tree, with the platform calls it makes recorded: which
// entries have their status read, how many names are read from directory listings, and what
// an argument without wildcards selects. The link wraps plat_stat, plat_read_dir and
// plat_look_up_name (tests/CMakeLists.txt names their symbols); each wrapper passes the call
// on and, while a test records, notes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archiver/glob.h"
#include "archiver/run_state.h"
#include "platform/platform.h"
#include "support/temp_tree.h"

namespace {

struct PlatformCalls {
  bool recording = false;
  std::vector<std::string> status_paths;  // plat_stat and plat_look_up_name, in call order
  std::vector<std::string> names_read;    // every name a directory read returned
};
PlatformCalls g_calls;

// Records the platform calls of one glob run.
class RecordedGlob {
 public:
  RecordedGlob(const std::vector<std::string>& args, bool recurse) {
    g_recurse = recurse ? 1 : 0;
    g_calls = PlatformCalls{};
    g_calls.recording = true;
    list_ = glob_path_args(args);
    g_calls.recording = false;
    g_recurse = 0;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> p;
    for (const FileEntry& f : list_.files) p.push_back(f.path);
    return p;
  }

 private:
  FileList list_;
};

std::string last_component(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

extern "C" {
bool __real__Z9plat_statPKcP8PlatStat(const char* path, PlatStat* st);
const char* __real__Z13plat_read_dirP7PlatDir(PlatDir* dir);
PlatNameLookup __real__Z17plat_look_up_namePKc(const char* path);

bool __wrap__Z9plat_statPKcP8PlatStat(const char* path, PlatStat* st) {
  if (g_calls.recording) g_calls.status_paths.emplace_back(path);
  return __real__Z9plat_statPKcP8PlatStat(path, st);
}
const char* __wrap__Z13plat_read_dirP7PlatDir(PlatDir* dir) {
  const char* name = __real__Z13plat_read_dirP7PlatDir(dir);
  if (g_calls.recording && name) g_calls.names_read.emplace_back(name);
  return name;
}
PlatNameLookup __wrap__Z17plat_look_up_namePKc(const char* path) {
  if (g_calls.recording) g_calls.status_paths.emplace_back(path);
  return __real__Z17plat_look_up_namePKc(path);
}
}

namespace {

// Reading the status of every entry before its name is matched made each argument cost one
// status per entry of its directory.
TEST(GlobScan, OnlyMatchingNamesHaveTheirStatusRead) {
  TempTree t;
  for (const char* f : {"d/a.txt", "d/b.dat", "d/c.txt", "d/sub/x.dat", "d/sub.txt/y.dat"}) {
    t.file(f);
  }
  for (bool recurse : {false, true}) {
    RecordedGlob glob({t.path("d/*.txt")}, recurse);
    std::vector<std::string> got = glob.paths();
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected = {t.path("d/a.txt"), t.path("d/c.txt")};
    if (recurse) expected.push_back(t.path("d/sub.txt/y.dat"));
    EXPECT_EQ(got, expected) << "recurse " << recurse;
    const std::string below = t.path("d/sub.txt/");
    for (const std::string& p : g_calls.status_paths) {
      bool below_match = p.compare(0, below.size(), below) == 0;
      EXPECT_TRUE(below_match || wildcard_match("*.txt", last_component(p).c_str()) == 0)
          << "status of " << p << ", recurse " << recurse;
    }
  }
}

// With the parent read once per argument, N arguments in one directory cost N * N names read
// and (before the name was matched first) N * N status calls.
TEST(GlobScan, NamedArgumentsDoNotReadTheirDirectoryEach) {
  constexpr int N = 40;
  TempTree t;
  std::vector<std::string> args;
  std::vector<std::string> expected;
  for (int k = N - 1; k >= 0; k--) {  // not the order of creation, nor sorted
    std::string d = "m/d" + std::to_string(k * 7 % N);
    t.file(d + "/f.txt");
    args.push_back(t.path(d));
    expected.push_back(t.path(d + "/f.txt"));
  }
  t.file("m/loose.txt");
  RecordedGlob glob(args, true);
  EXPECT_EQ(glob.paths(), expected);
  int parent_names = 0;
  for (const std::string& name : g_calls.names_read) {
    if (name[0] == 'd' || name == "loose.txt") parent_names++;
  }
  // At most one reading of m in all; per argument one look-up, the status of its directory
  // and of the three entries that "*" matches in it (".", ".." and f.txt).
  EXPECT_LE(parent_names, N + 1);
  EXPECT_LE(g_calls.status_paths.size(), static_cast<size_t>(5 * N));
}

// An argument without wildcards selects what a reading of its directory would: the name
// byte for byte, hidden or not, a directory only with recursion, never "." or "..".
TEST(GlobScan, NamedArgumentSelectsWhatTheListingHolds) {
  TempTree t;
  for (const char* f : {"w/a.txt", "w/.hidden", "w/b.txt", "w/sub/s.txt", "w/sub/.h/t"}) {
    t.file(f);
  }
  std::filesystem::create_symlink(t.path("w/a.txt"), t.path("w/link.txt"));
  std::filesystem::create_symlink(t.path("w/gone"), t.path("w/dangling"));
  std::filesystem::create_directory_symlink(t.path("w/sub"), t.path("w/sublink"));
  struct Case {
    const char* arg;  // below w
    bool recurse;
    std::vector<std::string> files;  // below w, sorted
  };
  const std::vector<Case> cases = {
      {"a.txt", false, {"a.txt"}},
      {".hidden", false, {".hidden"}},
      {"B.TXT", false, {}},
      {"b.tx", false, {}},
      {"b.txt.", false, {}},
      {"sub", false, {}},
      {"sub/s.txt", false, {"sub/s.txt"}},
      {"sub/.h", true, {"sub/.h/t"}},
      {"SUB", true, {}},
      {".", true, {}},
      {"..", true, {}},
      {"sub/.", true, {}},
      {"nope", true, {}},
      {"nope/a.txt", false, {}},
      {"a.txt/x", false, {}},
      {"s?b/s.txt", false, {}},
      {"link.txt", false, {"link.txt"}},
      {"dangling", true, {}},
      {"sublink", true, {"sublink/.h/t", "sublink/s.txt"}},
  };
  for (const Case& c : cases) {
    RecordedGlob glob({t.path(std::string("w/") + c.arg)}, c.recurse);
    std::vector<std::string> got = glob.paths();
    std::vector<std::string> expected;
    for (const std::string& f : c.files) expected.push_back(t.path("w/" + f));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << c.arg << (c.recurse ? " -r" : "");
  }
}

}  // namespace
