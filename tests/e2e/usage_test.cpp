// The banner, the usage text byte for byte, the choice of the command, the switch errors of
// `a` and `x`, the refusal of over-long paths, and the exit status of each of these paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_view.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

// Pads text with spaces to width characters and adds a newline, so a line of width 79 takes 80
// bytes; width must not be less than the text's length.
std::string padded(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ') + "\n";
}

// 81 characters plus the newline give the 82-byte first term of the size check in
// UsageTextByteForByte.
std::string banner() { return padded("KRU archiver v.0.70b.", 81); }

// The lines use widths 77 to 81. Adding 1 byte for each newline gives 1×82, 1×81, 19×80, 4×78 and
// 2×79 bytes, which makes 27 lines.
std::string usage_text() {
  std::string blank = padded("", 79);
  return banner() +
         padded("Usage: KRU <command> -<switch ..> <archive> <files...> <in path> <out path>", 80) +
         padded("<Commands>", 79) + padded(" a                 Add files to archive", 79) +
         padded(" x                 Extract files in destination path", 79) +
         padded(" l                 List archive", 79) + blank + padded("<Switches>", 79) +
         padded(" r                Recurse subdirectories", 79) +
         padded(" s                Solid Mode ON", 79) + padded(" v                Verbose Mode", 79) +
         padded(" h                [default -h2] set Hash buffer memory  -h0 [8MB]... -h7[1GB]", 79) +
         padded(" b                [default -b3] set LZbuffer memory     -b0 [8MB]... -b7[1GB]", 79) +
         padded(" m[x]             [default -m3] Compression Method      -m1..-m9...-mx1..-mx9", 79) +
         blank + padded("< Examples of compression >", 79) +
         padded("KRU  a c:\\archive c:\\infile", 77) + padded("KRU  a -m0 c:\\archive c:\\infile", 77) +
         padded("KRU  a -r  c:\\archive c:\\path", 77) + padded("KRU  a -r -s -h7 -b5 archive path", 79) +
         padded("KRU  a -r archive path\\*.bmp", 78) + padded("KRU  a -r -m2  archive *", 79) +
         padded("< Example of decompression >", 79) + padded("KRU  x  c:\\archive c:\\outpath", 77) +
         padded("KRU  x  archive outpath", 79) + padded("KRU  x archive outpath\\*.bmp", 78) + blank;
}

// The whole of standard output expected when a switch is refused, with nothing before or after it.
const std::string UNKNOWN_OPTION = "\n Unknown option! \n";

// tree_ is declared before dir_ so that it is constructed first and its root exists when dir_ is
// initialized; each test runs the program in its own temporary directory.
class Usage : public testing::Test {
 protected:
  ProgramResult run(const std::vector<std::string>& args) { return run_program(args, dir_); }
  TempTree tree_;
  const std::string dir_ = tree_.root();
};

}  // namespace

TEST_F(Usage, UsageTextByteForByte) {
  const std::string expected = usage_text();
  // Checking the total size first separates a wrong line count from a wrong line text before the
  // byte comparison runs.
  ASSERT_EQ(expected.size(), 82u + 81u + 19u * 80u + 4u * 78u + 2u * 79u);  // 27 lines
  // None of these selects a command that has all its arguments. Upper case "A" and "X", "-a", "?"
  // and the empty string pick no command. The lower-case commands lack an archive.
  const std::vector<std::vector<std::string>> cases = {
      {},           {"A"},        {"X"},   {"-a"},        {"?"},  {"list"},
      {"a"},        {"a", "-r"},  {"a", "-v", "-s"},      {"x"},  {"x", "-v"},
      {"x", "-V", "-v"},          {"l"},   {"lx"},        {""},
  };
  for (const auto& args : cases) {
    ProgramResult r = run(args);
    // Labels a failure with at most the first two arguments.
    std::string shown = args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
    EXPECT_EQ(r.exit_code, 1) << shown;
    EXPECT_EQ(r.out, expected) << shown;
    EXPECT_EQ(r.err, "") << shown;
  }
}

