// The `x` command at its edges: selection by the lower-cased file-name part, directory
// entries, solid runs decoded without writing, existing output files, the -v lines, stored
// names that would lead above the destination or past the path limit, and damaged archives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/archive_model.h"
#include "support/entry_writer.h"
#include "support/file_tree.h"
#include "support/roundtrip.h"
#include "support/run_program.h"
#include "support/sample_data.h"
#include "support/temp_tree.h"

namespace am = archive_model;

namespace {

const char* const REFUSED_OUTSIDE = "Not extracted (outside the destination): ";
const char* const REFUSED_TOO_LONG = "Not extracted (path too long): ";

class ExtractTest : public RoundTripTest {
 protected:
  // Files in three directories; sound_then_text.wav is audio for exactly two analysis slices
  // (512 KiB) and text after them, so it is stored as more than one block.
  void build_tree() {
    int k = 0;
    put_file(path("src"), "readme.txt", samples::text(20000, 1), test_time(k++));
    put_file(path("src"), "empty.txt", "", test_time(k++));
    put_file(path("src"), "photos/Sunset.BMP", samples::bmp(100, 80, 2), test_time(k++));
    put_file(path("src"), "photos/2014/beach.bmp", samples::bmp(64, 48, 3), test_time(k++));
    put_file(path("src"), "docs/notes.txt", samples::text(15000, 4), test_time(k++));
    put_file(path("src"), "docs/prices.tbl", samples::table(3000, 5), test_time(k++));
    put_file(path("src"), "sound_then_text.wav",
             samples::wav(131061, 6) + samples::text(100000, 7), test_time(k++));
    stamp_directories(path("src"), 50);
  }

  // The program run in the working directory by a shell that first runs the command setup.
  ProgramResult run_in_shell(const std::string& setup, const std::vector<std::string>& args) {
    std::string cmd = program_shell_command(args, work_, setup) + " >" +
                      shell_quote(path("stdout")) + " 2>" + shell_quote(path("stderr"));
    ProgramResult r;
    int status = system(cmd.c_str());
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(path("stdout"));
    r.err = read_file(path("stderr"));
    return r;
  }

  std::string archive() { return read_file(path("arc.kru")); }
  void save(const std::string& bytes) { write_file(path("arc.kru"), bytes); }

  // Index of the file entry whose stored name ends with suffix.
  static size_t entry_named(const std::vector<am::Entry>& entries, const std::string& suffix) {
    for (size_t k = 0; k < entries.size(); k++) {
      const std::string& n = entries[k].name;
      if (n.size() >= suffix.size() &&
          n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return k;
      }
    }
    ADD_FAILURE() << "no entry named *" << suffix;
    return 0;
  }

