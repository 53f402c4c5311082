// The safety rule for stored names.
#include "archiver/extract_paths.h"

#include <cstddef>

#include "archiver/paths.h"

namespace {

// A component [begin, begin + len) that steps up: "..", or ".." followed by dots and spaces.
bool is_step_up(const char* begin, size_t len) {
  if (len < 2 || begin[0] != '.' || begin[1] != '.') return false;
  for (size_t k = 2; k < len; k++) {
    if (begin[k] != '.' && begin[k] != ' ') return false;
  }
  return true;
}

bool is_current(const char* begin, size_t len) { return len == 1 && begin[0] == '.'; }

}  // namespace

bool name_leads_above(const char* name) {
  long depth = 0;
  const char* p = name;
  while (*p) {
    while (is_path_separator(*p)) p++;
    const char* begin = p;
    while (*p && !is_path_separator(*p)) p++;
    size_t len = static_cast<size_t>(p - begin);
    if (len == 0 || is_current(begin, len)) continue;
    if (is_step_up(begin, len)) {
      if (--depth < 0) return true;
    } else {
      depth++;
    }
  }
  return false;
}
