#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archiver/add_entry.h"
#include "archiver/archive_entry.h"
#include "archiver/archive_format.h"
#include "archiver/fs_helpers.h"
#include "archiver/run_state.h"
#include "engine/alloc.h"
#include "engine/stream_io.h"
#include "support/death_test.h"
#include "support/run_program.h"

namespace {

const std::string ENTRY_REMOVED =
    "The unfinished entry was removed; the archive ends after its last complete entry.\n";

// Inside a death test: the archive at arc, which holds "complete", open for appending, and an
// entry begun behind those 8 bytes, in a run without -v.
void begin_half_written_entry(const std::string& arc) {
  g_verbose = 0;
  snprintf(g_archive_path, PATH_BUF, "%s", arc.c_str());
  open_for_append(g_archive_path);
  g_entry_offset = 8;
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

}  // namespace
