// The engine's allocations and its one failure: memory that cannot be had ends the process
// with "No memory ". Every allocation is zero-filled and lives until it is freed or the
// process ends.
#pragma once

#include <cstdint>

// Stores a zero-filled allocation of size bytes in *slot; "No memory " and exit 1 on failure,
// also when size does not fit this build's address space.
void alloc_or_die(void** slot, uint64_t size);
// Prints "No memory ", runs the cleanup set by set_no_memory_cleanup, ends with status 1.
[[noreturn]] void fail_no_memory();
// A caller's last word before the process ends for want of memory (the archiver cuts off an
// entry it has begun); nullptr for none.
void set_no_memory_cleanup(void (*cleanup)());

// alloc_or_die into a typed slot.
template <typename T>
void alloc_or_die(T*& slot, uint64_t size) {
  void* p = nullptr;
  alloc_or_die(&p, size);
  slot = static_cast<T*>(p);
}
