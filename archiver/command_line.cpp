// Program entry and command line. One run performs one command, chosen by the first character
// of the first argument; every path but a completed `a` ends the process with exit status 1.
//
// The process-wide objects (the directory list of run_state, the content analyzer of the
// engine) are ordinary statics: they are constructed before main and destroyed at every orderly exit, in
// reverse order, after which the C runtime flushes the standard streams.
#include "archiver/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archiver/add_command.h"
#include "archiver/extract.h"
#include "archiver/listing.h"
#include "archiver/paths.h"
#include "archiver/run_state.h"
#include "engine/engine_state.h"
#include "engine/format_constants.h"
#include "platform/platform.h"

namespace {

struct UsageLine {
  const char* text;
  int width;  // the line is padded with spaces to this many characters
};

const UsageLine USAGE_LINES[] = {
    {"Usage: KRU <command> -<switch ..> <archive> <files...> <in path> <out path>", 80},
    {"<Commands>", 79},
    {" a                 Add files to archive", 79},
    {" x                 Extract files in destination path", 79},
    {" l                 List archive", 79},
    {"", 79},
    {"<Switches>", 79},
    {" r                Recurse subdirectories", 79},
    {" s                Solid Mode ON", 79},
    {" v                Verbose Mode", 79},
    {" h                [default -h2] set Hash buffer memory  -h0 [8MB]... -h7[1GB]", 79},
    {" b                [default -b3] set LZbuffer memory     -b0 [8MB]... -b7[1GB]", 79},
    {" m[x]             [default -m3] Compression Method      -m1..-m9...-mx1..-mx9", 79},
    {"", 79},
    {"< Examples of compression >", 79},
    {"KRU  a c:\\archive c:\\infile", 77},
    {"KRU  a -m0 c:\\archive c:\\infile", 77},
    {"KRU  a -r  c:\\archive c:\\path", 77},
    {"KRU  a -r -s -h7 -b5 archive path", 79},
    {"KRU  a -r archive path\\*.bmp", 78},
    {"KRU  a -r -m2  archive *", 79},
    {"< Example of decompression >", 79},
    {"KRU  x  c:\\archive c:\\outpath", 77},
    {"KRU  x  archive outpath", 79},
    {"KRU  x archive outpath\\*.bmp", 78},
    {"", 79},
};

[[noreturn]] void fail_unknown_option() {
  printf("\n Unknown option! \n");
  exit(1);
}

[[noreturn]] void fail_current_dir_unknown() {
  printf("The current directory cannot be read or is longer than %d characters\n",
         PATH_BUF - 1);
  exit(1);
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool is_digit_in(char c, char low, char high) { return c >= low && c <= high; }

// One switch argument of `a`. 'h', 'b' and 'm' without a valid digit hand the next character
// on as a switch letter of its own (-mv acts as -v).
void apply_add_switch(const char* arg) {
  const char* p = arg + 1;
  for (;;) {
    if (*p == '\0') fail_unknown_option();
    char letter = lower_ascii(*p);
    switch (letter) {
      case 'r': g_recurse = 1; return;
      case 's': g_solid = 1; return;
      case 'v': g_verbose = 1; return;
      case 'h':
        if (is_digit_in(p[1], '0', '9')) {
          set_hash_digit(p[1] - '0');
          return;
        }
        break;
      case 'b':
        if (is_digit_in(p[1], '0', '7')) {
          g_settings.window_size = WINDOW_SIZE_MIN << (p[1] - '0');
          return;
        }
        break;
      case 'm':
        if (is_digit_in(p[1], '1', '9')) {
          set_method_level(p[1] - '0', 0);
          return;
        }
        if (p[1] == 'x' && is_digit_in(p[2], '1', '9')) {
          set_method_level(p[2] - '0', 1);
          return;
        }
        break;
      default:
        fail_unknown_option();
    }
    p++;
  }
}

}  // namespace

void set_default_settings() { g_settings = EngineSettings{}; }

void set_hash_digit(int digit) {
  g_settings.hash_bits = static_cast<uint8_t>(21 + digit);
  g_settings.hash_shift_adj = 9 - digit;
}

void set_method_level(int level, uint8_t lazy) {
  g_settings.hash_orders = static_cast<uint32_t>(level + 2);
  g_settings.hash_level = 9 - level;
  g_settings.lazy_eval = lazy;
}

void print_usage() {
  print_banner();
  for (const UsageLine& line : USAGE_LINES) printf("%-*s\n", line.width, line.text);
  exit(1);
}

int parse_add_switches(int argc, char** argv, int first) {
  int i = first;
  for (; i < argc && argv[i][0] == '-'; i++) apply_add_switch(argv[i]);
  return i;
}

void prepare_extract_spec(const char* spec) {
  copy_path_or_die(g_dest_dir, qualify_path(spec).c_str());
  size_t len = strlen(g_dest_dir);
  // A '*' anywhere, or a '.' in the last component, makes that component the wildcard; a dot
  // in the current directory's own path does not (the argument "outpath" names a directory
  // there too).
  const bool wildcard =
      strchr(g_dest_dir, '*') != nullptr || has_wildcard(file_name_part(g_dest_dir));
  if (!wildcard && !(len > 0 && plat_is_final_separator(g_dest_dir[len - 1]))) {
    append_path_or_die(g_dest_dir, "\\*");
  }
  char* wild = file_name_part(g_dest_dir);  // in g_name_buf
  copy_path_or_die(g_dest_dir, dir_part(g_dest_dir));
  if (wild[0] == '\0') strcpy(wild, "*");
  lowercase_ascii(wild);
  copy_path_or_die(g_extract_mask, wild);
}

void run_extract(int argc, char** argv) {
  if (argc < 3) print_usage();
  int i = 2;
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (lower_ascii(argv[i][1]) != 'v') fail_unknown_option();  // also a lone "-"
    g_verbose = 1;
  }
  if (i >= argc) print_usage();
  copy_path_or_die(g_archive_path, qualify_path(argv[i]).c_str());
  normalize_path(g_archive_path);
  i++;
  static const char* const DEFAULT_SPEC[] = {"*"};
  const char* const* specs = i < argc ? argv + i : DEFAULT_SPEC;
  int spec_count = i < argc ? argc - i : 1;
  print_banner();
  for (int s = 0; s < spec_count; s++) {
    printf("ARGV=%s\n", specs[s]);
    prepare_extract_spec(specs[s]);
    printf("Archive=%s Wild=%s DEST=%s\n", g_archive_path, g_extract_mask, g_dest_dir);
    extract_archive(g_extract_mask);
  }
  printf(" OK! \n");
  exit(1);
}

void run_list(int argc, char** argv) {
  if (argc < 3) print_usage();
  copy_path_or_die(g_archive_path, qualify_path(argv[2]).c_str());
  static const char* const DEFAULT_WILD[] = {"*"};
  const char* const* wilds = argc > 3 ? argv + 3 : DEFAULT_WILD;
  int wild_count = argc > 3 ? argc - 3 : 1;
  printf("Archive List ... %s \n", g_archive_path);
  for (int w = 0; w < wild_count; w++) list_archive(wilds[w]);
  printf(" n.%u files in archive %s \n", g_listed_count, g_archive_path);
  exit(1);
}

int kru_main(int argc, char** argv) {
  plat_init_std_streams();
  set_default_settings();
  const bool cur_dir_known = plat_get_current_dir(g_cur_dir, PATH_BUF);
  if (argc < 2) print_usage();
  char command = argv[1][0];
  if (command != 'a' && command != 'x' && command != 'l') print_usage();
  if (!cur_dir_known) fail_current_dir_unknown();
  if (command == 'x') run_extract(argc, argv);
  if (command == 'l') run_list(argc, argv);
  int first = parse_add_switches(argc, argv, 2);
  if (first >= argc) print_usage();
  return run_add(argc - first, argv + first);
}
