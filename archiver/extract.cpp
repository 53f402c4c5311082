// Placeholder for extraction until it is built: it refuses to run.
#include "archiver/extract.h"

#include <cstdio>
#include <cstdlib>

void extract_archive(const char*) {
  printf("error: the x command is not available in this build\n");
  exit(1);
}
