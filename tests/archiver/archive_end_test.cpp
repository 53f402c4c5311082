// What the add command finds at the end of an archive before it appends. An entry whose
// length field is still zero is cut off only as the tail of an interrupted add: the file ends
// inside it or right behind it (or behind nothing but zero bytes), and nothing behind its
// start could be a complete entry. Any other zero length field is damage, and the archive
// must be left as it is.
#include "archiver/archive_end.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "archiver/run_state.h"
#include "engine/stream_io.h"
#include "support/entry_writer.h"
#include "support/run_program.h"

// A read fault as a failing disk gives one: while armed, every stream's reads fail from the
// offset fail_from on (a read that spans it gets the bytes before it), and the stream's error
// indicator is set, unless the fault is one that comes up short and says nothing (as a read
// function put in front of the runtime's may). The unit tests are linked with
// -Wl,--wrap=fread,--wrap=getc,--wrap=ferror; unarmed, the wrappers pass every call on.
namespace {

struct ReadFault {
  bool armed = false;
  int64_t fail_from = 0;
  bool sets_error_indicator = true;
  std::set<FILE*> failed;  // the streams whose reads have failed since the fault was armed
};
ReadFault g_read_fault;

// How many of n bytes at the stream's position may be read; the stream fails when not all.
size_t bytes_before_fault(FILE* f, size_t n) {
  if (!g_read_fault.armed) return n;
  const int64_t pos = ftello(f);
  const int64_t left = pos < 0 ? 0 : g_read_fault.fail_from - pos;
  if (left >= static_cast<int64_t>(n)) return n;
  if (g_read_fault.sets_error_indicator) g_read_fault.failed.insert(f);
  errno = EIO;
  return left > 0 ? static_cast<size_t>(left) : 0;
}

}  // namespace

// The seeks of the platform layer, counted (the unit tests are linked with
// --wrap=_Z12plat_fseek64P8_IO_FILEli, the function's symbol).
int g_seeks = 0;
extern "C" int __real__Z12plat_fseek64P8_IO_FILEli(FILE* f, int64_t offset, int whence);
extern "C" int __wrap__Z12plat_fseek64P8_IO_FILEli(FILE* f, int64_t offset, int whence) {
  g_seeks++;
  return __real__Z12plat_fseek64P8_IO_FILEli(f, offset, whence);
}

extern "C" size_t __real_fread(void* out, size_t size, size_t count, FILE* f);
extern "C" int __real_getc(FILE* f);
extern "C" int __real_ferror(FILE* f);

extern "C" size_t __wrap_fread(void* out, size_t size, size_t count, FILE* f) {
  if (!g_read_fault.armed || size == 0) return __real_fread(out, size, count, f);
  const size_t whole = bytes_before_fault(f, size * count) / size;
  return whole == 0 ? 0 : __real_fread(out, size, whole, f);
}
extern "C" int __wrap_getc(FILE* f) {
  return bytes_before_fault(f, 1) == 1 ? __real_getc(f) : EOF;
}
extern "C" int __wrap_ferror(FILE* f) {
  return g_read_fault.failed.count(f) != 0 ? 1 : __real_ferror(f);
}

