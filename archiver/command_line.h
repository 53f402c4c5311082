// Program entry and command line: the process-wide flags and paths of one run, the default
// settings, the switches of `a` and `x`, the drivers of `x` and `l`, the banner, the usage text
// and the fatal exit for a file that cannot be opened.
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
extern uint32_t g_dir_count;                 // a: strings pushed into g_dir_list

// The EngineSettings of -b3 -h2 -m3.
void set_default_settings();
void print_banner();
[[noreturn]] void print_usage();
// "Source file %s error!" (no newline) and exit status 1.
[[noreturn]] void fail_source_file(const char* path);
// The argument unchanged when it is rooted, otherwise g_cur_dir + "\" + argument; not
// normalised. A result over PATH_BUF - 1 characters ends the process (fail_path_too_long).
std::string qualify_path(const char* arg);

// Switches of `a` from argv[first]: returns the index of the first argument after them.
// An unrecognised switch prints "\n Unknown option! " and ends the process.
int parse_add_switches(int argc, char** argv, int first);
// One destination spec of `x`: sets g_dest_dir (the directory, ending in a separator or
// empty) and g_extract_mask (the lower-cased wildcard, "*" when empty).
void prepare_extract_spec(const char* spec);
// The `x` and `l` commands, given main's arguments (the command letter at argv[1]).
[[noreturn]] void run_extract(int argc, char** argv);
[[noreturn]] void run_list(int argc, char** argv);

// The whole of main: returns the exit status of `a`; every other path ends the process.
int kru_main(int argc, char** argv);
