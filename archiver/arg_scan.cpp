// Argument scan and directory pre-walk. The walk tells a directory from a file by whether it
// can be made the current directory; a directory that cannot be entered counts as a file of
// size 0. Each level of the walk builds its paths in a buffer of its own, so a recursion
// never overwrites the path its caller is still using. Every path built here has at most
// PATH_BUF - 1 characters; a longer one ends the run before the first entry is written.
#include "archiver/arg_scan.h"

#include <cstdio>
#include <cstring>

#include "archiver/archive_format.h"
#include "archiver/fs_helpers.h"
#include "archiver/paths.h"
#include "archiver/progress.h"
#include "archiver/run_state.h"
#include "platform/platform.h"

namespace {

// A directory is stored with one separator appended: refuse it now when that cannot fit.
void append_dir(std::vector<std::string>& list, const char* dir) {
  size_t len = strlen(dir);
  bool ends_in_separator = len > 0 && is_path_separator(dir[len - 1]);
  if (len + (ends_in_separator ? 0 : 1) >= static_cast<size_t>(PATH_BUF)) {
    fail_path_too_long(dir);
  }
  list.emplace_back(dir);
}

}  // namespace

std::string full_path_of(const std::string& arg) {
  char buf[PATH_BUF];
  const char* a = arg.c_str();
  if (!plat_path_is_rooted(a)) {
    join_normalized_or_die(buf, g_cur_dir, a);
  } else if (a[0] != '\0' && a[1] == ':' && !is_path_separator(a[0]) &&
             !is_path_separator(a[2])) {
    // A drive letter with a relative rest (or alone) names that drive's root: D:x is D:\x.
    char drive[3] = {a[0], a[1], '\0'};
    join_normalized_or_die(buf, drive, a + 2);
  } else {
    copy_path_or_die(buf, a);
    return arg;
  }
  return buf;
}

bool file_exists(const char* path) {
  if (strpbrk(path, "*?")) return false;
  FILE* f = plat_fopen(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

void walk_tree(const char* full_path) {
  const char* star = strchr(full_path, '*');
  size_t len = star ? static_cast<size_t>(star - full_path) : strlen(full_path);
  memcpy(g_name_buf, full_path, len);
  g_name_buf[len] = '\0';
  // The walk keeps its own copy: the path helpers may write g_name_buf while it runs.
  char prefix[PATH_BUF];
  copy_path_or_die(prefix, g_name_buf);
  bool entered = plat_set_current_dir(prefix);
  if (!file_exists(prefix)) append_dir(g_dir_list, prefix);
  if (entered) walk_directories(g_dir_list, prefix);
}

void walk_directories(std::vector<std::string>& list, const char* current_path) {
  PlatFindData data;
  PlatFind* find = plat_find_first("*.*", &data);
  if (!find) return;
  do {
    if (strcmp(data.name, ".") == 0 || strcmp(data.name, "..") == 0) continue;
    char path[PATH_BUF];
    join_normalized_or_die(path, current_path, data.name);
    if (plat_set_current_dir(path)) {
      append_path_or_die(path, "\\");
      normalize_path(path);
      append_dir(list, path);
      walk_directories(list, path);
    } else {
      g_total_bytes += get_file_size(path);
    }
  } while (plat_find_next(find, &data));
  plat_find_close(find);
}

void scan_path_args(std::vector<std::string>& args) {
  g_bytes_done = 0;
  for (std::string& arg : args) {
    std::string full = full_path_of(arg);
    if (file_exists(full.c_str())) {
      g_total_bytes += get_file_size(full.c_str());
      append_dir(g_dir_list, dir_part(full.c_str()));
    } else {
      walk_tree(full.c_str());
    }
    arg = full;
  }
}
