// The harness's own promises, on which every fuzz result rests: an exit() inside the program
// comes back as a status, the state it leaves is cleared before the next input, a run in a
// child process comes back with its result or as a fault, and a write outside the guarded
// directory stops the process before it happens, whichever call of the platform layer makes it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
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

// A child run's result comes back, its changes stay in the child, and its end leaves the work
// directory, which the process removes at exit, in place.
TEST(FuzzHarness, AChildRunComesBackWithItsStatusAndLeavesThisProcessAsItWas) {
  g_listed_count = 0;
  int status = run_in_child([] {
    g_listed_count = 7;
    return run_catching_exit([] {
      exit(3);
      return 0;
    });
  });
  EXPECT_EQ(status, 3);
  EXPECT_EQ(g_listed_count, 0u);
  EXPECT_TRUE(exists(work_dir()));
}

TEST(FuzzHarnessDeathTest, AChildThatEndsWithoutReturningIsAFault) {
  EXPECT_DEATH(run_in_child([] {
                 abort();
                 return 0;
               }),
               "child process ended with signal");
  EXPECT_DEATH(run_in_child([] {
                 _exit(0);
                 return 0;
               }),
               "child process ended with exit status 0");
}

// --- Every writing call of the platform layer is guarded ----------------------------------

constexpr uint64_t NEW_TIME = 133000000000000000ULL;  // a FILETIME in 2022

bool closed(FILE* f) { return f != nullptr && fclose(f) == 0; }

// One write through one function of platform.h. A file stands at the path before the write
// when file_before is set; the write changes what is there (its existence, bytes or time).
struct WriteCase {
  const char* function;
  const char* what;
  bool file_before;
  bool (*write)(const char* path);
};

const WriteCase WRITE_CASES[] = {
    {"plat_fopen", "open to write", false, [](const char* p) { return closed(plat_fopen(p, "wb")); }},
    {"plat_fopen", "open to append", false, [](const char* p) { return closed(plat_fopen(p, "ab")); }},
    {"plat_fopen", "open to update", true,
     [](const char* p) {
       FILE* f = plat_fopen(p, "rb+");
       return f != nullptr && fputc('u', f) == 'u' && closed(f);
     }},
    {"plat_fopen_create", "create a missing file", false,
     [](const char* p) { return closed(plat_fopen_create(p)); }},
    {"plat_fopen_output", "create an output file", false,
     [](const char* p) {
       bool created = false;
       return closed(plat_fopen_output(p, &created)) && created;
     }},
    {"plat_fopen_output", "replace an output file", true,
     [](const char* p) {
       bool created = true;
       return closed(plat_fopen_output(p, &created)) && !created;
     }},
    {"plat_set_stream_mtime", "set an open stream's time", true,
     [](const char* p) {
       FILE* f = fopen(p, "rb+");  // the open is the test's own, outside the platform layer
       bool ok = f != nullptr && plat_set_stream_mtime(f, NEW_TIME) == PLAT_TIME_OK;
       return closed(f) && ok;
     }},
    {"plat_set_mtime", "set a time", true,
     [](const char* p) { return plat_set_mtime(p, NEW_TIME) == PLAT_TIME_OK; }},
    {"plat_set_all_times", "set all times", true,
     [](const char* p) { return plat_set_all_times(p, NEW_TIME) == PLAT_TIME_OK; }},
    {"plat_make_directory", "create a directory", false,
     [](const char* p) { return plat_make_directory(p); }},
    {"plat_truncate_file", "truncate", true, [](const char* p) { return plat_truncate_file(p, 1); }},
};

