// The one point that every call of the platform layer which creates, writes, truncates or
// changes the time of a file or directory passes just before it does so, naming what it is
// about to write. The program's gate lets every write through; the fuzz harness puts its own
// check in front of it with -Wl,--wrap=plat_write_gate, which is why the gate has C linkage
// and an object file of its own (a call inside one object file cannot be wrapped).
// Only platform/ calls it.
#pragma once

#include <cstdio>

enum PlatWrite : int {
  PLAT_WRITE_OPEN = 0,  // a file opened to write, append or update, created when missing
  PLAT_WRITE_MAKE_DIRECTORY = 1,
  PLAT_WRITE_SET_TIMES = 2,
  PLAT_WRITE_TRUNCATE = 3,
};

// path names the file or directory; a write through an open stream passes the stream and a
// null path.
extern "C" void plat_write_gate(PlatWrite write, const char* path, FILE* stream);
