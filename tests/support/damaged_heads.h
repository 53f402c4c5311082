// Entry heads damaged in each way the head check of every reader must catch, each to be put
// behind good entries. Whatever reads them (the walk in-process, `l` and `x` as processes)
// stops at the damage with the entries before it; each test keeps its own checks of that.
#pragma once

#include <string>
#include <vector>

struct DamagedHead {
  const char* label;  // names the damage; a test name too, so letters, digits and '_' only
  std::string bytes;  // the damaged entry (or what the archive holds of it)
};

const std::vector<DamagedHead>& damaged_heads();
