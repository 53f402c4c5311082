// Win32 implementation of the platform layer: the ANSI file API and the C runtime.
//
// Paths are passed to the system unchanged. Times are FILETIMEs already; the value with all
// 64 bits set is never handed to SetFileTime (it changes nothing). A directory is never opened
// as a file.
#include "platform/platform.h"
#include "platform/write_gate.h"

#include <windows.h>

#include <dirent.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>

// The C runtime must not expand wildcards in the arguments: they are the program's own.
extern "C" {
int _dowildcard = 0;
}

namespace {

// Joins the two 32-bit halves into one 64-bit count of 100-ns units, high half in the upper bits;
// filetime_struct splits a value back the same way, so a value passed through both comes out
// unchanged.
uint64_t filetime_value(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME filetime_struct(uint64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return ft;
}

// A name too long for data->name is cut to the buffer's size less one and terminated, so the entry
// is still reported rather than skipped.
void fill_find_data(const WIN32_FIND_DATAA& fd, PlatFindData* data) {
  size_t len = strlen(fd.cFileName);
  if (len >= sizeof(data->name)) len = sizeof(data->name) - 1;
  memcpy(data->name, fd.cFileName, len);
  data->name[len] = '\0';
  data->attributes = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PLAT_ATTR_DIRECTORY : 0;
  // Directories report size 0; a file's size joins the two halves, e.g. nFileSizeHigh 1 and
  // nFileSizeLow 16 give 4294967312.
  data->size = data->attributes
                   ? 0
                   : (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
}

// A path whose attributes cannot be read counts as no directory, so plat_fopen leaves it to fopen
// to fail or succeed.
bool is_directory_path(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// With PLAT_TIME_UNKNOWN the gate is skipped and nothing is set, but the item is still opened, so
// the result only says whether it can be opened: OK or NO_OPEN.
PlatTimeResult set_times(const char* path, uint64_t filetime, bool all_three) {
  if (filetime != PLAT_TIME_UNKNOWN) plat_write_gate(PLAT_WRITE_SET_TIMES, path, nullptr);
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileA open a directory, so a directory's times are set
  // as a file's are.
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return PLAT_TIME_NO_OPEN;
  PlatTimeResult result = PLAT_TIME_OK;
  if (filetime != PLAT_TIME_UNKNOWN) {
    FILETIME ft = filetime_struct(filetime);
    // all_three gives creation, access and write time the one value; otherwise the null pointers
    // leave creation and access time as they were.
    BOOL ok = all_three ? SetFileTime(h, &ft, &ft, &ft) : SetFileTime(h, nullptr, nullptr, &ft);
    if (!ok) result = PLAT_TIME_FAILED;
  }
  CloseHandle(h);
  return result;
}

}  // namespace

struct PlatFind {
  HANDLE handle;
};

struct PlatDir {
  DIR* dir;
};

void plat_init_std_streams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// Only a drive-letter path such as "C:\x" or "C:x" counts as rooted; one that begins with '\' does
// not.
bool plat_path_is_rooted(const char* path) { return path[0] != '\0' && path[1] == ':'; }

// The drive letter, ':' and '\', as in "C:\".
int plat_root_prefix_len() { return 3; }

bool plat_has_drives() { return true; }

bool plat_is_final_separator(char c) { return c == '\\'; }

bool plat_get_current_dir(char* buf, uint32_t size) {
  if (size == 0) return false;
  DWORD len = GetCurrentDirectoryA(size, buf);
  // When buf is too small GetCurrentDirectoryA returns the size it needs, terminator included, so
  // len >= size means the path did not fit; buf is emptied so no partial path is left in it.
  if (len == 0 || len >= size) {
    buf[0] = '\0';
    return false;
  }
  return true;
}

bool plat_set_current_dir(const char* path) { return SetCurrentDirectoryA(path) != 0; }

bool plat_get_attributes(const char* path, uint32_t* attributes) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  *attributes = (a & FILE_ATTRIBUTE_DIRECTORY) ? PLAT_ATTR_DIRECTORY : 0;
  return true;
}

PlatFind* plat_find_first(const char* pattern, PlatFindData* data) {
  WIN32_FIND_DATAA fd;
  // The pattern reaches the system as given, so wildcard matching is the system's own;
  // plat_find_next carries on from this handle.
  HANDLE h = FindFirstFileA(pattern, &fd);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  fill_find_data(fd, data);
  PlatFind* find = new PlatFind();
  find->handle = h;
  return find;
}

bool plat_find_next(PlatFind* find, PlatFindData* data) {
  WIN32_FIND_DATAA fd;
  if (!FindNextFileA(find->handle, &fd)) return false;
  fill_find_data(fd, data);
  return true;
}

void plat_find_close(PlatFind* find) {
  FindClose(find->handle);
  delete find;
}

PlatDir* plat_open_dir(const char* path) {
  DIR* dir = opendir(path);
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
  struct _stati64 s;
  if (_stati64(path, &s) != 0) return false;
  st->is_directory = (s.st_mode & _S_IFMT) == _S_IFDIR;
  st->is_regular = (s.st_mode & _S_IFMT) == _S_IFREG;
  st->size = static_cast<int64_t>(s.st_size);
  return true;
}

PlatNameLookup plat_look_up_name(const char* path) {
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    // Leaves name at the text after the last '/' or '\', the final component, which the found name
    // is compared with.
    if (*c == '/' || *c == '\\') name = c + 1;
  }
  // Not found is not absent: the search drops a name's final dots and spaces, so a listed
  // "x." is looked up as "x".
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(path, &fd);
  // Every failure gives UNSURE, so this side never answers PLAT_NAME_ABSENT.
  if (h == INVALID_HANDLE_VALUE) return PLAT_NAME_UNSURE;
  // strcmp is case-sensitive, so finding "A.txt" for "a.txt" also gives UNSURE.
  bool exact = strcmp(fd.cFileName, name) == 0;
  FindClose(h);
  return exact ? PLAT_NAME_LISTED : PLAT_NAME_UNSURE;
}

PlatTimeResult plat_get_mtime(const char* path, uint64_t* filetime) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // NO_OPEN only when the item cannot be opened; an item that opens but whose times cannot be read
  // gives FAILED.
  if (h == INVALID_HANDLE_VALUE) return PLAT_TIME_NO_OPEN;
  FILETIME created, accessed, written;
  PlatTimeResult result = PLAT_TIME_FAILED;
  if (GetFileTime(h, &created, &accessed, &written)) {
    *filetime = filetime_value(written);
    result = PLAT_TIME_OK;
  }
  CloseHandle(h);
  return result;
}

