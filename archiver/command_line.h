// Program entry and command line: the default settings, the switches of `a` and `x`, the
// drivers of `x` and `l` and the usage text. The top of the archiver: no other module
// includes it. The run's globals it sets live in run_state.
#pragma once

#include <cstdint>

// The EngineSettings of -b3 -h2 -m3: the initialisers of EngineSettings.
void set_default_settings();
// The settings of -hN (digit 0 to 9) and of -mN or -mxN (level 1 to 9, lazy for -mx).
void set_hash_digit(int digit);
void set_method_level(int level, uint8_t lazy);
[[noreturn]] void print_usage();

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
