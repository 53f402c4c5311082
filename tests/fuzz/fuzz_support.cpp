// The harness's side of running the program in-process. The jump out of exit() leaves behind
// whatever the program held at that moment (streams, the window, half-set globals), so
// everything a fresh process would start without is released or cleared here after every
// input; descriptors that were not open before the input are closed as well.
#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "archiver/add_entry.h"
#include "archiver/archive_entry.h"
#include "archiver/paths.h"
#include "archiver/progress.h"
#include "archiver/run_state.h"
#include "engine/content_detect.h"
#include "engine/engine_state.h"
#include "engine/filters.h"
#include "engine/hash_table.h"
#include "engine/match_finder.h"
#include "engine/stream_io.h"
#include "platform/platform.h"
#include "platform/write_gate.h"

extern "C" {
[[noreturn]] void __real_exit(int status);
void* __real_calloc(size_t count, size_t size);
void __real_plat_write_gate(PlatWrite write, const char* path, FILE* stream);
}

namespace {

std::jmp_buf g_exit_jump;
bool g_exit_armed = false;
int g_exit_status = 0;

FILE* g_null_stream = nullptr;
int g_start_dir_fd = -1;
// The descriptors open when the input began. Taken anew for every input: the sanitizers and
// libFuzzer open some of their own between inputs (the symbolizer's pipes).
std::vector<bool> g_fds_before;

// The windows and hash tables that earlier inputs left: a fresh process has none, so they
// are taken from the engine after every input, but kept here and handed back, zeroed, when
// the engine asks for a block of the same size again. Allocating megabytes per input costs
// the sanitizers far more. With lazy zeroing the pages are dropped instead of cleared, so an
// input pays only for the pages it touches, but a page fault for each of them.
struct Stash {
  void* block = nullptr;
  size_t size = 0;
};
Stash g_stashes[8];
bool g_lazy_zeroing = false;

// Larger blocks (the windows of 256 MiB and more that crafted entries ask for) are released:
// kept, a few of them would exceed the fuzzer's memory limit.
constexpr size_t STASH_MAX_BLOCK = 128u << 20;

void stash(void* block, size_t size) {
  if (block == nullptr) return;
  if (size > STASH_MAX_BLOCK) {
    free(block);
    return;
  }
  Stash* slot = &g_stashes[0];
  for (Stash& s : g_stashes) {
    if (s.block == nullptr) {
      slot = &s;
      break;
    }
  }
  free(slot->block);  // all in use: the first one goes
  slot->block = block;
  slot->size = size;
}

void zero_block(void* block, size_t size) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(block);
  const uintptr_t end = begin + size;
  const uintptr_t inner_begin = (begin + page - 1) & ~(page - 1);
  const uintptr_t inner_end = end & ~(page - 1);
  if (!g_lazy_zeroing || inner_end <= inner_begin ||
      madvise(reinterpret_cast<void*>(inner_begin), inner_end - inner_begin, MADV_DONTNEED) != 0) {
    memset(block, 0, size);
    return;
  }
  memset(block, 0, inner_begin - begin);
  memset(reinterpret_cast<void*>(inner_end), 0, end - inner_end);
}

bool g_guard_on = false;
std::string g_guard_dir;

void write_stderr(const std::string& text) {
  ssize_t ignored = write(2, text.data(), text.size());
  (void)ignored;
}

// The path as the platform layer hands it to the system ('\\' becomes '/'), made absolute
// against the current directory, with ".", ".." and repeated separators resolved by text
// alone (the program creates no symbolic links).
std::string absolute_lexical(const char* path) {
  std::string full;
  if (path[0] != '/' && path[0] != '\\') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) fuzz_fault("getcwd failed");
    full = cwd;
    full += '/';
  }
  full += path;
  std::replace(full.begin(), full.end(), '\\', '/');
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

const char* write_name(PlatWrite write) {
  switch (write) {
    case PLAT_WRITE_OPEN: return "opening for writing";
    case PLAT_WRITE_MAKE_DIRECTORY: return "creating a directory";
    case PLAT_WRITE_SET_TIMES: return "setting times";
    case PLAT_WRITE_TRUNCATE: return "truncating";
  }
  return "an unknown write";
}

// The file an open stream writes, as the system names it.
std::string stream_path(FILE* stream) {
  char target[4096];
  const int fd = stream != nullptr ? fileno(stream) : -1;
  ssize_t n = fd < 0 ? -1
                     : readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target,
                                sizeof target - 1);
  if (n <= 0) fuzz_fault("a write through a stream whose file has no name");
  return std::string(target, static_cast<size_t>(n));
}

