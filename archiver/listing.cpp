// Listing walks the archive reading only each entry's head and skipping the rest with one
// absolute seek, so its cost grows with the number of entries, not with the stored data.
#include "archiver/listing.h"

#include <cstdio>

#include "archiver/archive_entry.h"
#include "archiver/paths.h"
#include "archiver/run_state.h"
#include "engine/stream_io.h"

bool wildcard_match_iter(const char* pattern, const char* text) {
  const char* p = pattern;
  const char* t = text;
  while (*t && *p != '*') {
    if (*p != '?' && *p != *t) return false;
    p++;
    t++;
  }
  const char* star_p = nullptr;  // pattern position just after the last '*'
  const char* retry_t = nullptr; // text position from which that '*' is tried next
  while (*t) {
    if (*p == '*') {
      p++;
      if (*p == '\0') return true;
      star_p = p;
      retry_t = t + 1;
    } else if (*p == '?' || *p == *t) {
      p++;
      t++;
    } else {
      // The literal prefix hands over only at a '*' or at the end of the text, so a
      // backtrack point exists here; the test keeps that true by construction.
      if (star_p == nullptr) return false;
      p = star_p;
      t = retry_t;
      retry_t++;
    }
  }
  while (*p == '*') p++;
  return *p == '\0';
}

void list_archive(const char* wild) {
  open_archive_for_walk();
  while (g_entry_offset < g_archive_length) {
    if (read_entry_head() != ReadResult::OK) fail_damaged_archive();
    if (wildcard_match_iter(wild, file_name_part(g_entry_name))) {
      g_listed_count++;
      printf("%s", g_entry_name);
      if (g_solid) printf(" - solid");
      printf("\n");
    }
    advance_to_next_entry();
  }
  fclose(g_io.in_file);
  g_io.in_file = nullptr;
}
