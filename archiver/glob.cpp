// File selection of the add command. The directory part of an argument is opened unchanged
// (a '*' or '?' in it simply finds nothing); only names are matched, byte by byte.
// Every selected path has at most PATH_BUF - 1 characters: a longer one ends the run before
// the first entry is written.
#include "archiver/glob.h"

#include "archiver/archive_format.h"
#include "archiver/paths.h"
#include "archiver/run_state.h"

int wildcard_match(const char* pattern, const char* text) {
  for (;;) {
    if (*pattern == '\0') return static_cast<unsigned char>(*text);
    if (*pattern == '*') {
      const char* rest = pattern + 1;
      if (*text == '\0') return static_cast<unsigned char>(*rest);
      for (const char* k = text; *k != '\0'; ++k) {
        if (wildcard_match(rest, k) == 0) return 0;
      }
      return static_cast<unsigned char>(*rest);
    }
    if (*text == '\0') return static_cast<unsigned char>(*pattern);
    if (*pattern != '?' && *pattern != *text) {
      return static_cast<unsigned char>(*pattern) - static_cast<unsigned char>(*text);
    }
    ++pattern;
    ++text;
  }
}

PathMask::PathMask(const std::string& argument) : dir(argument), mask("*") {
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  if (dir == "." || dir == "..") dir += "/*";
  size_t pos = dir.rfind('/');
  if (wildcard_match("?:*", dir.c_str()) == 0) {
    // A drive with the root directly behind it, or a drive-relative name: the drive's root
    // directory is read as "C:/." or "C:.".
    if (pos == 2) {
      dir.insert(2, "/.");
      pos = 4;
    } else if (pos == std::string::npos) {
      std::string rest = dir.substr(2);
      pos = (rest == "." || rest == "..") ? dir.size() : 2;
      dir.insert(2, ".");
    }
  }
  if (pos == std::string::npos) {
    mask = dir;
    dir.clear();
  } else {
    mask = dir.substr(pos + 1);
    dir.erase(pos == 0 ? 1 : pos);
  }
  if (wildcard_match("?:", dir.c_str()) == 0) dir += '.';
  if (mask.empty()) mask = "*";
}

DirScan::DirScan(const std::string& dir) {
  handle = plat_open_dir(dir.empty() ? "." : dir.c_str());
  base = (dir.empty() || dir == "/") ? dir : dir + "/";
}

DirScan::~DirScan() {
  if (handle) plat_close_dir(handle);
}

void FileList::take_entry(DirScan& scan) {
  if (!plat_stat(scan.entry.path.c_str(), &scan.status)) scan.status = PlatStat{};
  scan.entry.size = scan.status.size;
  if (scan.status.is_regular) {
    if (scan.entry.path.size() >= static_cast<size_t>(PATH_BUF)) {
      fail_path_too_long(scan.entry.path.c_str());
    }
    files.push_back(scan.entry);
  } else if (scan.status.is_directory && recurse && scan.found != "." && scan.found != "..") {
    DirScan sub(scan.entry.path);
    scan_directory(sub, "*");
  }
}

bool FileList::take_named_entry(DirScan& scan, const std::string& name) {
  std::string path = scan.base + name;
  PlatNameLookup lookup = plat_look_up_name(path.c_str());
  if (lookup == PLAT_NAME_UNSURE) return false;
  if (lookup == PLAT_NAME_LISTED) {
    scan.found = name;
    scan.entry.path = path;
    take_entry(scan);
  }
  return true;
}

void FileList::scan_directory(DirScan& scan, const std::string& pattern) {
  if (!scan.handle) return;
  // A pattern without wildcards matches one name only: look that up instead of every entry.
  if (pattern.find_first_of("*?") == std::string::npos && take_named_entry(scan, pattern)) {
    return;
  }
  while (const char* name = plat_read_dir(scan.handle)) {
    if (wildcard_match(pattern.c_str(), name) != 0) continue;
    scan.found = name;
    scan.entry.path = scan.base + scan.found;
    take_entry(scan);
  }
}

std::vector<std::string> collect_path_args(const std::vector<std::string>& args) {
  return std::vector<std::string>(args.begin(), args.end());
}

FileList glob_path_args(const std::vector<std::string>& args) {
  FileList list;
  list.recurse = g_recurse != 0;
  for (const std::string& arg : collect_path_args(args)) {
    PathMask split(arg);
    DirScan scan(split.dir);
    list.scan_directory(scan, split.mask);
  }
  return list;
}
