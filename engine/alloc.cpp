/*
 * Allocates zero-filled memory or ends the process: alloc_or_die calls fail_no_memory, which
 * prints, flushes, runs the registered cleanup if one is set and exits with status 1.
 */
#include "engine/alloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

void alloc_or_die(void** slot, uint64_t size) {
  if (size > SIZE_MAX) fail_no_memory();
  // A zero size still asks for one byte, so a null result can only mean failure.
  void* p = calloc(size == 0 ? 1 : static_cast<size_t>(size), 1);
  if (p == nullptr) fail_no_memory();
  *slot = p;
}

namespace {

void (*g_no_memory_cleanup)() = nullptr;

}  // namespace

void set_no_memory_cleanup(void (*cleanup)()) { g_no_memory_cleanup = cleanup; }

void fail_no_memory() {
  fputs("No memory \n", stdout);
  fflush(stdout);
  if (g_no_memory_cleanup != nullptr) g_no_memory_cleanup();
  exit(1);
}