void check_write(PlatWrite write, const std::string& path) {
  std::string full = absolute_lexical(path.c_str());
  if (full == g_guard_dir || full.compare(0, g_guard_dir.size() + 1, g_guard_dir + "/") == 0) {
    return;
  }
  // The destination's parents are created too and exist already: that creates nothing.
  struct stat st;
  if (write == PLAT_WRITE_MAKE_DIRECTORY && stat(full.c_str(), &st) == 0) return;
  fuzz_fault(std::string(write_name(write)) + " outside the destination " + g_guard_dir + ": " +
             path);
}

void close_streams() {
  if (g_io.in_file != nullptr) fclose(g_io.in_file);
  if (g_io.out_file != nullptr) fclose(g_io.out_file);
  g_io.in_file = nullptr;
  g_io.out_file = nullptr;
}

// A lost descriptor takes the lowest free number, so looking a little past the highest one
// open is enough.
std::vector<bool> open_descriptors() {
  static int limit = 64;
  std::vector<bool> open;
  for (int fd = 0; fd < limit; fd++) {
    open.push_back(fcntl(fd, F_GETFD) != -1);
    if (open.back() && fd + 64 > limit) limit = fd + 64;
  }
  return open;
}

// Descriptors that were not open before the input and still are after the program's streams
// were closed: the program lost a stream, which a long extraction would run out of.
void close_leftover_descriptors() {
  std::string lost;
  for (int fd = 0; fd < static_cast<int>(g_fds_before.size()) + 64; fd++) {
    if (fd < static_cast<int>(g_fds_before.size()) && g_fds_before[fd]) continue;
    if (fcntl(fd, F_GETFD) == -1) continue;
    char target[4096] = "?";
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n > 0) target[n] = '\0';
    lost += " " + std::string(target);
    close(fd);
  }
  if (!lost.empty()) fuzz_fault("the program left descriptors open:" + lost);
}

void set_up_once() {
  if (g_null_stream != nullptr) return;
  g_null_stream = fopen("/dev/null", "w");
  if (g_null_stream == nullptr) fuzz_fault("cannot open /dev/null");
  g_start_dir_fd = open(".", O_RDONLY | O_DIRECTORY);
  if (g_start_dir_fd < 0) fuzz_fault("cannot open the current directory");
  work_dir();
}

int remove_one(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

void remove_work_dir() { remove_tree(work_dir()); }

// Where a child of run_in_child leaves body's result: a page shared with every child.
struct ChildResult {
  int status;
  bool done;  // body returned
};

ChildResult* child_result() {
  static ChildResult* shared = nullptr;
  if (shared == nullptr) {
    void* page = mmap(nullptr, sizeof(ChildResult), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) fuzz_fault("mmap of the child's result failed");
    shared = static_cast<ChildResult*>(page);
  }
  return shared;
}

std::string describe_child_end(int wait_status) {
  if (WIFSIGNALED(wait_status)) return "signal " + std::to_string(WTERMSIG(wait_status));
  if (WIFEXITED(wait_status)) return "exit status " + std::to_string(WEXITSTATUS(wait_status));
  return "wait status " + std::to_string(wait_status);
}

}  // namespace

extern "C" {

[[noreturn]] void __wrap_exit(int status) {
  if (!g_exit_armed) __real_exit(status);
  g_exit_armed = false;
  g_exit_status = status;
  std::longjmp(g_exit_jump, 1);
}

void* __wrap_calloc(size_t count, size_t size) {
  for (Stash& s : g_stashes) {
    if (s.block != nullptr && size != 0 && count == s.size / size && count * size == s.size) {
      void* block = s.block;
      s.block = nullptr;
      zero_block(block, s.size);
      return block;
    }
  }
  return __real_calloc(count, size);
}

void __wrap_plat_write_gate(PlatWrite write, const char* path, FILE* stream) {
  if (g_guard_on) check_write(write, path != nullptr ? std::string(path) : stream_path(stream));
  __real_plat_write_gate(write, path, stream);
}

}  // extern "C"

int run_catching_exit(const std::function<int()>& body) {
  set_up_once();
  g_fds_before = open_descriptors();
  FILE* saved_out = stdout;
  FILE* saved_err = stderr;
  fflush(stdout);
  fflush(stderr);
  stdout = g_null_stream;
  stderr = g_null_stream;
  // Written after setjmp and read after the jump back: volatile.
  volatile int result = 0;
  if (setjmp(g_exit_jump) == 0) {
    g_exit_armed = true;
    result = body();
    g_exit_armed = false;
  } else {
    result = g_exit_status;
  }
  fflush(g_null_stream);
  stdout = saved_out;
  stderr = saved_err;
  reset_process_state();
  close_leftover_descriptors();
  return result;
}

