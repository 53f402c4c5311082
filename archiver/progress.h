// The progress line of a verbose add: the end of the file's path, the bytes read and the
// bytes written for its entry, and the whole run's percentage at the right end. Every line
// is exactly PROGRESS_WIDTH characters, so a line rewritten in place covers the one before.
#pragma once

#include <cstdint>

extern uint64_t g_bytes_done;  // bytes read from all files of this command so far
extern int64_t g_total_bytes;  // bytes the argument scan counted: what the command expects

constexpr int PROGRESS_WIDTH = 79;
constexpr int PROGRESS_NAME_MAX = 32;  // characters of the path shown, counted from its end

// Ends the line with a carriage return (newline false) or closes it with a newline.
void print_progress(const char* path, int64_t done, int64_t written, bool newline);
