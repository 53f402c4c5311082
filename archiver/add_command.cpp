// Placeholder for the `a` command until it is built: it refuses to run.
#include "archiver/add_command.h"

#include <cstdio>

int run_add(int, char**) {
  printf("error: the a command is not available in this build\n");
  return 1;
}
