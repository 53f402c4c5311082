/*
 * Checks the line print_progress writes to stdout: " add.. ", the path's last 32 characters, and
 * the done and written counts, padded to 79 characters with a percentage at the end and closed by
 * '\r' or, when asked, '\n'.
 */
#include <gtest/gtest.h>

#include <string>

#include "archiver/progress.h"

namespace {

// Sets the byte totals the percentage is read from, captures what print_progress prints, then sets
// the totals back to zero so later tests see none.
std::string progress_line(const std::string& path, int64_t done, int64_t written, bool newline,
                          uint64_t bytes_done, int64_t total) {
  g_bytes_done = bytes_done;
  g_total_bytes = total;
  testing::internal::CaptureStdout();
  print_progress(path.c_str(), done, written, newline);
  std::string out = testing::internal::GetCapturedStdout();
  g_bytes_done = 0;
  g_total_bytes = 0;
  return out;
}

std::string padded(std::string text, const std::string& percent) {
  // The percentage takes the last characters of the 79, and the text before it is space-padded to
  // meet it.
  text.resize(79 - percent.size(), ' ');
  return text + percent;
}

TEST(ProgressLine, ShortPathKeepsTheWidth) {
  EXPECT_EQ(progress_line("a.tx", 5, 30, false, 0, 0),
            padded(" add.. a.tx 5 to 30", " [100%]") + "\r");
  // 499 of 999 shows 50%, as (499 + 1) * 100 / (999 + 1); with both totals at 0 the first line
  // shows 100%.
  EXPECT_EQ(progress_line("a.tx", 5, 30, true, 499, 999),
            padded(" add.. a.tx 5 to 30", " [50%]") + "\n");
}

TEST(ProgressLine, ShowsTheLast32CharactersOfThePath) {
  std::string p32(32, 'x');
  p32[0] = 'A';
  EXPECT_EQ(progress_line(p32, 0, 0, true, 0, 0), padded(" add.. " + p32 + " 0 to 0", " [100%]") + "\n");
  std::string p33 = "B" + p32;
  EXPECT_EQ(progress_line(p33, 0, 0, true, 0, 0), padded(" add.. " + p32 + " 0 to 0", " [100%]") + "\n");
}

TEST(ProgressLine, LongNumbersAreCutBeforeThePercentage) {
  std::string path(40, 'p');
  // Text too long for its room is cut just before the percentage, so the line stays 79 characters
  // plus '\r'; 5 of 999 rounds down to 0%.
  std::string line = progress_line(path, INT64_MAX, INT64_MIN, false, 5, 999);
  ASSERT_EQ(line.size(), 80u);
  std::string text = " add.. " + path.substr(8) + " 9223372036854775807 to -9223372036854775808";
  EXPECT_EQ(line, text.substr(0, 79 - 5) + " [0%]" + "\r");
}

TEST(ProgressLine, PercentagesAbove100ArePrintedAsTheyAre) {
  std::string line = progress_line("f", 1, 2, true, 2999, 999);
  EXPECT_EQ(line, padded(" add.. f 1 to 2", " [300%]") + "\n");
}

}  // namespace
