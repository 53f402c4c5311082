// The `a` command: names the archive, scans and globs the arguments, sorts the selected
// files by extension, appends one entry per file and then one per collected directory, and
// prints the summary. Entries already in the archive are never read or rewritten.
#include "archiver/add_command.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "archiver/add_entry.h"
#include "archiver/archive_format.h"
#include "archiver/arg_scan.h"
#include "archiver/file_list.h"
#include "archiver/fs_helpers.h"
#include "archiver/glob.h"
#include "archiver/paths.h"
#include "archiver/progress.h"
#include "archiver/run_state.h"
#include "engine/alloc.h"
#include "platform/platform.h"

namespace {

int64_t g_archive_size_after = 0;

// One argument names both the archive and what goes into it.
std::string name_from_single_argument(const std::string& arg) {
  copy_path_or_die(g_archive_path, qualify_path(arg.c_str()).c_str());
  printf("Archiver not defined: Activate File-Folder control..  \n");
  if (has_wildcard(g_archive_path)) copy_path_or_die(g_archive_path, dir_part(g_archive_path));
  if (is_directory(g_archive_path)) {
    bool ends_in_separator = !arg.empty() && plat_is_final_separator(arg.back());
    std::string spec = has_wildcard(arg.c_str()) || ends_in_separator ? arg : arg + "\\*";
    const std::string name = std::string(g_cur_dir) + "\\" + last_component(g_archive_path);
    copy_path_or_die(g_archive_path, (name + ".kru").c_str());
    return spec;
  }
  copy_path_or_die(g_archive_path, qualify_path(arg.c_str()).c_str());
  return std::string(g_cur_dir) + "\\*";
}

void add_file(const FileEntry& file) {
  char path[PATH_BUF];
  char file_name[PATH_BUF];
  char rel_dir[PATH_BUF];
  copy_path_or_die(path, file.path.c_str());
  copy_path_or_die(file_name, file_name_part(path));
  copy_path_or_die(rel_dir, relative_dir_part(path));
  add_entry(path, file_name, rel_dir, true);
}

// The directory's full path and its stored name both end in exactly one separator.
void add_directory(const std::string& dir) {
  char path[PATH_BUF];
  char rel_dir[PATH_BUF];
  char no_name[1] = "";
  size_t root = static_cast<size_t>(plat_root_prefix_len());
  copy_path_or_die(path, dir.c_str());
  append_path_or_die(path, "\\");
  copy_path_or_die(rel_dir, dir.size() > root ? dir.c_str() + root : "");
  append_path_or_die(rel_dir, "\\");
  normalize_path(path);
  normalize_path(rel_dir);
  add_entry(path, no_name, rel_dir, false);
}

// Selection and file entries. An exception from the glob or the sort is reported and the
// command goes on with the directory entries; one that interrupts an entry ends the command,
// after the unfinished entry has been cut off.
void add_selected_files(const std::vector<std::string>& specs) {
  try {
    FileList list = glob_path_args(specs);
    sort_file_list(list.files);
    if (list.files.empty()) {
      printf("WARNING: No files");
      return;
    }
    for (const FileEntry& file : list.files) add_file(file);
    return;
  } catch (const std::exception& e) {
    printf("error: %s\n", e.what());
  } catch (const char* text) {
    printf("%s\n", text);
  } catch (...) {
    printf("error\n");
  }
  fflush(stdout);
  if (entry_in_progress()) abort_entry("An entry of %s was interrupted", g_archive_path);
  close_entry_streams();  // a source opened before its archive was
}

}  // namespace

int run_add(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  print_banner();
  set_no_memory_cleanup(cut_unfinished_entry);
  std::vector<std::string> specs;
  if (args.size() >= 2) {
    copy_path_or_die(g_archive_path, qualify_path(args[0].c_str()).c_str());
    specs.assign(args.begin() + 1, args.end());
  } else {
    specs.push_back(name_from_single_argument(args[0]));
  }
  normalize_path(g_archive_path);
  printf("Archive is %s \n", g_archive_path);
  g_archive_size_before = get_file_size(g_archive_path);
  if (!specs[0].empty() && specs[0][0] == '$') {
    specs[0] = "*";
    printf("argc=%s \n", specs[0].c_str());
  }

  scan_path_args(specs);
  add_selected_files(specs);
  for (const std::string& dir : g_dir_list) add_directory(dir);

  g_archive_size_after = get_file_size(g_archive_path);
  printf(" Compressed %" PRId64 " bytes to %" PRId64 " bytes \n", g_total_bytes,
         g_archive_size_after - g_archive_size_before);
  return 0;
}
