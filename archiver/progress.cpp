// Formats the progress line from the file's figures and the run's totals (g_bytes_done of
// the adding side, g_total_bytes of the argument scan), which are kept here.
#include "archiver/progress.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

uint64_t g_bytes_done = 0;
int64_t g_total_bytes = 0;

void print_progress(const char* path, int64_t done, int64_t written, bool newline) {
  size_t path_len = strlen(path);
  const char* shown = path_len > PROGRESS_NAME_MAX ? path + path_len - PROGRESS_NAME_MAX : path;

  int64_t percent = (static_cast<int64_t>(g_bytes_done) + 1) * 100 / (g_total_bytes + 1);
  char percent_text[24];
  int n = snprintf(percent_text, sizeof percent_text, " [%d%%]", static_cast<int>(percent));

  // A 32-character name and two 20-character numbers make at most 135 characters.
  char text[144];
  snprintf(text, sizeof text, " add.. %s %" PRId64 " to %" PRId64 "%51s", shown, done, written,
           "");

  char line[PROGRESS_WIDTH + 1];
  int room = PROGRESS_WIDTH - n;
  int text_len = static_cast<int>(strlen(text));
  if (text_len > room) text_len = room;
  memset(line, ' ', PROGRESS_WIDTH);
  memcpy(line, text, static_cast<size_t>(text_len));
  memcpy(line + room, percent_text, static_cast<size_t>(n));
  line[PROGRESS_WIDTH] = '\0';
  printf(newline ? "%s\n" : "%s\r", line);
}
