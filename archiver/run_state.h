// The state of one run: the switches, the current directory and the archive, the `x`
// command's current destination, the `l` command's count and the directories the `a` command
// collects; the banner and the full path of an argument. Every module of the archiver may
// include this one; it includes only the entry format's limits, the path helpers and the
// platform layer.
//
// Every path held here has at most PATH_BUF - 1 characters: a longer argument, or g_cur_dir
// joined with one, is refused with a message and exit status 1 before it is stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/archive_format.h"

extern uint8_t g_recurse;  // -r
extern uint8_t g_solid;    // -s; while reading an archive: ENTRY_SOLID of the entry being read
extern uint8_t g_verbose;  // -v (a and x)
extern char g_cur_dir[PATH_BUF];       // current directory at start-up
extern char g_archive_path[PATH_BUF];  // the archive of the run
extern char g_dest_dir[PATH_BUF];      // x: destination of the current spec, ends in a separator
extern char g_extract_mask[PATH_BUF];  // x: lower-cased wildcard of the current spec
extern uint32_t g_listed_count;        // l: entries listed over all wildcards
extern std::vector<std::string> g_dir_list;  // a: directories to store as directory entries

void print_banner();
// The argument unchanged when it is rooted, otherwise g_cur_dir + "\" + argument; not
// normalised. A result over PATH_BUF - 1 characters ends the process (fail_path_too_long).
std::string qualify_path(const char* arg);
