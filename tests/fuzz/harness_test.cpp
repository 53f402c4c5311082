// The harness's own promises, on which every fuzz result rests: an exit() inside the program
// comes back as a status, the state it leaves is cleared before the next input, and a write
// outside the guarded directory stops the process before it happens.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archiver/run_state.h"
#include "engine/engine_state.h"
#include "engine/stream_io.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(FuzzHarness, ExitComesBackAsItsStatusAndTheStateIsCleared) {
  const std::string path = work_dir() + "/stream";
  int status = run_catching_exit([&] {
    g_listed_count = 7;
    g_io.in_file = fopen(path.c_str(), "wb");
    engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
    exit(3);
    return 0;
  });
  EXPECT_EQ(status, 3);
  EXPECT_EQ(g_listed_count, 0u);
  EXPECT_EQ(g_io.in_file, nullptr);
  EXPECT_EQ(g_window.data, nullptr);
  EXPECT_EQ(run_catching_exit([] { return 5; }), 5);
}

TEST(FuzzHarness, AWindowHandedBackIsZero) {
  run_catching_exit([] {
    engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
    g_window.data[12345] = 1;
    return 0;
  });
  for (bool lazy : {false, true}) {
    set_lazy_zeroing(lazy);
    run_catching_exit([&] {
      engine_setup(WINDOW_SIZE_MIN, ENGINE_EXTRACT);
      EXPECT_EQ(g_window.data[12345], 0) << "lazy " << lazy;
      g_window.data[12345] = 1;
      return 0;
    });
  }
  set_lazy_zeroing(false);
}

TEST(FuzzHarnessDeathTest, AWriteOutsideTheGuardedDirectoryStopsBeforeItHappens) {
  const std::string inside = work_dir() + "/inside";
  const std::string outside = work_dir() + "/outside";
  struct Case {
    const char* what;
    void (*write)(const std::string& path);
  };
  const Case cases[] = {
      {"open for writing", [](const std::string& p) { fclose(plat_fopen(p.c_str(), "wb")); }},
      {"create a directory", [](const std::string& p) { plat_make_directory(p.c_str()); }},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          guard_writes_below(inside);
          c.write(inside + "/../outside");
        },
        "outside the destination")
        << c.what;
    EXPECT_FALSE(exists(outside)) << c.what;
  }
}

TEST(FuzzHarness, TheGuardLetsWritesBelowItAndParentsThatExist) {
  const std::string inside = work_dir() + "/guarded";
  guard_writes_below(inside);
  EXPECT_FALSE(plat_make_directory(work_dir().c_str()));  // exists: nothing is created
  EXPECT_TRUE(plat_make_directory(inside.c_str()));
  EXPECT_TRUE(plat_make_directory((inside + "\\sub").c_str()));
  FILE* f = plat_fopen((inside + "/sub/../file").c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f != nullptr) fclose(f);
  guard_off();
  EXPECT_TRUE(exists(inside + "/file"));
}

}  // namespace
