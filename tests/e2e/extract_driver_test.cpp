// The `x` driver's trace before extraction: the archive is qualified and normalised, each
// destination spec is split into a destination directory and a lower-cased wildcard.
// Only the driver's own lines are checked here: what extraction prints after them is the
// extractor's, and every run of `x` ends with exit status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_view.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

std::string banner() {
  return "KRU archiver v.0.70b." + std::string(81 - 21, ' ') + "\n";
}

class ExtractDriver : public testing::Test {
 protected:
  void SetUp() override { write_file(dir_ + "/arc", ""); }  // an empty archive: no entries
  TempTree tree_;
  const std::string dir_ = tree_.root();
};

}  // namespace

TEST_F(ExtractDriver, TraceOfTheFirstDestinationSpec) {
  const std::string cur = program_dir(dir_);
  const std::string archive = normalized_path(cur + "\\sub//arc");
  struct Case {
    std::vector<std::string> args;
    std::string argv, wild, dest;
  };
  const Case cases[] = {
      {{"x", "sub//arc"}, "*", "*", cur + "\\"},
      {{"x", "-V", "sub//arc"}, "*", "*", cur + "\\"},
      {{"x", "sub//arc", "outpath"}, "outpath", "*", cur + "\\outpath\\"},
      {{"x", "sub//arc", "outpath\\*.BMP"}, "outpath\\*.BMP", "*.bmp", cur + "\\outpath\\"},
      {{"x", "sub//arc", "out\\"}, "out\\", "*", cur + "\\out\\"},
      {{"x", "sub//arc", "Notes.TXT"}, "Notes.TXT", "notes.txt", cur + "\\"},
  };
  for (const Case& c : cases) {
    ProgramResult r = run_program(c.args, dir_);
    std::string expected = banner() + "ARGV=" + c.argv + "\nArchive=" + archive +
                           " Wild=" + c.wild + " DEST=" + c.dest + "\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected) << c.argv;
    EXPECT_EQ(r.exit_code, 1) << c.argv;
  }
}

TEST_F(ExtractDriver, EverySpecInOrderThenOk) {
  // An empty archive: each spec gets its two trace lines, and the run ends with " OK! ".
  const std::string cur = program_dir(dir_);
  ProgramResult r = run_program({"x", "arc", "one", "two\\*.TXT"}, dir_);
  const std::string archive = normalized_path(cur + "\\arc");
  EXPECT_EQ(r.out, banner() + "ARGV=one\nArchive=" + archive + " Wild=* DEST=" + cur +
                       "\\one\\\nARGV=two\\*.TXT\nArchive=" + archive + " Wild=*.txt DEST=" +
                       cur + "\\two\\\n OK! \n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 1);
}
