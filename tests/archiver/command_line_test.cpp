// The switches of `a` and the destination specs of `x`.
#include "archiver/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archiver/run_state.h"
#include "engine/engine_state.h"
#include "support/death_test.h"

namespace {

// Snapshot of every setting parse_add_switches can change; equality compares the whole struct byte
// for byte, so two snapshots match only if each field matches.
struct Settings {
  uint32_t window_size;
  int hash_bits, hash_shift_adj, hash_orders, hash_level, lazy_eval;
  int recurse, solid, verbose;
  bool operator==(const Settings& o) const { return memcmp(this, &o, sizeof o) == 0; }
};

// Each case starts from the defaults with recursion, solid and verbose cleared, so no switch from
// an earlier case carries over into the next.
void reset() {
  set_default_settings();
  g_recurse = g_solid = g_verbose = 0;
}

Settings current() {
  return {g_settings.window_size, g_settings.hash_bits, g_settings.hash_shift_adj,
          static_cast<int>(g_settings.hash_orders), g_settings.hash_level, g_settings.lazy_eval,
          g_recurse, g_solid, g_verbose};
}

// Parses "a SWITCHES... arc f" and returns the index of the first positional argument.
int parse(std::vector<std::string> switches) {
  // "kru" and "a" fill argv[0] and argv[1], so switches begin at index 2; with n switches, the
  // first positional argument "arc" sits at index 2 + n.
  std::vector<std::string> args = {"kru", "a"};
  args.insert(args.end(), switches.begin(), switches.end());
  args.push_back("arc");
  args.push_back("f");
  std::vector<char*> argv;
  // The pointers stay valid because args outlives the parse call.
  for (std::string& a : args) argv.push_back(a.data());
  return parse_add_switches(static_cast<int>(argv.size()), argv.data(), 2);
}

constexpr uint32_t MIB = 1u << 20;
// The default add settings, which -b3 -h2 -m3 reproduce exactly.
const Settings DEFAULTS = {64 * MIB, 23, 7, 5, 6, 0, 0, 0, 0};

}  // namespace

TEST(CommandLine, DefaultsEqualB3H2M3) {
  reset();
  EXPECT_EQ(current(), DEFAULTS);
  EXPECT_EQ(parse({"-b3", "-h2", "-m3"}), 5);
  EXPECT_EQ(current(), DEFAULTS);
}

TEST(CommandLine, AddSwitchEffects) {
  struct Case {
    std::vector<std::string> switches;
    Settings expected;
  };
  Settings recurse = DEFAULTS;
  recurse.recurse = 1;
  Settings solid_verbose = DEFAULTS;
  solid_verbose.solid = solid_verbose.verbose = 1;
  Settings verbose = DEFAULTS;
  verbose.verbose = 1;
  // From the cases, -hN gives hash_bits 21 + N and hash_shift_adj 9 - N: -h2 gives 23 and 7, -h9
  // gives 30 and 0.
  Settings h9 = DEFAULTS;
  h9.hash_bits = 30;
  h9.hash_shift_adj = 0;
  Settings h0 = DEFAULTS;
  h0.hash_bits = 21;
  h0.hash_shift_adj = 9;
  // From the cases, -mN gives hash_orders N + 2 and hash_level 9 - N, and an "x" sets lazy_eval:
  // -Mx5 gives 7, 4 and 1.
  Settings mx5 = DEFAULTS;
  mx5.hash_orders = 7;
  mx5.hash_level = 4;
  mx5.lazy_eval = 1;
  Settings m2 = DEFAULTS;
  m2.hash_orders = 4;
  m2.hash_level = 7;
  // From the cases, -bN gives a window of 8 MiB << N: -b3 gives 64 MiB, -b7 gives 1024 MiB.
  Settings b0 = DEFAULTS;
  b0.window_size = 8 * MIB;
  Settings b7 = DEFAULTS;
  b7.window_size = 1024 * MIB;
  Settings m9 = DEFAULTS;
  m9.hash_orders = 11;
  m9.hash_level = 0;
  Settings m1 = DEFAULTS;
  m1.hash_orders = 3;
  m1.hash_level = 8;
  // The later of two -m switches wins, and -m3 after -mx3 clears lazy_eval again. Some tails are
  // ignored: -rs sets recursion alone, and -b3junk and -m1x act as -b3 and -m1.
  const Case cases[] = {
      {{"-r"}, recurse},         {{"-rs"}, recurse},           {{"-R"}, recurse},
      {{"-s", "-V"}, solid_verbose}, {{"-verbose"}, verbose},  {{"-mv"}, verbose},
      {{"-h9"}, h9},             {{"-H0"}, h0},                {{"-Mx5"}, mx5},
      {{"-m5", "-m2"}, m2},      {{"-mx3", "-m3"}, DEFAULTS},  {{"-b0"}, b0},
      {{"-b7"}, b7},             {{"-hb7"}, b7},               {{"-m9"}, m9},
      {{"-m1x"}, m1},            {{"-b3junk"}, DEFAULTS},      {{"-mmr"}, recurse},
  };
  for (const Case& c : cases) {
    reset();
    EXPECT_EQ(parse(c.switches), 2 + static_cast<int>(c.switches.size())) << c.switches[0];
    EXPECT_EQ(current(), c.expected) << c.switches[0];
  }
}

