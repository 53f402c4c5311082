// Sort key and order of the selected files. The keys are compared in place, as views into
// the paths, so the sort makes no copies of them.
#include "archiver/file_list.h"

#include <algorithm>
#include <string_view>

namespace {

std::string_view sort_key(const std::string& path) {
  size_t dot = path.rfind('.');
  std::string_view key(path);
  return dot == std::string::npos ? key : key.substr(dot + 1);
}

}  // namespace

bool FileEntry::operator<(const FileEntry& other) const {
  // char_traits<char>::compare orders bytes as unsigned char.
  return sort_key(path) < sort_key(other.path);
}

void sort_file_list(std::vector<FileEntry>& files) { std::sort(files.begin(), files.end()); }
