// The entry head reader and the walk: good archives walk to their end, every kind of damage
// stops the walk after the entries before it, and nothing reads past the archive.
#include "archiver/archive_entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archiver/run_state.h"
#include "engine/stream_io.h"
#include "support/damaged_heads.h"
#include "support/entry_writer.h"
#include "support/run_program.h"
#include "support/stream_util.h"

namespace {

struct WalkResult {
  std::vector<std::string> names;  // heads read before the walk stopped
  std::vector<bool> solid;
  bool damaged = false;
};

// Walks bytes as the readers do: head, then the next entry at offset + entry_length.
WalkResult walk(const std::string& bytes) {
  FILE* f = stream_of(bytes);
  g_io.in_file = f;
  g_archive_length = bytes.size();
  g_entry_offset = 0;
  WalkResult r;
  while (g_entry_offset < g_archive_length) {
    if (read_entry_head() != ReadResult::OK) {
      r.damaged = true;
      break;
    }
    r.names.push_back(g_entry_name);
    r.solid.push_back(g_solid != 0);
    advance_to_next_entry();
  }
  fclose(f);
  g_io.in_file = nullptr;
  return r;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(ArchiveEntry, WorkedExampleDirectoryEntry) {
  std::string expected("\x1D\0\0\0\0\0\0\0\x02\x06"
                       "data\\\0"
                       "\x00\x80\xFF\xFE\x1E",
                       20);
  std::string entry = dir_entry("data\\");
  ASSERT_EQ(entry.size(), 29u);
  EXPECT_EQ(entry.substr(0, 20), expected);
  WalkResult r = walk(entry);
  EXPECT_FALSE(r.damaged);
  EXPECT_EQ(r.names, Names{"data\\"});
}

TEST(ArchiveEntry, WorkedExampleEmptyFileOfASolidRun) {
  std::string entry = empty_file_entry("docs\\a.txt", 0x07);
  ASSERT_EQ(entry.size(), 34u);
  EXPECT_EQ(entry.substr(0, 10), std::string("\x22\0\0\0\0\0\0\0\x07\x0B", 10));
  WalkResult r = walk(entry + empty_file_entry("docs\\b.txt", 0x05) + dir_entry("docs\\", 0x01));
  EXPECT_FALSE(r.damaged);
  EXPECT_EQ(r.names, (Names{"docs\\a.txt", "docs\\b.txt", "docs\\"}));
  EXPECT_EQ(r.solid, (std::vector<bool>{true, true, true}));
}

TEST(ArchiveEntry, GoodArchivesWalkToTheirEnd) {
  EXPECT_FALSE(walk("").damaged);
  EXPECT_TRUE(walk("").names.empty());
  std::string name127(126, 'a');  // 127 bytes with the NUL: one-byte name_length
  std::string name128(127, 'b');  // 128 bytes: two-byte name_length
  std::string name259(259, 'c');  // the longest name
  WalkResult r = walk(dir_entry("\\") + empty_file_entry(name127) + empty_file_entry(name128) +
                      empty_file_entry(name259) + empty_file_entry("./report.txt"));
  EXPECT_FALSE(r.damaged);
  EXPECT_EQ(r.names, (Names{"\\", name127, name128, name259, "./report.txt"}));
  EXPECT_EQ(r.solid, (std::vector<bool>{false, false, false, false, false}));
}

TEST(ArchiveEntry, EntryLengthExactlyCoveringTheHeadIsAccepted) {
  // 8 + 1 + 1 + 2: the head alone; a listing needs nothing more.
  std::string entry = entry_head(12, 0x02, varint_bytes(2), std::string("x\0", 2));
  WalkResult r = walk(entry + dir_entry("y\\"));
  EXPECT_FALSE(r.damaged);
  EXPECT_EQ(r.names, (Names{"x", "y\\"}));
}

TEST(ArchiveEntry, NameLengthKeepsItsLow16Bits) {
  // 0x10004 decodes to a name length of 4 once narrowed.
  std::string name("abc\0", 4);
  std::string head = entry_head(0, 0x02, varint_bytes(0x10004), name);
  std::string entry = with_entry_length(head, head.size());
  WalkResult r = walk(entry);
  EXPECT_FALSE(r.damaged);
  EXPECT_EQ(r.names, Names{"abc"});
}

TEST(ArchiveEntry, EveryDamagedHeadStopsTheWalkAfterTheEntriesBeforeIt) {
  const std::string good = dir_entry("ok\\");
  for (const DamagedHead& c : damaged_heads()) {
    WalkResult r = walk(good + c.bytes);
    EXPECT_TRUE(r.damaged) << c.label;
    EXPECT_EQ(r.names, Names{"ok\\"}) << c.label;
  }
  // An entry_length past the end of a first entry: nothing is listed.
  WalkResult r = walk(with_entry_length(good, good.size() + 1));
  EXPECT_TRUE(r.damaged);
  EXPECT_TRUE(r.names.empty());
}

TEST(ArchiveEntry, SizesAndWindowSizes) {
  for (int k = 0; k < 8; k++) EXPECT_TRUE(is_allowed_window_size(0x800000ULL << k)) << k;
  const uint64_t bad[] = {0, 0x400000, 0x4000001, 0x80000000ULL, 0x100000000ULL, 0x4000000 + 0x800000};
  for (uint64_t w : bad) EXPECT_FALSE(is_allowed_window_size(w)) << w;

  struct Case {
    std::string bytes;
    bool ok;
    uint64_t file_size;
  };
  const Case cases[] = {
      {varint_bytes(0) + varint_bytes(0x4000000), true, 0},
      {varint_bytes(0x81020407FULL) + varint_bytes(0x40000000), true, 0x81020407FULL},
      {varint_bytes(5) + varint_bytes(0x4000001), false, 0},
      {varint_bytes(5) + "\x80\xFF", false, 0},
      {"\x80\x80\x80\x80\x80", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    FILE* f = stream_of(c.bytes);
    g_io.in_file = f;
    uint64_t file_size = 0;
    uint32_t window_size = 0;
    ReadResult r = read_entry_sizes(file_size, window_size);
    EXPECT_EQ(r == ReadResult::OK, c.ok);
    if (c.ok) {
      EXPECT_EQ(file_size, c.file_size);
    }
    fclose(f);
    g_io.in_file = nullptr;
  }
}

TEST(ArchiveEntry, CountDirTimes) {
  EXPECT_EQ(count_dir_times("docs\\2014\\"), 2u);
  EXPECT_EQ(count_dir_times("docs\\"), 1u);
  EXPECT_EQ(count_dir_times("\\"), 0u);
  EXPECT_EQ(count_dir_times("\\\\a\\"), 2u);
  EXPECT_EQ(count_dir_times("a/b\\c/"), 3u);
  EXPECT_EQ(count_dir_times(""), 0u);
}

TEST(ArchiveEntry, MutatedArchivesAlwaysEndTheWalk) {
  // Every byte of a good archive, changed or cut, still gives a walk that ends: each accepted
  // head moves the offset on by at least the 11 bytes of the smallest head, and stays inside.
  const std::string good = empty_file_entry("a/b.txt", 0x07) + dir_entry("a\\", 0x01) +
                           empty_file_entry(std::string(130, 'n')) + dir_entry("\\");
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 3000; round++) {
    std::string bytes = good;
    int changes = 1 + static_cast<int>(next() % 4);
    for (int k = 0; k < changes; k++) bytes[next() % bytes.size()] = static_cast<char>(next());
    if (round % 3 == 0) bytes.resize(next() % bytes.size());
    WalkResult r = walk(bytes);
    EXPECT_LE(r.names.size() * 11, bytes.size()) << round;
  }
}