TEST_F(Usage, CommandIsTheFirstCharacterOnly) {
  // "list" and "lx" select l; with no archive after them they print the usage text.
  ProgramResult r = run({"lx"});
  EXPECT_EQ(r.out, usage_text());
  write_file(dir_ + "/arc", "");
  r = run({"list", "arc"});
  EXPECT_EQ(r.out, "Archive List ... " + program_joined(dir_, "arc") + " \n n.0 files in archive " +
                       program_joined(dir_, "arc") + " \n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(Usage, UnknownSwitchesOfA) {
  // These include -m0, below the m1 to m9 range, -b8, beyond -b7, bare letters with no digit, and
  // letters that `a` does not know.
  const std::vector<std::string> bad = {"-m0", "-b8", "-mx", "-mx0", "-mX5", "-", "-m",
                                        "-b", "-h", "-q", "-x", "-hm"};
  for (const std::string& s : bad) {
    ProgramResult r = run({"a", "-r", s, "arc", "f"});
    EXPECT_EQ(r.out, UNKNOWN_OPTION) << s;
    EXPECT_EQ(r.exit_code, 1) << s;
  }
  // "add" selects a too, and the usage line's own example -m0 is refused.
  ProgramResult r = run({"add", "-m0", "c:\\archive", "c:\\infile"});
  EXPECT_EQ(r.out, UNKNOWN_OPTION);
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(Usage, UnknownSwitchesOfX) {
  // x accepts -v, so only the switch after it is refused, including -r and -s, which a accepts.
  for (std::string s : {"-r", "-", "-s", "-xv"}) {
    ProgramResult r = run({"x", "-v", s, "arc"});
    EXPECT_EQ(r.out, UNKNOWN_OPTION) << s;
    EXPECT_EQ(r.exit_code, 1) << s;
  }
}

TEST_F(Usage, ListTakesNoSwitches) {
  // A leading '-' in the archive position is an archive name.
  ProgramResult r = run({"l", "-v"});
  std::string path = program_joined(dir_, "-v");
  EXPECT_EQ(r.out, "Archive List ... " + path + " \nSource file " + path + " error!");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(Usage, OverLongPathsAreRefused) {
  const std::string long_name(300, 'n');
  const std::vector<std::vector<std::string>> cases = {
      {"l", long_name},
      {"l", "/" + long_name},
      {"x", long_name},
      {"x", "arc", long_name},
      {"x", "arc", std::string(255, 'd')},  // fits the limit only before "\*" is appended
  };
  write_file(dir_ + "/arc", "");
  for (const auto& args : cases) {
    ProgramResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << args.back().size();
    EXPECT_NE(r.out.find("Path too long (more than 259 characters): "), std::string::npos)
        << r.out;
    // The message must contain the given path, apart from its first character.
    EXPECT_NE(r.out.find(args.back().substr(1)), std::string::npos) << "names the path";
  }
}

// Skipped under wine because the program would start in another directory and never see the deep
// one.
TEST_F(Usage, CurrentDirectoryOverTheLimitIsRefused) {
  if (program_command().find("wine") != std::string::npos) {
    GTEST_SKIP() << "wine starts a program in C:\\windows when the directory is too deep";
  }
  std::string deep = dir_;
  // Each step adds 41 characters until the path reaches 300. From a 20-character root, 7 steps
  // give 307.
  while (deep.size() < 300) {
    deep += "/" + std::string(40, 'd');
    ASSERT_EQ(system(("mkdir '" + deep + "'").c_str()), 0);
  }
  write_file(deep + "/arc", "");
  ProgramResult r = run_program({"l", "arc"}, deep);
  EXPECT_EQ(r.out, "The current directory cannot be read or is longer than 259 characters\n");
  EXPECT_EQ(r.exit_code, 1);
  // With no arguments the usage text is printed before the current directory is read, so the deep
  // directory does not matter.
  r = run_program({}, deep);  // the usage text needs no current directory
  EXPECT_EQ(r.out, usage_text());
}