// The functions of platform.h that write nothing to the file system: they compute, read,
// search, or change only the process (its current directory, its standard streams' mode).
const char* const NOT_WRITING[] = {
    "plat_init_std_streams", "plat_path_is_rooted", "plat_root_prefix_len", "plat_has_drives",
    "plat_is_final_separator", "plat_get_current_dir", "plat_set_current_dir",
    "plat_get_attributes", "plat_find_first", "plat_find_next", "plat_find_close",
    "plat_open_dir", "plat_read_dir", "plat_close_dir", "plat_stat", "plat_look_up_name",
    "plat_get_mtime", "plat_advise_random_access", "plat_fseek64", "plat_ftell64",
};

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The names of the functions platform.h declares: every "plat_..." followed by "(" outside
// the comments.
std::set<std::string> declared_platform_functions() {
  std::ifstream in(KRU_PLATFORM_HEADER);
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find("//"));
    for (size_t at = line.find("plat_"); at != std::string::npos; at = line.find("plat_", at + 1)) {
      if (at > 0 && is_name_char(line[at - 1])) continue;
      size_t end = at;
      while (end < line.size() && is_name_char(line[end])) end++;
      size_t open = line.find_first_not_of(' ', end);
      if (open != std::string::npos && line[open] == '(') names.insert(line.substr(at, end - at));
    }
  }
  return names;
}

TEST(FuzzHarness, EveryPlatformFunctionIsAWriteCaseOrListedAsWritingNothing) {
  const std::set<std::string> declared = declared_platform_functions();
  ASSERT_TRUE(declared.count("plat_fopen")) << "no declarations read from " KRU_PLATFORM_HEADER;
  std::set<std::string> known(std::begin(NOT_WRITING), std::end(NOT_WRITING));
  for (const WriteCase& c : WRITE_CASES) known.insert(c.function);
  for (const std::string& name : declared) {
    EXPECT_TRUE(known.count(name))
        << name << " is declared in platform.h but is neither a write case here nor listed as "
        << "writing nothing: a call that writes must pass the write gate and have a case";
  }
  for (const std::string& name : known) {
    EXPECT_TRUE(declared.count(name)) << name << " is no longer declared in platform.h";
  }
}

// Whether the path exists, and its bytes and last-write time when it is a file.
struct PathState {
  bool exists = false;
  std::string bytes;
  int64_t mtime_ns = 0;
  bool operator==(const PathState& o) const {
    return exists == o.exists && bytes == o.bytes && mtime_ns == o.mtime_ns;
  }
};

PathState state_of(const std::string& path) {
  PathState s;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.bytes = read_file(path);
  return s;
}

// A fresh path for case k below dir, with the case's file in place.
std::string prepare(const std::string& dir, size_t k, const WriteCase& c) {
  const std::string path = dir + "/case" + std::to_string(k);
  remove_tree(path);
  if (c.file_before) write_file(path, reinterpret_cast<const uint8_t*>("before"), 6);
  return path;
}

TEST(FuzzHarnessDeathTest, EveryWritingCallOutsideTheGuardedDirectoryStopsBeforeItHappens) {
  const std::string inside = work_dir() + "/inside";
  const std::string outside = work_dir() + "/outside";
  for (const std::string& dir : {inside, outside}) {
    remove_tree(dir);
    make_dir(dir);
  }
  for (size_t k = 0; k < std::size(WRITE_CASES); k++) {
    const WriteCase& c = WRITE_CASES[k];
    const std::string path = prepare(outside, k, c);
    const PathState before = state_of(path);
    // Reached through the guarded directory, which exists: the system would make the write.
    const std::string climbing = inside + "/../outside/case" + std::to_string(k);
    EXPECT_DEATH(
        {
          guard_writes_below(inside);
          c.write(climbing.c_str());
        },
        "outside the destination")
        << c.function << ": " << c.what;
    EXPECT_TRUE(state_of(path) == before) << c.function << ": " << c.what << " happened";
  }
}

TEST(FuzzHarness, EveryWritingCallBelowTheGuardedDirectoryGoesAhead) {
  const std::string inside = work_dir() + "/allowed";
  remove_tree(inside);
  make_dir(inside);
  for (size_t k = 0; k < std::size(WRITE_CASES); k++) {
    const WriteCase& c = WRITE_CASES[k];
    const std::string path = prepare(inside, k, c);
    const PathState before = state_of(path);
    guard_writes_below(inside);
    EXPECT_TRUE(c.write(path.c_str())) << c.function << ": " << c.what;
    guard_off();
    EXPECT_FALSE(state_of(path) == before) << c.function << ": " << c.what << " changed nothing";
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