  // The source tree as `x` must rebuild it when only the given files are written.
  TreeSnapshot source_files(const std::vector<std::string>& rels) {
    TreeSnapshot all = snapshot_tree(path("src")), out;
    for (const std::string& r : rels) out[r] = all.at(r);
    return out;
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

size_t count_lines_with(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (const std::string& l : lines_of(text)) n += l.find(part) != std::string::npos;
  return n;
}

// --- Selection ------------------------------------------------------------------------------

TEST_F(ExtractTest, WildcardMatchesTheLowerCasedNamePart) {
  build_tree();
  add({"-r", "arc.kru", "src"});
  for (const char* spec : {"out1/*.bmp", "out2/*.BMP", "out3/*.Bmp"}) {
    std::string out = std::string(spec).substr(0, 4);
    extract({"arc.kru", spec});
    TreeSnapshot got = files_only(snapshot_tree(landed(out, "src")));
    EXPECT_TRUE(same_tree(source_files({"photos/Sunset.BMP", "photos/2014/beach.bmp"}), got, false))
        << spec;
  }
}

TEST_F(ExtractTest, DirectoryTimesOnlyWithAllStarWildcards) {
  build_tree();
  add({"-r", "arc.kru", "src"});
  const int64_t photos_time = get_mtime(path("src/photos"));

  extract({"arc.kru", "stars/**"});
  EXPECT_TRUE(same_tree(snapshot_tree(path("src")), snapshot_tree(landed("stars", "src")), true));

  // "*.*" needs a dot: it selects the files with one, and no directory entry.
  extract({"arc.kru", "dots/*.*"});
  TreeSnapshot got = snapshot_tree(landed("dots", "src"));
  EXPECT_TRUE(same_tree(files_only(snapshot_tree(path("src"))), files_only(got), false));
  EXPECT_NE(get_mtime(landed("dots", "src/photos")), photos_time);
}

TEST_F(ExtractTest, SolidRunWithNoMatchDecodesAllAndWritesNothing) {
  build_tree();
  add({"-r", "-s", "arc.kru", "src"});
  extract({"arc.kru", "out/*.none"});
  TreeSnapshot got = snapshot_tree(landed("out", "src"));
  for (const auto& [rel, item] : got) EXPECT_TRUE(item.is_dir) << rel;
  for (const auto& [rel, item] : snapshot_tree(path("src"))) {
    if (item.is_dir) {
      EXPECT_TRUE(got.count(rel)) << "directory not created: " << rel;
    }
  }
}

TEST_F(ExtractTest, NonSolidEntriesThatDoNotMatchAreNeverRead) {
  build_tree();
  add({"-r", "arc.kru", "src"});
  // Damage every block of the .bmp files: with *.txt they are passed over after their head.
  std::string bytes = archive();
  for (const am::Entry& e : am::parse(bytes)) {
    std::string lower = e.name;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (!e.has_data() || lower.find(".bmp") == std::string::npos) continue;
    for (const am::Block& b : am::blocks(bytes, e)) bytes[b.part1_offset] = 7;
  }
  save(bytes);
  extract({"arc.kru", "out/*.txt"});
  EXPECT_TRUE(same_tree(source_files({"readme.txt", "empty.txt", "docs/notes.txt"}),
                        files_only(snapshot_tree(landed("out", "src"))), false));
  EXPECT_FALSE(path_exists(landed("out", "src/photos")));
}

// --- Output files ---------------------------------------------------------------------------

TEST_F(ExtractTest, LongerExistingFileIsCutToTheStoredLength) {
  build_tree();
  add({"-r", "arc.kru", "src"});
  put_file(landed("out", "src"), "readme.txt", samples::random(100000, 9), test_time(99));
  extract({"arc.kru", "out/readme.txt"});
  EXPECT_TRUE(same_tree(source_files({"readme.txt"}),
                        files_only(snapshot_tree(landed("out", "src"))),
                        false));
}

TEST_F(ExtractTest, VerboseLinesNameEachWrittenFile) {
  build_tree();
  add({"-r", "arc.kru", "src"});
  ProgramResult quiet = extract({"arc.kru", "q/*.txt"});
  EXPECT_EQ(count_lines_with(quiet.out, "readme.txt"), 0u) << quiet.out;

  ProgramResult r = extract({"-v", "arc.kru", "out/*.txt"});
  // " <output path> ": the destination, then the stored name, with '\' separators only.
  std::string tail = landed("out", "src").substr(work_.size());
  for (char& c : tail) c = c == '/' ? '\\' : c;
  size_t written = 0;
  for (const std::string& l : lines_of(r.out)) {
    if (l.find("\\src\\") == std::string::npos || l.rfind("Archive=", 0) == 0) continue;
    written++;
    EXPECT_EQ(l.front(), ' ') << l;
    EXPECT_EQ(l.back(), ' ') << l;
    EXPECT_EQ(l.find('/'), std::string::npos) << l;
    EXPECT_NE(l.find(tail + "\\"), std::string::npos) << l;
  }
  EXPECT_EQ(written, 3u) << r.out;
  EXPECT_EQ(count_lines_with(r.out, tail + "\\docs\\notes.txt "), 1u) << r.out;
}

TEST_F(ExtractTest, EmptyArchiveExtractsNothing) {
  write_file(path("arc.kru"), "");
  extract({"arc.kru", "out"});
  EXPECT_FALSE(path_exists(path("out/tmp")));
}

TEST_F(ExtractTest, OutputThatCannotBeCreatedEndsTheRun) {
  build_tree();
  add({"-r", "arc.kru", "src"});
  put_file(landed("out", "src"), "docs", "a file where a directory should be", test_time(1));
  ProgramResult r = kru({"x", "arc.kru", "out/notes.txt"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Source file "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("notes.txt error!"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" OK! "), std::string::npos) << r.out;
}

// The system refuses the output's bytes: a file size limit (with its signal ignored) that each
// file passes, the small one in its one write and the larger one in one of its blocks. The run
// ends at that file as at any failed write, never with " OK! " for a file left short.
TEST_F(ExtractTest, WriteTheSystemRefusesEndsTheRun) {
  if (testing_windows_build()) GTEST_SKIP() << "wine's own files do not fit a size limit";
  build_tree();
  put_file(path("src"), "small.txt", samples::text(3000, 8), test_time(9));
  add({"-r", "arc.kru", "src"});
  for (const char* name : {"small.txt", "sound_then_text.wav"}) {
    SCOPED_TRACE(name);
    // 1 block of the limit is 512 bytes in one shell, 1024 in another: both below the files.
    ProgramResult r = run_in_shell("trap '' XFSZ && ulimit -f 1",
                                   {"x", "arc.kru", std::string("out/") + name});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(std::string(name) + " error!"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" OK! "), std::string::npos) << r.out;
  }
}

// A pipe where the file should be cannot seek: the run ends there as it does for any output
// that cannot be written from its start, and writes nothing into the pipe.
TEST_F(ExtractTest, OutputThatCannotSeekEndsTheRun) {
  if (testing_windows_build()) GTEST_SKIP() << "a POSIX pipe is no Windows file";
  build_tree();
  add({"-r", "arc.kru", "src"});
  const std::string fifo = landed("out", "src") + "/docs/notes.txt";
  make_dirs(landed("out", "src") + "/docs");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The pipe needs a reader for the program's open to return; it counts what comes through.
  ProgramResult r = run_in_shell(
      "(timeout 20 cat " + shell_quote(fifo) + " | wc -c >" + shell_quote(path("piped")) + " &)",
      {"x", "arc.kru", "out/notes.txt"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("notes.txt error!"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" OK! "), std::string::npos) << r.out;
  for (int k = 0; k < 200 && read_file(path("piped")).empty(); k++) usleep(50000);
  EXPECT_EQ(read_file(path("piped")), "0\n");
}

// --- Stored names ---------------------------------------------------------------------------

// Stored names, some crafted to climb out of the destination box/out: none of them may create
// or change anything outside it.
TEST_F(ExtractTest, NoStoredNameReachesOutsideTheDestination) {
  build_tree();
  add({"-r", "arc.kru", "src"});
  const std::string base = work_.substr(work_.rfind('/') + 1);
  const std::vector<std::string> crafted = {
      "a\\..\\..\\x1.txt",      "..\\x2.txt",        "../../x3.txt",
      "\\..\\x4.txt",           "x\\y\\..\\..\\..\\x5.txt", ".\\..\\x6.txt",
      "a/./../../x7.txt",       "...\\x8.txt",       ".. \\x9.txt",
      "C:\\..\\..\\x10.txt",    "..\\..\\..\\" + base + "-escape.txt",
      "a\\..\\b\\kept.txt",     "\\top.txt",         "\\\\twice\\lead.txt",
      // Last: where "C:" means a drive its directory part climbs out and the entry is
      // refused; elsewhere its directory cannot be made and the run ends there.
      "C:\\..\\newdir\\x11.txt"};
  std::string bytes = archive();
  std::vector<am::Entry> entries = am::parse(bytes);
  // Every crafted name replaces the name of a copy of one small file entry; directory entries
  // climbing out are added too.
  size_t donor = entry_named(entries, "notes.txt");
  std::string crafted_archive = bytes;
  for (const char* dir : {"..\\", "a\\..\\..\\", "up\\..\\..\\deep\\"}) {
    size_t dir_donor = 0;
    while (entries[dir_donor].has_data()) dir_donor++;
    crafted_archive += am::renamed(bytes, entries[dir_donor], dir, test_time(7));
  }
  for (const std::string& n : crafted) crafted_archive += am::renamed(bytes, entries[donor], n);
  save(crafted_archive);
  make_dirs(path("box/out"));
  TreeSnapshot before = snapshot_tree(work_);
  before.erase("box/out");
  const int64_t box_time = get_mtime(path("box"));

  ProgramResult r = kru({"x", "arc.kru", "box/out"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "") << r.out;
  EXPECT_EQ(count_lines_with(r.out, REFUSED_OUTSIDE + std::string("up\\..\\..\\deep\\")), 1u)
      << r.out;

  TreeSnapshot after = snapshot_tree(work_);
  for (auto it = after.begin(); it != after.end();) {
    it = it->first.rfind("box/out", 0) == 0 ? after.erase(it) : std::next(it);
  }
  EXPECT_TRUE(same_tree(before, after, true));
  EXPECT_EQ(get_mtime(path("box")), box_time);
  EXPECT_FALSE(path_exists(work_ + "/../" + base + "-escape.txt"));

  // The harmless ones land below the destination; each refused entry is named once.
  const std::string notes = read_file(path("src/docs/notes.txt"));
  EXPECT_TRUE(read_file(path("box/out/b/kept.txt")) == notes);
  EXPECT_TRUE(read_file(path("box/out/top.txt")) == notes);
  EXPECT_TRUE(read_file(path("box/out/twice/lead.txt")) == notes);
  for (const std::string& n : crafted) {
    bool refused = n.find("kept") == std::string::npos && n.find("top") == std::string::npos &&
                   n.find("lead") == std::string::npos && n.find("newdir") == std::string::npos;
    if (refused) {
      EXPECT_EQ(count_lines_with(r.out, REFUSED_OUTSIDE + n), 1u) << n << "\n" << r.out;
    }
  }
}

// Refused entries of a solid run are still decoded, so the later entries come out right.
TEST_F(ExtractTest, RefusedEntriesKeepTheSolidRunInStep) {
  build_tree();
  add({"-r", "-s", "arc.kru", "src"});
  std::string bytes = archive();
  std::vector<am::Entry> entries = am::parse(bytes);
  // Two file entries of the run: the first (it carries the reset) climbs out, one in the middle
  // is too long to join below the destination (its own 250 characters are within the limit of
  // a stored name).
  size_t up = entry_named(entries, "Sunset.BMP");
  size_t too_long = entry_named(entries, "prices.tbl");
  ASSERT_GT(too_long, 0u);
  std::string long_name;
  while (long_name.size() < 240) long_name += "longdir123\\";
  long_name += "prices.tbl";
  ASSERT_LE(long_name.size(), 259u);
  std::string crafted = bytes;
  crafted = am::replace_entry(crafted, entries, too_long,
                              am::renamed(bytes, entries[too_long], long_name));
  entries = am::parse(crafted);
  crafted = am::replace_entry(crafted, entries, up,
                              am::renamed(crafted, entries[up], "..\\..\\Sunset.BMP"));
  save(crafted);

  ProgramResult r = extract({"arc.kru", "out"});
  EXPECT_EQ(count_lines_with(r.out, REFUSED_OUTSIDE + std::string("..\\..\\Sunset.BMP")), 1u)
      << r.out;
  EXPECT_EQ(count_lines_with(r.out, REFUSED_TOO_LONG + long_name), 1u) << r.out;
  EXPECT_FALSE(path_exists(path("out/longdir123")));
  EXPECT_FALSE(path_exists(path("Sunset.BMP")));

  TreeSnapshot expected = files_only(snapshot_tree(path("src")));
  expected.erase("photos/Sunset.BMP");
  expected.erase("docs/prices.tbl");
  EXPECT_TRUE(same_tree(expected, files_only(snapshot_tree(landed("out", "src"))), false));
}

// --- Damage ---------------------------------------------------------------------------------

struct DamageCase {
  const char* label;
  // Damages the archive; returns the stored-name suffix of the entry it damaged.
  std::string (*damage)(std::string& bytes);
};

// The last file entry of the archive, and its blocks.
const am::Entry& last_file_entry(const std::vector<am::Entry>& entries) {
  size_t k = entries.size() - 1;
  while (!entries[k].has_data()) k--;
  return entries[k];
}

std::string begun_entry_at_end(std::string& bytes) {
  std::vector<am::Entry> entries = am::parse(bytes);
  const am::Entry& e = last_file_entry(entries);
  std::string begun = bytes.substr(e.offset, e.length / 2);
  for (int k = 0; k < 8; k++) begun[k] = 0;
  bytes += begun;
  return "";
}

std::string cut_inside_last_entry(std::string& bytes) {
  const am::Entry e = last_file_entry(am::parse(bytes));
  bytes.resize(e.offset + e.length - 9);
  return e.name;
}

std::string cut_blocks_short(std::string& bytes) {
  std::vector<am::Entry> entries = am::parse(bytes);
  const am::Entry& e = last_file_entry(entries);
  std::vector<am::Block> blocks = am::blocks(bytes, e);
  // The entry keeps a consistent length but ends, with the archive, in the middle of its last
  // block.
  const am::Block& b = blocks.back();
  std::string body = bytes.substr(e.body_offset, b.offset + b.size / 2 - e.body_offset);
  bytes = bytes.substr(0, e.offset) +
          entry_bytes(e.flags, e.name, e.file_size, e.window_size, body);
  return e.name;
}

std::string tag_seven(std::string& bytes) {
  const am::Entry e = last_file_entry(am::parse(bytes));
  std::vector<am::Block> blocks = am::blocks(bytes, e);
  bytes[blocks.back().part1_offset] = 7;
  return e.name;
}

class DamageTest : public ExtractTest, public ::testing::WithParamInterface<DamageCase> {};

// Damage ends the run with "size error\n" and exit status 1; the entries before the damaged
// one are complete, and the damaged file holds the blocks before the damaged one.
TEST_P(DamageTest, EndsWithSizeErrorAfterTheEarlierEntries) {
  build_tree();
  // The damaged entry is the file with several blocks, added last on its own.
  const std::string wav = read_file(path("src/sound_then_text.wav"));
  const int64_t wav_time = get_mtime(path("src/sound_then_text.wav"));
  remove_tree(path("src/sound_then_text.wav"));
  put_file(path("late"), "sound_then_text.wav", wav, wav_time);
  add({"-r", "-s", "arc.kru", "src"});
  add({"arc.kru", "late/sound_then_text.wav"});

  std::string bytes = archive();
  std::vector<am::Entry> entries = am::parse(bytes);
  std::vector<am::Block> blocks = am::blocks(bytes, last_file_entry(entries));
  ASSERT_GE(blocks.size(), 2u) << "the sample should be stored as several blocks";
  size_t written_before_last = 0;
  for (size_t k = 0; k + 1 < blocks.size(); k++) written_before_last += blocks[k].segment_length;

  std::string damaged_name = GetParam().damage(bytes);
  save(bytes);
  ProgramResult r = kru({"x", "arc.kru", "out"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "size error\n");
  EXPECT_EQ(r.out.find(" OK! "), std::string::npos) << r.out;
  EXPECT_TRUE(same_tree(snapshot_tree(path("src")), snapshot_tree(landed("out", "src")), true));

  std::string partial = landed("out", "late") + "/sound_then_text.wav";
  std::string label = GetParam().label;
  if (label == "cut_blocks_short" || label == "tag_seven") {
    EXPECT_TRUE(read_file(partial) == wav.substr(0, written_before_last))
        << read_file(partial).size() << " bytes written, expected " << written_before_last;
  } else if (label == "begun_entry_at_end") {
    EXPECT_TRUE(read_file(partial) == wav);
  } else {
    EXPECT_FALSE(path_exists(partial));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamageTest,
                         ::testing::Values(DamageCase{"begun_entry_at_end", begun_entry_at_end},
                                           DamageCase{"cut_inside_last_entry",
                                                      cut_inside_last_entry},
                                           DamageCase{"cut_blocks_short", cut_blocks_short},
                                           DamageCase{"tag_seven", tag_seven}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
