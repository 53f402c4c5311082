/*
 * Turns test paths into the forms the program, native or under wine, reports and builds.
 */
#include "support/program_view.h"

#include <climits>
#include <cstdlib>

#include "support/run_program.h"

std::string program_dir(const std::string& posix_dir) {
  char real[PATH_MAX];
  // Falls back to the path as given when realpath fails.
  std::string dir = realpath(posix_dir.c_str(), real) ? std::string(real) : posix_dir;
  if (program_command().find("wine") == std::string::npos) return dir;
  std::string win = "Z:";
  for (char c : dir) win += c == '/' ? '\\' : c;
  return win;
}

std::string program_joined(const std::string& posix_dir, const std::string& arg) {
  return program_dir(posix_dir) + "\\" + arg;
}

std::string normalized_path(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); i++) {
    bool sep = path[i] == '/' || path[i] == '\\';
    if (!sep) {
      out += path[i];
    } else if (i + 1 == path.size() || (path[i + 1] != '/' && path[i + 1] != '\\')) {
      out += '\\';
    }
  }
  return out;
}
