// The add command on files with data and its progress lines: chunks cut at the end of a small
// window, the lines of a verbose run, and a real tree copied from the system, read back by the
// listing.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/archive_model.h"
#include "support/file_tree.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

// One parsed progress line: its text without the ending, the ending itself, and the two counts,
// which stay -1 when they cannot be read.
struct ProgressLine {
  std::string text;
  char end;
  int64_t done;
  int64_t written;
};

// Splits the output at every '\r' or '\n' and keeps only the pieces that begin with " add.. ";
// their words are read in order as the marker, the name, done, "to" and written.
std::vector<ProgressLine> progress_lines(const std::string& out) {
  std::vector<ProgressLine> lines;
  size_t start = 0;
  for (size_t i = 0; i < out.size(); i++) {
    if (out[i] != '\r' && out[i] != '\n') continue;
    std::string text = out.substr(start, i - start);
    start = i + 1;
    if (text.find(" add.. ") != 0) continue;
    std::istringstream words(text);
    std::string add, name, to;
    ProgressLine line{text, out[i], -1, -1};
    words >> add >> name >> line.done >> to >> line.written;
    lines.push_back(line);
  }
  return lines;
}

// Text that compresses well but is not a single repeated byte.
std::string sample_text(size_t size) {
  std::string s;
  s.reserve(size + 64);
  // The numbered lines repeat every 1000, so the data compresses well yet changes from line to
  // line.
  for (unsigned i = 0; s.size() < size; i++) s += "line " + std::to_string(i % 1000) + " of the sample\n";
  s.resize(size);
  return s;
}

// With the entry's 8 MiB window (0x800000), the 20 MiB file gives chunk lines at 8, 16 and 20 MiB,
// each ending in '\r', and then a closing line ending in '\n'; 8 MiB of 20 MiB shows 40%.
TEST(AddData, SmallWindowCutsChunksAtItsEnd) {
  TempTree t;
  const int64_t MiB = 1 << 20;
  t.file("w/big.txt", sample_text(20 * MiB));
  ProgramResult r = t.add({"-v", "-b0", "../arc", "big.txt"});
  std::vector<ProgressLine> lines = progress_lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  const int64_t done[] = {8 * MiB, 16 * MiB, 20 * MiB, 20 * MiB};
  const char ends[] = {'\r', '\r', '\r', '\n'};
  for (size_t i = 0; i < lines.size(); i++) {
    EXPECT_EQ(lines[i].text.size(), 79u) << lines[i].text;
    EXPECT_EQ(lines[i].done, done[i]) << lines[i].text;
    EXPECT_EQ(lines[i].end, ends[i]) << lines[i].text;
  }
  // A two-digit percentage takes 6 of the 79 characters, and 100% takes 7.
  EXPECT_EQ(lines[0].text.substr(73), " [40%]");
  EXPECT_EQ(lines[3].text.substr(72), " [100%]");

  std::string bytes = read_file(t.path("arc"));
  std::vector<archive_model::Entry> entries = archive_model::parse(bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].file_size, static_cast<uint64_t>(20 * MiB));
  EXPECT_EQ(entries[0].window_size, 0x800000u);
  // The closing line counts the whole entry; the last chunk's line all but the time field.
  EXPECT_EQ(static_cast<uint64_t>(lines[3].written), entries[0].length);
  EXPECT_EQ(lines[2].written + 8, lines[3].written);
  // The repeating sample compresses to less than a tenth of its 20 MiB.
  EXPECT_LT(entries[0].length, static_cast<uint64_t>(2 * MiB));
  EXPECT_NE(r.out.find(" Compressed " + std::to_string(20 * MiB) + " bytes to " +
                       std::to_string(bytes.size()) + " bytes \n"),
            std::string::npos)
      << r.out;
}