namespace {

std::string be24(uint32_t v) {
  return {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A block laid out as the writer lays one out: the first part holds tag 0, the segment length
// and the rANS state and bytes, then come the raw-bit and the range-coder part. What the parts
// hold matters to a decoder only.
std::string test_block(uint32_t segment_length) {
  const std::string p1 = std::string(1, '\0') + be24(segment_length - 1) + "stat" + "rans";
  const std::string p2 = "bits";
  const std::string p3 = std::string(1, '\0') + "range coder";
  return varint_bytes(p1.size()) + p1 + varint_bytes(p2.size()) + p2 + varint_bytes(p3.size()) + p3;
}

// A file entry of 300 bytes in two blocks.
std::string file_entry_with_blocks(const std::string& name) {
  return entry_bytes(0x06, name, 300, TEST_WINDOW_64M,
                     test_block(200) + test_block(100) + le64(TEST_TIME));
}

struct EndCase {
  std::string label;
  std::string bytes;
  ArchiveEnd end;
  uint64_t offset;
};

std::vector<EndCase> archive_end_cases() {
  const std::string a = empty_file_entry("a.txt") + dir_entry("docs\\");
  const std::string f = file_entry_with_blocks("docs\\f.bin");
  const std::string d = dir_entry("docs\\2014\\");
  const std::string begun = with_entry_length(f, 0);
  const std::string begun_dir = with_entry_length(d, 0);
  const std::string zeros(16, '\0');
  const auto n = [](size_t k) { return std::to_string(k); };
  std::vector<EndCase> cases = {
      {"empty", "", ArchiveEnd::COMPLETE, 0},
      {"complete", a + f + d, ArchiveEnd::COMPLETE, a.size() + f.size() + d.size()},
      // Complete entries behind a zero length field: never cut.
      {"zeroed length, complete entries behind", a + begun + d, ArchiveEnd::DAMAGED, a.size()},
      {"zeroed length of the first entry", begun + a, ArchiveEnd::DAMAGED, 0},
      {"zeroed length of a directory entry", a + begun_dir + f, ArchiveEnd::DAMAGED, a.size()},
      {"zeroed length, then bytes no add writes", a + begun + "xyz", ArchiveEnd::DAMAGED, a.size()},
      {"zeroed length, then zero bytes", a + begun + zeros, ArchiveEnd::DAMAGED, a.size()},
      {"zeroed length, then an interrupted entry", a + begun + begun.substr(0, 20),
       ArchiveEnd::DAMAGED, a.size()},
      {"two archives joined, the first interrupted", a + begun.substr(0, 40) + a + f,
       ArchiveEnd::DAMAGED, a.size()},
      {"an unfinished head no add writes", a + zeros.substr(0, 8) + "\x09" + "xyz",
       ArchiveEnd::DAMAGED, a.size()},
      // Zero bytes behind a complete archive hold no entry (every entry's length is non-zero):
      // they are cut like the tail of an interrupted add, which they may be (a crash can leave
      // a file's end zero-filled when its size reached the disk before its data).
      {"1 zero byte behind a complete archive", a + zeros.substr(0, 1), ArchiveEnd::UNFINISHED,
       a.size()},
      {"8 zero bytes behind a complete archive", a + zeros.substr(0, 8), ArchiveEnd::UNFINISHED,
       a.size()},
      {"9 zero bytes behind a complete archive", a + zeros.substr(0, 9), ArchiveEnd::UNFINISHED,
       a.size()},
      {"70000 zero bytes behind a complete archive", a + std::string(70000, '\0'),
       ArchiveEnd::UNFINISHED, a.size()},
      {"an interrupted entry ending in zero bytes",
       a + begun.substr(0, 30) + std::string(500, '\0'), ArchiveEnd::UNFINISHED, a.size()},
      // Damage the head check finds.
      {"length past the end", with_entry_length(a, a.size() + 1), ArchiveEnd::DAMAGED, 0},
      {"damage after a complete entry", a + with_entry_length(d, 5) + d, ArchiveEnd::DAMAGED,
       a.size()},
      {"trailing bytes", a + "xyz", ArchiveEnd::DAMAGED, a.size()},
      {"not an archive", "old", ArchiveEnd::DAMAGED, 0},
  };
  // An add interrupted anywhere, in the length field, the head, a block or the time, or just
  // before its length was written: the tail is cut off.
  for (size_t k = 1; k <= begun.size(); k++) {
    cases.push_back({"interrupted last entry, " + n(k) + " bytes of it", a + begun.substr(0, k),
                     ArchiveEnd::UNFINISHED, a.size()});
  }
  for (size_t k = 1; k <= begun_dir.size(); k++) {
    cases.push_back({"interrupted directory entry, " + n(k) + " bytes of it",
                     a + begun_dir.substr(0, k), ArchiveEnd::UNFINISHED, a.size()});
  }
  cases.push_back({"only an interrupted entry", begun.substr(0, 40), ArchiveEnd::UNFINISHED, 0});
  // A crash that zero-fills the file's end from anywhere in the last entry, also from inside a
  // field (the 4-byte window size, a block's lengths): the tail is cut off.
  for (size_t k = 8; k < begun.size(); k++) {
    cases.push_back({"interrupted entry zero-filled from byte " + n(k),
                     a + begun.substr(0, k) + std::string(begun.size() - k, '\0'),
                     ArchiveEnd::UNFINISHED, a.size()});
  }
  for (size_t k = 8; k < begun_dir.size(); k++) {
    cases.push_back({"interrupted directory entry zero-filled from byte " + n(k),
                     a + begun_dir.substr(0, k) + std::string(begun_dir.size() - k, '\0'),
                     ArchiveEnd::UNFINISHED, a.size()});
  }
  // An earlier build left an interrupted entry and later runs appended behind it: refused,
  // wherever the interrupted add stopped, also when the last of them was interrupted too.
  for (size_t k = 1; k < begun.size(); k++) {
    cases.push_back({"interrupted entry, " + n(k) + " bytes of it, then later runs",
                     a + begun.substr(0, k) + f + d, ArchiveEnd::DAMAGED, a.size()});
    cases.push_back(
        {"interrupted entry, " + n(k) + " bytes of it, then a run and an interrupted one",
         a + begun.substr(0, k) + d + begun.substr(0, 25), ArchiveEnd::DAMAGED, a.size()});
  }
  return cases;
}

// The walk reads heads (and the blocks of an unfinished entry) only, and leaves the run's
// source stream and its -s as they were.
TEST(ArchiveEnd, WhatTheAddCommandFindsBeforeAppending) {
  std::string dir = make_temp_dir();
  std::string arc = dir + "/arc";
  g_solid = 1;
  FILE* source = tmpfile();  // an add run's source stream, open while the archive is walked
  g_io.in_file = source;
  for (const EndCase& c : archive_end_cases()) {
    write_file(arc, c.bytes);
    snprintf(g_archive_path, PATH_BUF, "%s", arc.c_str());
    uint64_t offset = 99;
    EXPECT_EQ(find_archive_end(offset), c.end) << c.label;
    EXPECT_EQ(offset, c.offset) << c.label;
    EXPECT_EQ(read_file(arc), c.bytes) << c.label << ": the walk only reads";
    EXPECT_EQ(g_io.in_file, source) << c.label;
    EXPECT_EQ(g_solid, 1) << c.label << ": the run's -s is kept";
  }
  remove(arc.c_str());
  snprintf(g_archive_path, PATH_BUF, "%s", arc.c_str());
  uint64_t offset = 99;
  EXPECT_EQ(find_archive_end(offset), ArchiveEnd::COMPLETE) << "a missing archive";
  EXPECT_EQ(offset, 0u);
  // Something at the path that cannot be read is not a missing archive.
  ASSERT_EQ(mkdir(arc.c_str(), 0777), 0);
  EXPECT_EQ(find_archive_end(offset), ArchiveEnd::UNREADABLE) << "a directory";
  remove(arc.c_str());
  g_solid = 0;
  fclose(source);
  g_io.in_file = nullptr;
  remove(dir.c_str());
}

// The walk costs what listing costs: one seek per complete entry, and a few for the end.
TEST(ArchiveEnd, OneSeekPerEntry) {
  std::string dir = make_temp_dir();
  std::string arc = dir + "/arc";
  snprintf(g_archive_path, PATH_BUF, "%s", arc.c_str());
  std::string bytes;
  const int entries = 200;
  for (int k = 0; k < entries; k++) bytes += empty_file_entry("f" + std::to_string(k) + ".txt");
  const std::string begun = with_entry_length(file_entry_with_blocks("docs\\f.bin"), 0);
  for (const std::string& tail : {std::string(), begun.substr(0, 50)}) {
    write_file(arc, bytes + tail);
    uint64_t offset = 0;
    g_seeks = 0;
    EXPECT_NE(find_archive_end(offset), ArchiveEnd::DAMAGED);
    EXPECT_LE(g_seeks, entries + 20) << (tail.empty() ? "complete" : "an interrupted tail");
  }
  remove(arc.c_str());
  remove(dir.c_str());
}

// find_archive_end with every read of the archive failing from offset fail_from on, the
// stream's error indicator set or not.
ArchiveEnd find_archive_end_failing_from(int64_t fail_from, bool sets_error_indicator,
                                         uint64_t& offset) {
  g_read_fault.armed = true;
  g_read_fault.fail_from = fail_from;
  g_read_fault.sets_error_indicator = sets_error_indicator;
  const ArchiveEnd end = find_archive_end(offset);
  g_read_fault.armed = false;
  g_read_fault.failed.clear();
  return end;
}

// A read that fails is not the archive's end: the walk must not take it for one (that would
// cut an unfinished entry with complete entries behind it that the walk did not see). Wherever
// the reads fail, the walk finds what it finds without the fault, or the archive unreadable.
TEST(ArchiveEnd, ReadThatFailsIsNeverTakenForTheEnd) {
  std::string dir = make_temp_dir();
  std::string arc = dir + "/arc";
  snprintf(g_archive_path, PATH_BUF, "%s", arc.c_str());
  // An add of an earlier build interrupted inside an entry, then a later run: the complete
  // entry behind lies where the reads fail.
  const std::string a = empty_file_entry("a.txt");
  const std::string begun = with_entry_length(file_entry_with_blocks("docs\\f.bin"), 0);
  const std::string later = dir_entry("docs\\");
  for (const bool sets_error_indicator : {true, false}) {
    const std::string fault = sets_error_indicator ? "error indicator set" : "reads only short";
    write_file(arc, a + begun.substr(0, 60) + later);
    uint64_t offset = 0;
    ASSERT_EQ(find_archive_end(offset), ArchiveEnd::DAMAGED);
    const int64_t behind = static_cast<int64_t>(a.size() + 60);
    EXPECT_EQ(find_archive_end_failing_from(behind, sets_error_indicator, offset),
              ArchiveEnd::UNREADABLE)
        << fault;
    EXPECT_EQ(find_archive_end_failing_from(0, sets_error_indicator, offset),
              ArchiveEnd::UNREADABLE)
        << fault << ": the first head";

    for (const EndCase& c : archive_end_cases()) {
      write_file(arc, c.bytes);
      // Every offset of the small cases; of the one long run of zeros, a few hundred.
      const size_t step = c.bytes.size() > 1000 ? 97 : 1;
      for (size_t fail_from = 0; fail_from <= c.bytes.size(); fail_from += step) {
        const ArchiveEnd end = find_archive_end_failing_from(static_cast<int64_t>(fail_from),
                                                             sets_error_indicator, offset);
        if (end == ArchiveEnd::UNREADABLE || (end == c.end && offset == c.offset)) continue;
        ADD_FAILURE() << c.label << ", reads failing from " << fail_from << " (" << fault
                      << "): end " << static_cast<int>(end) << " at " << offset << ", not "
                      << static_cast<int>(c.end) << " at " << c.offset;
        break;  // the first fault of a case says enough
      }
    }
  }
  remove(arc.c_str());
  remove(dir.c_str());
}

}  // namespace