TEST(CommandLine, ParsingStopsAtTheFirstPositionalArgument) {
  reset();
  std::vector<std::string> args = {"kru", "a", "-r", "arc", "-s", "f"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // Parsing stops at "arc" (index 3), so the "-s" after it is never read.
  EXPECT_EQ(parse_add_switches(6, argv.data(), 2), 3);
  EXPECT_EQ(g_solid, 0);
  // With argc 3 no positional argument is left, and the returned index equals argc.
  EXPECT_EQ(parse_add_switches(3, argv.data(), 2), 3);  // switches only
}

TEST(CommandLineDeathTest, UnknownAddSwitches) {
  // Refused forms include -m0 and -b8 (outside the accepted digits), letters with no digit, an
  // uppercase X after m, and unknown letters. Each must end the process with the message.
  const char* bad[] = {"-m0", "-b8", "-mx", "-mx0", "-mX5", "-", "-m", "-b", "-h", "-q", "-hm"};
  for (const char* s : bad) {
    EXPECT_EXIT_PRINTING(parse({s}), "\n Unknown option! \n") << s;
  }
}

TEST(CommandLine, ExtractDestinationSpecs) {
  strcpy(g_cur_dir, "/w");
  struct Case {
    const char* spec;
    const char* wild;
    const char* dest;
  };
  // A last component holding a dot or wildcard becomes the lowercased mask; otherwise the whole
  // spec is the directory and the mask is "*". Relative specs are joined to g_cur_dir with '\',
  // and '\' is appended unless the spec already ends in a separator.
  const Case cases[] = {
      {"*", "*", "/w\\"},
      {"outpath", "*", "/w\\outpath\\"},
      {"outpath\\*.BMP", "*.bmp", "/w\\outpath\\"},
      {"outpath/*.BMP", "*.bmp", "/w\\outpath/"},
      {"/out", "*", "/out\\"},
      {"/out/", "*", "/out/"},
      {"\\out\\", "*", "\\out\\"},
      {"Notes.TXT", "notes.txt", "/w\\"},
      {"dir.v2", "dir.v2", "/w\\"},  // a dot makes the last component the wildcard
      {"out\\", "*", "/w\\out\\"},
      {"\\", "*", "\\"},
  };
  for (const Case& c : cases) {
    prepare_extract_spec(c.spec);
    EXPECT_STREQ(g_extract_mask, c.wild) << c.spec;
    EXPECT_STREQ(g_dest_dir, c.dest) << c.spec;
  }
}

TEST(CommandLine, ExtractDestinationBelowADottedCurrentDirectory) {
  // Only the destination argument's last component decides whether it is a wildcard.
  strcpy(g_cur_dir, "/home/j.doe");
  prepare_extract_spec("outpath");
  EXPECT_STREQ(g_extract_mask, "*");
  EXPECT_STREQ(g_dest_dir, "/home/j.doe\\outpath\\");
  prepare_extract_spec("out.d");
  EXPECT_STREQ(g_extract_mask, "out.d");
  EXPECT_STREQ(g_dest_dir, "/home/j.doe\\");
  prepare_extract_spec("..\\out");
  EXPECT_STREQ(g_extract_mask, "*");
  EXPECT_STREQ(g_dest_dir, "/home/j.doe\\..\\out\\");
}

// The limit applies to the destination with its "\*" appended, so a spec that fits on its own can
// still be refused.
TEST(CommandLineDeathTest, ExtractSpecThatCannotTakeItsWildcardIsRefused) {
  strcpy(g_cur_dir, "/w");
  std::string spec(255, 'd');  // "/w\" + 255 = 258 characters, + "\*" = 260
  EXPECT_EXIT_PRINTING(prepare_extract_spec(spec.c_str()),
                       "Path too long (more than 259 characters): /w\\" + spec + "\\*\n");
}
