// POSIX implementation of the platform layer.
//
// Every path is copied with each '\' turned into '/' before it reaches the system, so the
// program's canonical '\' paths work unchanged. A directory is never opened as a file, and a
// FILETIME is converted to and from the Unix epoch exactly (100-ns units).
#include "platform/platform.h"
#include "platform/write_gate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr int64_t FILETIME_UNIX_EPOCH_SECONDS = 11644473600LL;  // 1601-01-01 to 1970-01-01
constexpr int64_t FILETIME_UNITS_PER_SECOND = 10000000LL;

std::string os_path(const char* path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool filetime_from_timespec(const struct timespec& ts, uint64_t* filetime) {
  int64_t seconds = static_cast<int64_t>(ts.tv_sec) + FILETIME_UNIX_EPOCH_SECONDS;
  if (seconds < 0) return false;  // before 1601: no FILETIME for it
  *filetime = static_cast<uint64_t>(seconds) * FILETIME_UNITS_PER_SECOND +
              static_cast<uint64_t>(ts.tv_nsec) / 100;
  return true;
}

struct timespec timespec_from_filetime(uint64_t filetime) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(filetime / FILETIME_UNITS_PER_SECOND) -
                                  FILETIME_UNIX_EPOCH_SECONDS);
  ts.tv_nsec = static_cast<long>((filetime % FILETIME_UNITS_PER_SECOND) * 100);
  return ts;
}

// The Win32 search's name matching: '*' any run, '?' one character, and a final ".*" that
// also matches a name without that dot, so "*.*" matches every name. Case-sensitive.
bool search_name_matches(const char* pattern, const char* name) {
  while (*pattern) {
    if (pattern[0] == '.' && pattern[1] == '*' && pattern[2] == '\0' && *name == '\0') {
      return true;
    }
    if (*pattern == '*') {
      while (*pattern == '*') pattern++;
      if (*pattern == '\0') return true;
      for (const char* t = name; *t; t++) {
        if (search_name_matches(pattern, t)) return true;
      }
      return search_name_matches(pattern, "");
    }
    if (*name == '\0') return false;
    if (*pattern != '?' && *pattern != *name) return false;
    pattern++;
    name++;
  }
  return *name == '\0';
}

bool fill_find_data(const std::string& path, const char* name, PlatFindData* data) {
  size_t len = strlen(name);
  if (len >= sizeof(data->name)) return false;
  memcpy(data->name, name, len + 1);
  struct stat st;
  data->size = 0;
  data->attributes = 0;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      data->attributes = PLAT_ATTR_DIRECTORY;
    } else {
      data->size = static_cast<uint64_t>(st.st_size);
    }
  }
  return true;
}

}  // namespace

// An open search: either one exact name (dir == nullptr, already reported) or a directory
// being read for names that match pattern.
struct PlatFind {
  DIR* dir = nullptr;
  std::string dir_path;  // with a final '/', or empty for the current directory
  std::string pattern;
};

struct PlatDir {
  DIR* dir = nullptr;
};

void plat_init_std_streams() {}

bool plat_path_is_rooted(const char* path) { return is_separator(path[0]); }

int plat_root_prefix_len() { return 1; }

bool plat_has_drives() { return false; }

bool plat_is_final_separator(char c) { return is_separator(c); }

bool plat_get_current_dir(char* buf, uint32_t size) {
  if (size == 0) return false;
  if (getcwd(buf, size) == nullptr) {
    buf[0] = '\0';
    return false;
  }
  return true;
}

bool plat_set_current_dir(const char* path) { return chdir(os_path(path).c_str()) == 0; }

bool plat_get_attributes(const char* path, uint32_t* attributes) {
  struct stat st;
  if (stat(os_path(path).c_str(), &st) != 0) return false;
  *attributes = S_ISDIR(st.st_mode) ? PLAT_ATTR_DIRECTORY : 0;
  return true;
}

PlatFind* plat_find_first(const char* pattern, PlatFindData* data) {
  std::string p = os_path(pattern);
  size_t slash = p.rfind('/');
  std::string dir_path = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.empty()) return nullptr;
  if (name.find_first_of("*?") == std::string::npos) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return nullptr;
    if (!fill_find_data(p, name.c_str(), data)) return nullptr;
    return new PlatFind();
  }
  DIR* dir = opendir(dir_path.empty() ? "." : dir_path.c_str());
  if (dir == nullptr) return nullptr;
  PlatFind* find = new PlatFind();
  find->dir = dir;
  find->dir_path = dir_path;
  find->pattern = name;
  if (!plat_find_next(find, data)) {
    plat_find_close(find);
    return nullptr;
  }
  return find;
}

bool plat_find_next(PlatFind* find, PlatFindData* data) {
  if (find->dir == nullptr) return false;
  while (struct dirent* e = readdir(find->dir)) {
    if (!search_name_matches(find->pattern.c_str(), e->d_name)) continue;
    if (fill_find_data(find->dir_path + e->d_name, e->d_name, data)) return true;
  }
  return false;
}

void plat_find_close(PlatFind* find) {
  if (find->dir != nullptr) closedir(find->dir);
  delete find;
}

PlatDir* plat_open_dir(const char* path) {
  DIR* dir = opendir(os_path(path).c_str());
  if (dir == nullptr) return nullptr;
  PlatDir* d = new PlatDir();
  d->dir = dir;
  return d;
}