// The lines come as a chunk line and then a closing line for a.bin, then the same for b.txt;
// a.bin's closing line repeats its chunk's 37%.
TEST(AddData, ProgressPercentageIsThatOfTheWholeRun) {
  TempTree t;
  t.file("w/d/a.bin", sample_text(3000));
  t.file("w/d/b.txt", sample_text(1000));
  t.file("w/d/s/skipped.txt", sample_text(4000));  // counted by the pre-walk, not selected
  ProgramResult r = t.add({"-v", "../arc", "d\\*"});
  std::vector<ProgressLine> lines = progress_lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  // (3000 + 1) * 100 / 8001 and (4000 + 1) * 100 / 8001.
  EXPECT_EQ(lines[0].text.substr(73), " [37%]");
  EXPECT_EQ(lines[1].text.substr(73), " [37%]");
  EXPECT_EQ(lines[3].text.substr(73), " [50%]");
  for (const ProgressLine& line : lines) EXPECT_EQ(line.text.size(), 79u);
  EXPECT_EQ(lines[1].end, '\n');
  EXPECT_EQ(lines[3].end, '\n');
}

// Each empty file gets a single line, already closed with '\n', that shows 0 bytes done and 100%.
TEST(AddData, VerboseLinesOfEmptyFilesAreClosedOnce) {
  TempTree t;
  t.file("w/d/a.c");
  t.file("w/d/b.h");
  ProgramResult r = t.add({"-b0", "-h0", "-v", "../arc", "d\\*"});
  std::vector<ProgressLine> lines = progress_lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  for (const ProgressLine& line : lines) {
    EXPECT_EQ(line.text.size(), 79u) << line.text;
    EXPECT_EQ(line.text.substr(72), " [100%]") << line.text;
    EXPECT_EQ(line.done, 0) << line.text;
    EXPECT_EQ(line.end, '\n') << line.text;
  }
  EXPECT_NE(lines[0].text.find("a.c 0 to "), std::string::npos) << lines[0].text;
}

TEST(AddData, RealTreeIsStoredWhole) {
  TempTree t;
  uint64_t total = copy_system_files(t.path("w/docs"), {}, {"/usr/share/doc/gzip", "/usr/share/doc/tar"},
                                     1 << 20);
  // A total of 0 means no documentation was copied, so there is nothing to store.
  if (total == 0) GTEST_SKIP() << "no documentation tree on this system";
  ProgramResult r = t.add({"-r", "-s", "../arc", "docs"});
  EXPECT_NE(r.out.find(" Compressed " + std::to_string(total) + " bytes to "), std::string::npos)
      << r.out;

  // Directory names are stored with a trailing '\\' and file names with '\\' separators; the docs
  // directory itself is expected as an entry too.
  std::set<std::string> want_files, want_dirs = {t.stored("w/docs", '\\') + "\\"};
  std::map<std::string, uint64_t> sizes;
  for (const auto& [rel, item] : snapshot_tree(t.path("w/docs"))) {
    std::string name = t.stored("w/docs/" + rel, '\\');
    if (item.is_dir) {
      want_dirs.insert(name + "\\");
    } else {
      want_files.insert(name);
      sizes[name] = item.bytes.size();
    }
  }
  std::set<std::string> got_files, got_dirs;
  for (const archive_model::Entry& e : parse_archive_file(t.path("arc"))) {
    // has_data tells file entries from directory entries, and each file's stored size must equal
    // its size on disk.
    if (e.has_data()) {
      got_files.insert(e.name);
      EXPECT_EQ(e.file_size, sizes[e.name]) << e.name;
    } else {
      got_dirs.insert(e.name);
    }
  }
  EXPECT_EQ(got_files, want_files);
  EXPECT_EQ(got_dirs, want_dirs);

  ProgramResult l = run_program({"l", "../arc"}, t.path("w"));
  std::set<std::string> listed;
  std::istringstream lines(l.out);
  // In the listing of this solid archive, each entry's line ends in " - solid", and its name is
  // whatever comes before that.
  const std::string solid = " - solid";
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > solid.size() && line.compare(line.size() - solid.size(), solid.size(), solid) == 0) {
      listed.insert(line.substr(0, line.size() - solid.size()));
    }
  }
  // The listing must show every file and directory entry and nothing else.
  std::set<std::string> all = want_files;
  all.insert(want_dirs.begin(), want_dirs.end());
  EXPECT_EQ(listed, all);
}

}  // namespace
