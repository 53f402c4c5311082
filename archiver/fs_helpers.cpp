// File system helpers over the platform layer. Sizes are exact 64-bit integers throughout;
// a time that cannot be read or set never stops the caller.
#include "archiver/fs_helpers.h"

#include <cstdio>
#include <cstdlib>

#include "engine/stream_io.h"
#include "platform/platform.h"

static_assert(FILE_TIME_UNKNOWN == PLAT_TIME_UNKNOWN, "one value stands for an unknown time");

namespace {

SetTimeResult report_set_time(PlatTimeResult r) {
  if (r == PLAT_TIME_NO_OPEN) return SET_TIME_NO_OPEN;
  if (r == PLAT_TIME_FAILED) {
    printf("no apply");
    return SET_TIME_FAILED;
  }
  return SET_TIME_OK;
}

}  // namespace

void fail_source_file(const char* path) {
  printf("Source file %s error!", path);
  exit(1);
}

int64_t get_file_size(const char* path) {
  // A path that names an existing item is that item, even when its name holds '*' or '?'
  // (legal in a POSIX name); only a path that names nothing is taken as a pattern.
  PlatStat st;
  if (plat_stat(path, &st)) return st.is_directory ? 0 : st.size;
  PlatFindData data;
  PlatFind* find = plat_find_first(path, &data);
  if (find == nullptr) return 0;
  plat_find_close(find);
  if (data.attributes & PLAT_ATTR_DIRECTORY) return 0;
  return static_cast<int64_t>(data.size);
}

uint64_t get_file_mtime(const char* path) {
  uint64_t filetime = FILE_TIME_UNKNOWN;
  PlatTimeResult r = plat_get_mtime(path, &filetime);
  if (r == PLAT_TIME_OK) return filetime;
  if (r == PLAT_TIME_FAILED) printf("no apply");
  return FILE_TIME_UNKNOWN;
}

SetTimeResult set_file_mtime(const char* path, uint64_t filetime) {
  return report_set_time(plat_set_mtime(path, filetime));
}

SetTimeResult set_file_times(const char* path, uint64_t filetime) {
  return report_set_time(plat_set_all_times(path, filetime));
}

SetTimeResult set_stream_mtime(FILE* f, uint64_t filetime) {
  return report_set_time(plat_set_stream_mtime(f, filetime));
}

void open_for_append(const char* path) {
  // Opened as it stands, or created when missing: an archive that is there is never emptied.
  FILE* f = plat_fopen_create(path);
  if (f == nullptr) fail_source_file(path);
  plat_fseek64(f, 0, SEEK_END);
  g_io.out_file = f;
}

void open_input_or_die(const char* path) {
  FILE* f = plat_fopen(path, "rb");
  if (f == nullptr) fail_source_file(path);
  g_io.in_file = f;
}

int64_t stream_length(FILE* f) {
  plat_fseek64(f, 0, SEEK_END);
  int64_t length = plat_ftell64(f);
  rewind(f);
  return length;
}

void seek_output(FILE* f, int64_t offset) { plat_fseek64(f, offset, SEEK_SET); }

bool is_directory(const char* path) {
  uint32_t attributes = 0;
  return plat_get_attributes(path, &attributes) && (attributes & PLAT_ATTR_DIRECTORY);
}
