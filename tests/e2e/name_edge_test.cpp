// Names at the edges of what the add command takes: file names holding the wildcard
// characters '?' and '*', a directory named like a drive ("d:"), and full paths of exactly the
// length limit reached through a wildcard. Each must go in and come out as itself. Windows
// names cannot hold '?', '*' or a ':' after the drive, so those cases run on the Linux builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_model.h"
#include "support/file_tree.h"
#include "support/roundtrip.h"
#include "support/sample_data.h"
#include "support/temp_tree.h"

namespace {

class NameEdgeTest : public RoundTripTest {
 protected:
  // Adds src/* to arc.kru, extracts it into out and compares the top level of src.
  void round_trip_top_level() {
    TreeSnapshot before = files_only(top_level(snapshot_tree(path("src"))));
    add({"-b0", "-h0", "arc.kru", "src/*"});
    extract({"arc.kru", "out"});
    TreeSnapshot after = files_only(top_level(snapshot_tree(landed("out", "src"))));
    EXPECT_TRUE(same_tree(before, after, false));
  }
};

// A name holding '?' or '*' beside a name that the same text matches as a pattern: each file
// keeps its own size and bytes, whichever of the two is the larger.
TEST_F(NameEdgeTest, WildcardCharactersInANameAreThemselves) {
  if (testing_windows_build()) GTEST_SKIP() << "Windows names cannot hold '?' or '*'";
  struct Case {
    std::string literal;
    std::string lookalike;
    size_t literal_size;
    size_t lookalike_size;
  };
  const std::vector<Case> cases = {
      {"a?b", "axb", 5000, 10},
      {"a?b", "axb", 10, 5000},
      {"c*d", "cod", 3000, 7},
      {"e*f", "eef", 7, 3000},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal + " " + std::to_string(c.literal_size));
    remove_tree(path("src"));
    remove_tree(path("out"));
    remove_tree(path("arc.kru"));
    put_file(path("src"), c.literal, samples::text(c.literal_size, k), test_time(k));
    put_file(path("src"), c.lookalike, samples::random(c.lookalike_size, k + 1), test_time(k + 1));
    k += 2;
    round_trip_top_level();
  }
}

// A directory named "d:" on Linux is no drive: its files extract below it.
TEST_F(NameEdgeTest, ComponentEndingInAColonExtracts) {
  if (testing_windows_build()) GTEST_SKIP() << "Windows names cannot hold ':'";
  put_file(path("src/d:"), "e/f.txt", samples::text(700, 1), test_time(1));
  put_file(path("src/d:"), "g:/h.txt", "h", test_time(2));
  TreeSnapshot before = files_only(snapshot_tree(path("src")));
  add({"-r", "-b0", "-h0", "arc.kru", "src"});
  extract({"arc.kru", "out"});
  EXPECT_TRUE(same_tree(before, files_only(snapshot_tree(landed("out", "src"))), false));
}

// The longest full path the program takes, 259 characters, selected through src/* as well as
// named directly; one character more is refused either way.
TEST_F(NameEdgeTest, FullPathOfTheLimitThroughAWildcard) {
  // The full path as the program sees it: a Windows build sees the tree as Z:\tmp\...
  const size_t prefix = path("src/").size() + (testing_windows_build() ? 2 : 0);
  ASSERT_LT(prefix, 200u);
  const std::string name(259 - prefix, 'n');
  put_file(path("src"), name, "limit", test_time(1));
  // Stored without its root; it would not fit below any destination, so only its entry is read.
  const std::string stored = path("src/").substr(1) + name;
  for (const std::string& spec : {std::string("src/*"), "src/" + name}) {
    remove_tree(path("arc.kru"));
    add({"-b0", "-h0", "arc.kru", spec});
    std::vector<archive_model::Entry> entries = parse_archive_file(path("arc.kru"));
    ASSERT_EQ(entries.size(), 2u) << spec;  // the file and its directory
    EXPECT_EQ(entries[0].name, stored) << spec;
  }

  remove_tree(path("src"));
  put_file(path("src"), name + "n", "over", test_time(2));
  for (const std::string& spec : {std::string("src/*"), "src/" + name + "n"}) {
    ProgramResult r = kru({"a", "arc3.kru", spec});
    EXPECT_EQ(r.exit_code, 1) << spec;
    EXPECT_NE(r.out.find("Path too long (more than 259 characters): "), std::string::npos)
        << r.out;
  }
  EXPECT_FALSE(path_exists(path("arc3.kru")));
}

}  // namespace
