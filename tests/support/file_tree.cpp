/*
 * Creates, timestamps, captures, compares and deletes file trees on disk for tests. snapshot_tree
 * walks a root recursively in name order and records each relative path, with '/' between levels,
 * as a directory or a file's bytes, with its modification time in nanoseconds. same_tree compares
 * two such snapshots and explains the differences. put_file, set_mtime and stamp_directories give
 * entries fixed times from test_time, and copy_system_files fills a tree with real files up to a
 * byte budget. Directory times are stamped after the files inside them are written, since adding
 * entries changes a directory's time.
 */
#include "support/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> sorted_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A missing or unreadable directory gives no names rather than an error.
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  // Sorting makes every walk and every snapshot independent of the order readdir returns names in.
  std::sort(names.begin(), names.end());
  return names;
}

void snapshot_into(const std::string& root, const std::string& rel, TreeSnapshot& out) {
  std::string dir = rel.empty() ? root : root + "/" + rel;
  for (const std::string& n : sorted_names(dir)) {
    std::string r = rel.empty() ? n : rel + "/" + n;
    std::string full = root + "/" + r;
    struct stat st;
    // With lstat a symbolic link is never descended into; a link is read through slurp, so its
    // target's bytes are recorded with the link's own time.
    if (lstat(full.c_str(), &st) != 0) continue;
    TreeItem item;
    item.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISDIR(st.st_mode)) {
      item.is_dir = true;
      out[r] = item;
      // The directory is recorded before its contents, and its subtree is walked with r as the new
      // prefix.
      snapshot_into(root, r, out);
    } else {
      item.bytes = slurp(full);
      out[r] = item;
    }
  }
}

std::string describe_time(int64_t ns) {
  char buf[64];
  snprintf(buf, sizeof buf, "%lld.%09lld", static_cast<long long>(ns / 1000000000),
           static_cast<long long>(ns % 1000000000));
  return buf;
}

}  // namespace

void make_dirs(const std::string& path) {
  for (size_t k = 1; k <= path.size(); k++) {
    // Each prefix that ends before a '/' is created in turn, then the whole path, so "a/b" makes
    // "a" and then "a/b"; starting k at 1 skips the empty prefix of an absolute path.
    if (k == path.size() || path[k] == '/') {
      std::string prefix = path.substr(0, k);
      // An existing prefix is accepted; any other mkdir failure throws.
      if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create " + prefix);
      }
    }
  }
}