PlatTimeResult plat_set_mtime(const char* path, uint64_t filetime) {
  return set_times(path, filetime, false);
}

PlatTimeResult plat_set_all_times(const char* path, uint64_t filetime) {
  return set_times(path, filetime, true);
}

bool plat_make_directory(const char* path) {
  plat_write_gate(PLAT_WRITE_MAKE_DIRECTORY, path, nullptr);
  return CreateDirectoryA(path, nullptr) != 0;
}

FILE* plat_fopen(const char* path, const char* mode) {
  if (strpbrk(mode, "wa+") != nullptr) plat_write_gate(PLAT_WRITE_OPEN, path, nullptr);
  // The gate has already run for a writing mode; a directory then gets nullptr without fopen being
  // called.
  if (is_directory_path(path)) return nullptr;
  return fopen(path, mode);
}

FILE* plat_fopen_create(const char* path) {
  // _O_CREAT without _O_TRUNC: no mode of fopen creates a missing file without emptying one
  // that is there.
  plat_write_gate(PLAT_WRITE_OPEN, path, nullptr);
  // _S_IREAD | _S_IWRITE make a newly created file writable; _O_BINARY matches the "b" of the
  // stream mode, so no bytes are translated.
  int fd = _open(path, _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  FILE* f = _fdopen(fd, "r+b");
  if (f == nullptr) _close(fd);
  return f;
}

FILE* plat_fopen_output(const char* path, bool* created) {
  // The runtime's open does not say whether it created the file: the caller asks the stream.
  plat_write_gate(PLAT_WRITE_OPEN, path, nullptr);
  *created = false;
  // created stays false even when this open makes a new file.
  return plat_fopen(path, "wb");
}

PlatTimeResult plat_set_stream_mtime(FILE* f, uint64_t filetime) {
  if (filetime == PLAT_TIME_UNKNOWN) return PLAT_TIME_OK;
  plat_write_gate(PLAT_WRITE_SET_TIMES, nullptr, f);
  // Flushing first matters: buffered bytes written after SetFileTime would move the write time on
  // again.
  if (fflush(f) != 0) return PLAT_TIME_FAILED;
  // The system handle beneath the stream's descriptor, so the time is set on the same open file
  // without opening it again.
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  if (h == INVALID_HANDLE_VALUE) return PLAT_TIME_FAILED;
  FILETIME ft = filetime_struct(filetime);
  return SetFileTime(h, nullptr, nullptr, &ft) ? PLAT_TIME_OK : PLAT_TIME_FAILED;
}

// 64-bit offsets, so positions past 2 GiB work where the long of fseek would not.
int plat_fseek64(FILE* f, int64_t offset, int whence) { return _fseeki64(f, offset, whence); }

int64_t plat_ftell64(FILE* f) { return _ftelli64(f); }

// Does nothing on this platform; the advice is only a hint.
void plat_advise_random_access(void* p, size_t size) {
  (void)p;
  (void)size;
}

bool plat_truncate_file(const char* path, int64_t length) {
  plat_write_gate(PLAT_WRITE_TRUNCATE, path, nullptr);
  HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER pos;
  pos.QuadPart = length;
  // SetEndOfFile runs only when the seek succeeded; it cuts or extends the file to length, e.g.
  // length 0 empties it.
  bool ok = SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  return ok;
}
