#include <gtest/gtest.h>

#include "support/run_program.h"

TEST(Usage, NoArgumentsExitsWithStatusOne) {
  ProgramResult r = run_program({});
  EXPECT_EQ(r.exit_code, 1);
}