void put_file(const std::string& root, const std::string& rel, const std::string& bytes,
              int64_t mtime_ns) {
  std::string full = root + "/" + rel;
  size_t slash = full.rfind('/');
  make_dirs(full.substr(0, slash));
  std::ofstream f(full, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  // The stream state is checked after close, so a failed flush also counts as a failed write.
  if (!f) throw std::runtime_error("cannot write " + full);
  // The time is set last, since writing the file would change it.
  set_mtime(full, mtime_ns);
}

void set_mtime(const std::string& path, int64_t mtime_ns) {
  struct timespec ts[2];
  ts[0].tv_sec = static_cast<time_t>(mtime_ns / 1000000000);
  ts[0].tv_nsec = static_cast<long>(mtime_ns % 1000000000);
  // Access and modification times get the same value, and flags 0 follows a symbolic link to its
  // target.
  ts[1] = ts[0];
  if (utimensat(AT_FDCWD, path.c_str(), ts, 0) != 0) {
    throw std::runtime_error("cannot set the time of " + path);
  }
}

int64_t get_mtime(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool path_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

int64_t test_time(int k) {
  // From 2001 on, one day and 1.2345678 seconds apart.
  return (978307200LL + 86400LL * k) * 1000000000 + 123456700LL * (k % 8) + 100LL * k;
}

void stamp_directories(const std::string& root, int first_k) {
  int k = first_k;
  TreeSnapshot tree = snapshot_tree(root);
  for (const auto& [rel, item] : tree) {
    // k goes up by one for each directory in snapshot order, and the root takes the value after
    // the last one.
    if (item.is_dir) set_mtime(root + "/" + rel, test_time(k++));
  }
  set_mtime(root, test_time(k));
}

TreeSnapshot snapshot_tree(const std::string& root) {
  TreeSnapshot out;
  snapshot_into(root, "", out);
  return out;
}

TreeSnapshot top_level(const TreeSnapshot& tree) {
  TreeSnapshot out;
  for (const auto& [rel, item] : tree) {
    if (rel.find('/') == std::string::npos) out[rel] = item;
  }
  return out;
}

TreeSnapshot files_only(const TreeSnapshot& tree) {
  TreeSnapshot out;
  for (const auto& [rel, item] : tree) {
    if (!item.is_dir) out[rel] = item;
  }
  return out;
}

::testing::AssertionResult same_tree(const TreeSnapshot& expected, const TreeSnapshot& actual,
                                     bool dir_times) {
  std::ostringstream why;
  int faults = 0;
  auto note = [&](const std::string& text) {
    // Only the first ten differences are spelled out, but all of them are counted for the failure
    // message.
    if (++faults <= 10) why << "\n  " << text;
  };
  for (const auto& [rel, want] : expected) {
    auto it = actual.find(rel);
    if (it == actual.end()) {
      note("missing: " + rel);
      continue;
    }
    const TreeItem& got = it->second;
    if (got.is_dir != want.is_dir) {
      note("kind differs: " + rel);
      continue;
    }
    if (!want.is_dir && got.bytes != want.bytes) {
      size_t k = 0;
      while (k < got.bytes.size() && k < want.bytes.size() && got.bytes[k] == want.bytes[k]) k++;
      note("contents differ: " + rel + " (sizes " + std::to_string(want.bytes.size()) + " and " +
           std::to_string(got.bytes.size()) + ", first difference at " + std::to_string(k) + ")");
    }
    // Files always have their times compared; directories only when dir_times is set.
    if ((!want.is_dir || dir_times) && got.mtime_ns != want.mtime_ns) {
      note("time differs: " + rel + " (" + describe_time(want.mtime_ns) + " and " +
           describe_time(got.mtime_ns) + ")");
    }
  }
  for (const auto& [rel, got] : actual) {
    if (!expected.count(rel)) note("unexpected: " + rel);
  }
  if (faults == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << faults << " differences:" << why.str();
}

std::string extracted_path(const std::string& out_dir, const std::string& source) {
  size_t k = 0;
  while (k < source.size() && source[k] == '/') k++;
  return out_dir + "/" + source.substr(k);
}

uint64_t copy_system_files(const std::string& dest, const std::vector<std::string>& files,
                           const std::vector<std::string>& dirs, uint64_t max_bytes) {
  uint64_t copied = 0;
  int k = 0;
  auto copy_one = [&](const std::string& from, const std::string& rel) {
    struct stat st;
    // Only regular files are copied, and nothing more once the budget is spent.
    if (copied >= max_bytes || lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // A file may overrun the budget by at most a quarter: with max_bytes 1000 and 900 copied, a
    // 400-byte file (1300 > 1250) is skipped and a 300-byte one (1200) is taken.
    if (copied + static_cast<uint64_t>(st.st_size) > max_bytes + max_bytes / 4) return;
    // Files that cannot be opened for reading are skipped instead of being copied as empty.
    std::ifstream probe(from, std::ios::binary);
    if (!probe) return;
    std::string bytes = slurp(from);
    // Each copied file gets its own time, counted from test_time(500) in copy order.
    put_file(dest, rel, bytes, test_time(500 + k++));
    copied += bytes.size();
  };
  for (const std::string& f : files) {
    // Files go under bin/ by their base name, so two files with the same base name share one path
    // and the later one overwrites the earlier.
    copy_one(f, "bin/" + f.substr(f.rfind('/') + 1));
  }
  for (const std::string& d : dirs) {
    std::string top = d.substr(d.rfind('/') + 1);
    // Each directory is copied under doc/ and its last path component, breadth first:
    // subdirectories queue behind the rest of the current level.
    std::vector<std::pair<std::string, std::string>> queue = {{d, "doc/" + top}};
    // No new directory is taken from the queue once the budget is reached.
    while (!queue.empty() && copied < max_bytes) {
      auto [dir, rel] = queue.front();
      queue.erase(queue.begin());
      for (const std::string& n : sorted_names(dir)) {
        std::string from = dir + "/" + n;
        struct stat st;
        if (lstat(from.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
          queue.push_back({from, rel + "/" + n});
        } else {
          copy_one(from, rel + "/" + n);
        }
      }
    }
  }
  return copied;
}

void remove_tree(const std::string& path) {
  struct stat st;
  // lstat keeps a symbolic link to a directory from being followed, so the link itself is
  // unlinked; a missing path is no error.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string& n : sorted_names(path)) remove_tree(path + "/" + n);
    // Children are removed first, since rmdir only removes an empty directory.
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}