int run_in_child(const std::function<int()>& body) {
  set_up_once();
  ChildResult* result = child_result();
  result->done = false;
  fflush(stdout);
  fflush(stderr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) fuzz_fault("fork failed");
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);  // the parent ended before the line above
    result->status = body();
    result->done = true;
    // Not exit(): the handlers registered at exit (the work directory's removal) are the
    // parent's.
    _exit(0);
  }
  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0) {
    if (errno != EINTR) fuzz_fault("waitpid failed");
  }
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0 || !result->done) {
    fuzz_fault("the child process ended with " + describe_child_end(wait_status));
  }
  return result->status;
}

void reset_process_state() {
  close_streams();
  g_io = ArchiveIo{};
  g_progress = FileProgress{};

  stash(g_window.data, g_window.allocated_size);
  stash(g_hash_table.slots, g_hash_table.entries * sizeof(uint32_t));
  g_window = LzWindow{};
  g_hash_table = HashTable{};
  if (g_buffers.block_area != g_buffers.block_area_fixed) free(g_buffers.block_area);
  g_buffers.block_area = g_buffers.block_area_fixed;
  g_buffers.block_area_size = BLOCK_AREA_SIZE;
  g_buffers.block_off = 0;
  g_buffers.bit_stream = nullptr;
  g_buffers.rc_stream = nullptr;
  g_buffers.bit_stream_len = 0;
  g_buffers.rc_stream_len = 0;
  g_buffers.bit_pos = 0;
  g_models = CoderModels{};
  g_settings = EngineSettings{};
  g_filter_params = FilterParams{};
  g_analyzer.analyzer_init();
  g_short_rep_flag = 0;

  g_recurse = 0;
  g_solid = 0;
  g_verbose = 0;
  g_cur_dir[0] = '\0';
  g_archive_path[0] = '\0';
  g_dest_dir[0] = '\0';
  g_extract_mask[0] = '\0';
  g_listed_count = 0;
  g_dir_list.clear();
  g_archive_length = 0;
  g_entry_offset = 0;
  g_entry_flags = 0;
  g_entry_name[0] = '\0';
  g_dir_buf[0] = '\0';
  g_name_buf[0] = '\0';
  g_total_bytes = 0;
  g_bytes_done = 0;
  g_reset_flag = 0;
  g_solid_started = 0;
}

void set_lazy_zeroing(bool on) { g_lazy_zeroing = on; }

void guard_writes_below(const std::string& dir) {
  g_guard_dir = dir;
  g_guard_on = true;
}

void guard_off() { g_guard_on = false; }

void enter_dir(const std::string& dir) {
  set_up_once();
  if (chdir(dir.c_str()) != 0) fuzz_fault("cannot enter " + dir);
}

void leave_dir() {
  if (fchdir(g_start_dir_fd) != 0) fuzz_fault("cannot return to the start directory");
}

const std::string& work_dir() {
  static std::string dir;
  if (dir.empty()) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                          "/kru-fuzz-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) fuzz_fault("mkdtemp failed for " + pattern);
    char* real = realpath(buf.data(), nullptr);
    if (real == nullptr) fuzz_fault("realpath failed");
    dir = real;
    free(real);
    atexit(remove_work_dir);
  }
  return dir;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) fuzz_fault("cannot create " + path);
  if (size > 0 && fwrite(data, 1, size, f) != size) fuzz_fault("cannot write " + path);
  if (fclose(f) != 0) fuzz_fault("cannot write " + path);
}

std::string read_file(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return std::string();
  std::string bytes;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  return bytes;
}

void make_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0) fuzz_fault("cannot create directory " + path);
}

void remove_tree(const std::string& path) {
  nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> list_tree(const std::string& root) {
  std::vector<std::string> paths;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    std::string rel = pending.back();
    pending.pop_back();
    DIR* dir = opendir((root + "/" + rel).c_str());
    if (dir == nullptr) continue;
    while (const dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string child = rel.empty() ? name : rel + "/" + name;
      paths.push_back(child);
      struct stat st;
      if (lstat((root + "/" + child).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        pending.push_back(child);
      }
    }
    closedir(dir);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

void fuzz_fault(const std::string& message) {
  g_guard_on = false;  // libFuzzer writes the input out next
  write_stderr("kru fuzz harness: " + message + "\n");
  abort();
}
