// The program's write gate: every write goes ahead, at the cost of one empty call.
#include "platform/write_gate.h"

void plat_write_gate(PlatWrite, const char*, FILE*) {}
