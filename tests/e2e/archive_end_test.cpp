// What `a` does with the end of an existing archive before it appends: the tail of an
// interrupted add is cut off, and an archive with complete entries behind a zero length field
// is refused, byte for byte as it was. The archives are made by the program itself and then
// joined, cut or zeroed as an interrupted run, an earlier build or a damaged disk leaves them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_model.h"
#include "support/run_program.h"
#include "support/sample_data.h"
#include "support/temp_tree.h"

namespace {

// The archive with the length field of its entry at offset zeroed.
std::string zero_length_at(std::string archive, size_t offset) {
  archive.replace(offset, 8, std::string(8, '\0'));
  return archive;
}

struct EndCase {
  const char* label;
  std::string bytes;
  size_t offset;  // of the unfinished entry
  bool cut;       // cut off and appended behind; otherwise refused
};

TEST(ArchiveEnd, InterruptedTailIsCutAndAnythingElseRefused) {
  TempTree t;
  t.file("w/d/f1.txt", "first\n");
  t.file("w/d/f2.txt", "second\n");
  t.file("w/d/f3.txt", "third\n");
  t.file("w/d/new.txt", "new\n");
  t.file("w/d/big.txt", samples::mixed(300000, 7));
  t.add({"-b0", "-h0", "../one", "d\\f1.txt"});
  const std::string one = read_file(t.path("one"));
  t.add({"-b0", "-h0", "../three", "d\\f1.txt"});
  t.add({"-b0", "-h0", "../three", "d\\f2.txt"});
  t.add({"-b0", "-h0", "../three", "d\\f3.txt"});
  const std::string three = read_file(t.path("three"));
  t.add({"-b0", "-h0", "../later", "d\\f2.txt", "d\\f3.txt"});
  const std::string later = read_file(t.path("later"));
  t.add({"-b0", "-h0", "../big", "d\\big.txt"});
  const std::string big = read_file(t.path("big"));
  const std::vector<archive_model::Entry> big_entries = archive_model::parse(big);
  ASSERT_GT(big_entries.size(), 1u);
  const size_t big_entry = big_entries[0].length;
  ASSERT_LT(big_entries[0].body_offset, big_entry / 2);
  // The big file's entry as a run killed in its blocks leaves it, and as one killed just
  // before it wrote its length.
  const std::string interrupted = zero_length_at(big, 0).substr(0, big_entry / 2);
  const std::string unpatched = zero_length_at(big, 0).substr(0, big_entry);

  const std::vector<EndCase> cases = {
      {"a zeroed length with complete entries behind", zero_length_at(three, one.size()),
       one.size(), false},
      {"an interrupted entry followed by later runs", one + interrupted + later, one.size(), false},
      {"a zeroed length before an interrupted entry", one + unpatched + interrupted, one.size(),
       false},
      {"an interrupted last entry", one + interrupted, one.size(), true},
      {"a last entry killed before its length was written", one + unpatched, one.size(), true},
      {"zero bytes behind a complete archive", one + std::string(4096, '\0'), one.size(), true},
  };
  for (const EndCase& c : cases) {
    write_file(t.path("arc"), c.bytes);
    ProgramResult r = run_program({"a", "-b0", "-h0", "../arc", "d\\new.txt"}, t.path("w"));
    const std::string after = read_file(t.path("arc"));
    if (!c.cut) {
      EXPECT_EQ(r.exit_code, 1) << c.label;
      EXPECT_NE(r.out.find("arc is damaged at offset " + std::to_string(c.offset) +
                           "; nothing was added.\n"),
                std::string::npos)
          << c.label << ": " << r.out;
      EXPECT_EQ(r.out.find(" Compressed "), std::string::npos) << c.label;
      EXPECT_TRUE(after == c.bytes) << c.label << ": the archive is left as it was";
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << c.label;
    EXPECT_NE(r.out.find("The unfinished entry at offset " + std::to_string(c.offset) + " of "),
              std::string::npos)
        << c.label << ": " << r.out;
    EXPECT_NE(r.out.find("arc is removed before adding.\n"), std::string::npos) << r.out;
    EXPECT_EQ(after.substr(0, c.offset), c.bytes.substr(0, c.offset)) << c.label;
    std::vector<archive_model::Entry> entries = archive_model::parse(after);
    ASSERT_EQ(entries.size(), archive_model::parse(one).size() + 2) << c.label;
    EXPECT_EQ(entries[entries.size() - 2].name, t.stored("w/d/new.txt", '/')) << c.label;
  }
}

}  // namespace
