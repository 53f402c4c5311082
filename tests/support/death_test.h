// Death tests of the program's fatal ends. The program prints its messages on standard output,
// and a death test reads only its child's standard error: EXPECT_EXIT_PRINTING runs the
// statement in a child whose standard output goes to standard error, and expects exit status 1
// with exactly the given text as the child's whole output (plain text, no pattern).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// Inside a death test's child: standard output goes to standard error from here on. What the
// stream still buffers from before the fork goes out first, where it belonged.
inline void send_stdout_to_stderr() {
  fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

// Matches an output equal to text.
inline testing::Matcher<const std::string&> printed_exactly(const std::string& text) {
  return testing::Matcher<const std::string&>(text);
}

#define EXPECT_EXIT_PRINTING(statement, text) \
  EXPECT_EXIT(                                \
      {                                       \
        send_stdout_to_stderr();              \
        statement;                            \
      },                                      \
      testing::ExitedWithCode(1), printed_exactly(text))
