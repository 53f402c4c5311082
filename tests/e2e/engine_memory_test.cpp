// The engine's memory follows the data, not the settings: a reset clears only what was
// written, and the window is allocated when an entry first has data for it. Measured by the
// largest resident set of the program's process, which a window or table that is cleared in
// full at every reset would fill whatever the entries hold.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/entry_writer.h"
#include "support/file_tree.h"
#include "support/roundtrip.h"
#include "support/run_program.h"
#include "support/sample_data.h"

namespace {

constexpr uint64_t WINDOW_1G = 0x40000000;
constexpr long RESIDENT_LIMIT_KIB = 300 * 1024;  // far below the 1 GiB window

struct Measured {
  int exit_code = -1;
  long max_resident_kib = 0;
};

// Runs the program in cwd and takes its exit status and its largest resident set.
Measured run_measured(const std::vector<std::string>& args, const std::string& cwd) {
  std::string cmd = program_shell_command(args, cwd) + " </dev/null >/dev/null 2>&1";
  Measured m;
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return m;
  m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.max_resident_kib = usage.ru_maxrss;
  return m;
}

class EngineMemoryTest : public RoundTripTest {};

// Entries without data under the largest window: directories and empty files need no window,
// so none is allocated or cleared for them.
TEST_F(EngineMemoryTest, EntriesWithoutDataUnderA1GiBWindow) {
  std::string archive;
  for (int k = 0; k < 40; k++) {
    if (k % 2 == 0) {
      archive += entry_bytes(0x02, "d" + std::to_string(k) + "\\", 0, WINDOW_1G, le64(TEST_TIME));
    } else {
      archive += entry_bytes(0x06, "f" + std::to_string(k) + ".txt", 0, WINDOW_1G, le64(TEST_TIME));
    }
  }
  write_file(path("arc.kru"), archive);
  Measured x = run_measured({"x", "arc.kru", "out"}, work_);
  EXPECT_EQ(x.exit_code, 1);
  EXPECT_TRUE(path_exists(path("out/d38")));
  EXPECT_TRUE(path_exists(path("out/f39.txt")));
  EXPECT_LT(x.max_resident_kib, RESIDENT_LIMIT_KIB);
}

// Small files under -b7: the 1 GiB window is allocated once, and each reset clears the few
// bytes that the file before wrote, both when adding and when extracting.
TEST_F(EngineMemoryTest, SmallFilesUnderA1GiBWindow) {
  for (int k = 0; k < 5; k++) {
    put_file(path("src"), "f" + std::to_string(k) + ".txt", samples::text(600, k), test_time(k));
  }
  Measured a = run_measured({"a", "-b7", "-h0", "arc.kru", "src/*"}, work_);
  EXPECT_EQ(a.exit_code, 0);
  EXPECT_LT(a.max_resident_kib, RESIDENT_LIMIT_KIB);
  Measured x = run_measured({"x", "arc.kru", "out"}, work_);
  EXPECT_EQ(x.exit_code, 1);
  EXPECT_LT(x.max_resident_kib, RESIDENT_LIMIT_KIB);
  EXPECT_TRUE(same_tree(files_only(snapshot_tree(path("src"))),
                        files_only(snapshot_tree(landed("out", "src"))), false));
}

}  // namespace