const char* plat_read_dir(PlatDir* dir) {
  struct dirent* e = readdir(dir->dir);
  return e ? e->d_name : nullptr;
}

void plat_close_dir(PlatDir* dir) {
  closedir(dir->dir);
  delete dir;
}

bool plat_stat(const char* path, PlatStat* st) {
  *st = PlatStat{false, false, 0};
  struct stat s;
  if (stat(os_path(path).c_str(), &s) != 0) return false;
  st->is_directory = S_ISDIR(s.st_mode);
  st->is_regular = S_ISREG(s.st_mode);
  st->size = static_cast<int64_t>(s.st_size);
  return true;
}

PlatNameLookup plat_look_up_name(const char* path) {
  // The entry itself, not what a symbolic link leads to: a dangling link is listed too.
  struct stat s;
  if (lstat(os_path(path).c_str(), &s) == 0) return PLAT_NAME_LISTED;
  return errno == ENOENT ? PLAT_NAME_ABSENT : PLAT_NAME_UNSURE;
}

PlatTimeResult plat_get_mtime(const char* path, uint64_t* filetime) {
  struct stat st;
  if (stat(os_path(path).c_str(), &st) != 0) return PLAT_TIME_NO_OPEN;
  return filetime_from_timespec(st.st_mtim, filetime) ? PLAT_TIME_OK : PLAT_TIME_FAILED;
}

namespace {

// NO_OPEN when the item cannot be found, else FAILED when its time was not set. The time is
// set first: an item whose time is set exists, so only a failure asks which of the two.
PlatTimeResult set_times(const char* path, uint64_t filetime, bool set_access) {
  std::string p = os_path(path);
  struct stat st;
  if (filetime == PLAT_TIME_UNKNOWN) {
    return stat(p.c_str(), &st) == 0 ? PLAT_TIME_OK : PLAT_TIME_NO_OPEN;
  }
  plat_write_gate(PLAT_WRITE_SET_TIMES, path, nullptr);
  struct timespec times[2];
  times[1] = timespec_from_filetime(filetime);
  if (set_access) {
    times[0] = times[1];
  } else {
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
  }
  if (utimensat(AT_FDCWD, p.c_str(), times, 0) == 0) return PLAT_TIME_OK;
  return stat(p.c_str(), &st) == 0 ? PLAT_TIME_FAILED : PLAT_TIME_NO_OPEN;
}

}  // namespace

PlatTimeResult plat_set_mtime(const char* path, uint64_t filetime) {
  return set_times(path, filetime, false);
}

PlatTimeResult plat_set_all_times(const char* path, uint64_t filetime) {
  return set_times(path, filetime, true);
}

bool plat_make_directory(const char* path) {
  plat_write_gate(PLAT_WRITE_MAKE_DIRECTORY, path, nullptr);
  return mkdir(os_path(path).c_str(), 0777) == 0;
}

FILE* plat_fopen(const char* path, const char* mode) {
  const bool writes = strpbrk(mode, "wa+") != nullptr;
  if (writes) plat_write_gate(PLAT_WRITE_OPEN, path, nullptr);
  FILE* f = fopen(os_path(path).c_str(), mode);
  if (f == nullptr) return nullptr;
  // The system itself refuses to open a directory for writing.
  if (writes) return f;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

FILE* plat_fopen_create(const char* path) {
  // O_CREAT without O_TRUNC: no mode of fopen creates a missing file without emptying one
  // that is there. O_CREAT follows a symbolic link to its missing target, as "wb" did.
  plat_write_gate(PLAT_WRITE_OPEN, path, nullptr);
  const int fd = open(os_path(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "rb+");
  if (f == nullptr) close(fd);
  return f;
}

FILE* plat_fopen_output(const char* path, bool* created) {
  // "x": the open fails when the name exists, so one that succeeds created a regular file.
  // Only a name that existed (or any other failure) takes the plain open.
  plat_write_gate(PLAT_WRITE_OPEN, path, nullptr);
  FILE* f = fopen(os_path(path).c_str(), "wbx");
  *created = f != nullptr;
  return f != nullptr ? f : plat_fopen(path, "wb");
}

PlatTimeResult plat_set_stream_mtime(FILE* f, uint64_t filetime) {
  if (filetime == PLAT_TIME_UNKNOWN) return PLAT_TIME_OK;
  plat_write_gate(PLAT_WRITE_SET_TIMES, nullptr, f);
  if (fflush(f) != 0) return PLAT_TIME_FAILED;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = timespec_from_filetime(filetime);
  return futimens(fileno(f), times) == 0 ? PLAT_TIME_OK : PLAT_TIME_FAILED;
}

int plat_fseek64(FILE* f, int64_t offset, int whence) {
  return fseeko(f, static_cast<off_t>(offset), whence);
}

int64_t plat_ftell64(FILE* f) { return static_cast<int64_t>(ftello(f)); }

void plat_advise_random_access(void* p, size_t size) {
#if defined(MADV_HUGEPAGE)
  // Only whole large pages inside the allocation can be advised.
  constexpr uintptr_t LARGE_PAGE = 0x200000;
  uintptr_t from = (reinterpret_cast<uintptr_t>(p) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(p) + size) & ~(LARGE_PAGE - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p;
  (void)size;
#endif
}

bool plat_truncate_file(const char* path, int64_t length) {
  plat_write_gate(PLAT_WRITE_TRUNCATE, path, nullptr);
  return truncate(os_path(path).c_str(), static_cast<off_t>(length)) == 0;
}
