// The run's globals. The directory list is an ordinary static: it is constructed before main
// and its destructor releases it at every orderly exit.
#include "archiver/run_state.h"

#include <cstdio>

#include "archiver/paths.h"
#include "platform/platform.h"

uint8_t g_recurse = 0;
uint8_t g_solid = 0;
uint8_t g_verbose = 0;
char g_cur_dir[PATH_BUF];
char g_archive_path[PATH_BUF];
char g_dest_dir[PATH_BUF];
char g_extract_mask[PATH_BUF];
uint32_t g_listed_count = 0;
std::vector<std::string> g_dir_list;

namespace {

constexpr const char* BANNER = "KRU archiver v.0.70b.";
constexpr int BANNER_WIDTH = 81;

}  // namespace

void print_banner() { printf("%-*s\n", BANNER_WIDTH, BANNER); }

std::string qualify_path(const char* arg) {
  std::string path = plat_path_is_rooted(arg) ? std::string(arg)
                                              : std::string(g_cur_dir) + "\\" + arg;
  if (path.size() > static_cast<size_t>(PATH_BUF - 1)) fail_path_too_long(path.c_str());
  return path;
}
