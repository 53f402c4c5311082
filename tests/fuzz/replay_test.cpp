// Runs every committed input of every fuzz target (its seeds, and the inputs that once found
// a fault, kept under regressions/<target>/) through the target in this ordinary build, so a
// fault that came back fails ctest. A target aborts on what it detects; the sanitizer build
// catches the rest. The name of each input goes to standard error before it runs.
#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

namespace {

struct Target {
  const char* name;
  void (*run)(const uint8_t*, size_t);
  const char* seed_dir;  // below seeds/
};

const Target TARGETS[] = {
    {"list", fuzz_list, "archives"},
    {"extract", fuzz_extract, "archives"},
    {"blocks", fuzz_blocks, "blocks"},
    {"round_trip", fuzz_round_trip, "round_trip"},
    {"append_end", fuzz_append_end, "archives"},
};

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}

void replay(const Target& t, const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    fprintf(stderr, "%s: %s\n", t.name, path.c_str());
    const std::string bytes = read_file(path);
    t.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, SeedsRunClean) {
  const std::vector<std::string> seeds =
      files_in(std::string(KRU_FUZZ_INPUTS) + "/seeds/" + GetParam().seed_dir);
  ASSERT_FALSE(seeds.empty()) << "no seeds in " << GetParam().seed_dir;
  replay(GetParam(), seeds);
}

TEST_P(FuzzReplay, RegressionsRunClean) {
  replay(GetParam(), files_in(std::string(KRU_FUZZ_INPUTS) + "/regressions/" + GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(TARGETS),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
