// Ending an entry that cannot be completed: the archive is cut back to the entry's start,
// whichever step failed. The archive's close is made to fail through a wrapped fclose (the
// unit tests are linked with --wrap=fclose).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "archiver/add_entry.h"
#include "archiver/archive_entry.h"
#include "archiver/archive_format.h"
#include "archiver/run_state.h"
#include "engine/alloc.h"
#include "engine/stream_io.h"
#include "support/death_test.h"
#include "support/entry_writer.h"
#include "support/run_program.h"

namespace {

const std::string ENTRY_REMOVED =
    "The unfinished entry was removed; the archive ends after its last complete entry.\n";

std::string g_failing_close;  // writable streams of this file fail to close; empty: none

bool fails_to_close(FILE* f) {
  if (g_failing_close.empty()) return false;
  const int fd = fileno(f);
  const int mode = fcntl(fd, F_GETFL);
  struct stat open_file {};
  struct stat named {};
  return mode != -1 && (mode & O_ACCMODE) != O_RDONLY && fstat(fd, &open_file) == 0 &&
         stat(g_failing_close.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
         open_file.st_ino == named.st_ino;
}

}  // namespace

// The stream is closed all the same and its bytes have reached the file: only the close's
// result says that the file may not hold them.
extern "C" int __real_fclose(FILE* f);
extern "C" int __wrap_fclose(FILE* f) {
  const bool fail = fails_to_close(f);
  const int closed = __real_fclose(f);
  if (!fail) return closed;
  errno = EIO;
  return EOF;
}

namespace {

// Inside a death test: the archive at arc, which holds "complete", open for an entry begun
// behind those 8 bytes, in a run without -v.
void begin_half_written_entry(const std::string& arc) {
  g_verbose = 0;
  snprintf(g_archive_path, PATH_BUF, "%s", arc.c_str());
  open_archive_for_entry();
  fputs("half-written entry", g_io.out_file);
}

TEST(AbortEntry, CutsTheArchiveBackToTheEntryStart) {
  std::string dir = make_temp_dir();
  std::string arc = dir + "/arc";
  write_file(arc, "complete");
  EXPECT_EXIT_PRINTING(
      {
        begin_half_written_entry(arc);
        abort_entry("Write error on archive %s", g_archive_path);
      },
      "Write error on archive " + arc + "\n" + ENTRY_REMOVED);
  EXPECT_EQ(read_file(arc), "complete");
  remove(arc.c_str());
  remove(dir.c_str());
}

// Running out of memory inside an entry ends the run as any other failure there does: the
// archive is cut back to the entry's start.
TEST(AbortEntry, NoMemoryInsideAnEntryCutsItOff) {
  std::string dir = make_temp_dir();
  std::string arc = dir + "/arc";
  write_file(arc, "complete");
  EXPECT_EXIT_PRINTING(
      {
        set_no_memory_cleanup(cut_unfinished_entry);
        begin_half_written_entry(arc);
        fail_no_memory();
      },
      "No memory \n" + ENTRY_REMOVED);
  EXPECT_EQ(read_file(arc), "complete");
  remove(arc.c_str());
  remove(dir.c_str());
}

// Inside a death test: adds the directory dir/d to arc, whose close fails, in a run
// without -v.
void add_dir_entry_whose_close_fails(const std::string& dir, const std::string& arc) {
  g_verbose = 0;
  snprintf(g_archive_path, PATH_BUF, "%s", arc.c_str());
  g_failing_close = arc;
  char path[PATH_BUF];
  char name[PATH_BUF] = "";
  char rel_dir[PATH_BUF];
  snprintf(path, PATH_BUF, "%s/d/", dir.c_str());
  snprintf(rel_dir, PATH_BUF, "%s/d/", dir.c_str() + 1);
  add_entry(path, name, rel_dir, false);
  exit(0);
}

// A close of the archive that fails after the entry's last byte reached the file, the length
// patched: the entry is cut off as on every other write error, and the run ends with status 1.
TEST(FinishEntry, FailedCloseOfTheArchiveCutsTheEntryOff) {
  std::string dir = make_temp_dir();
  std::string arc = dir + "/arc";
  ASSERT_EQ(mkdir((dir + "/d").c_str(), 0777), 0);
  const std::string before = empty_file_entry("a.txt");
  write_file(arc, before);
  EXPECT_EXIT_PRINTING(add_dir_entry_whose_close_fails(dir, arc),
                       "Write error on archive " + arc + "\n" + ENTRY_REMOVED);
  EXPECT_EQ(read_file(arc), before);
  remove(arc.c_str());
  remove((dir + "/d").c_str());
  remove(dir.c_str());
}

}  // namespace
