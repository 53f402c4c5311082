#include "engine/alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(AllocOrDie, SmallAllocationIsZeroFilled) {
  void* p = nullptr;
  alloc_or_die(&p, 4096);
  ASSERT_NE(p, nullptr);
  const uint8_t* bytes = static_cast<uint8_t*>(p);
  for (size_t i = 0; i < 4096; i++) ASSERT_EQ(bytes[i], 0) << i;
  free(p);
}

TEST(AllocOrDie, TypedSlotGetsTheAllocation) {
  uint32_t* table = nullptr;
  alloc_or_die(table, 64 * sizeof(uint32_t));
  ASSERT_NE(table, nullptr);
  for (size_t i = 0; i < 64; i++) ASSERT_EQ(table[i], 0u) << i;
  free(table);
}

struct ChildResult {
  int exit_code = -1;
  std::string out;
};

// Runs fn in a forked child with its standard output on a pipe, and returns the child's exit
// status and everything it printed.
template <typename Fn>
ChildResult run_in_child(Fn fn) {
  int fds[2];
  ChildResult r;
  if (pipe(fds) != 0) return r;
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    fn();
    _exit(2);
  }
  close(fds[1]);
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

void expect_no_memory(uint64_t size) {
  ChildResult r = run_in_child([size] {
    void* p = nullptr;
    alloc_or_die(&p, size);
  });
  EXPECT_EQ(r.exit_code, 1) << size;
  EXPECT_EQ(r.out, "No memory \n") << size;
}

TEST(AllocOrDie, FailureSaysNoMemoryAndExitsWithOne) {
  // Beyond any address space, and (in 64-bit) beyond what calloc can give.
  expect_no_memory(~0ULL);
  expect_no_memory(1ULL << 60);
}

TEST(AllocOrDie, FailNoMemoryDirectly) {
  ChildResult r = run_in_child([] {
    printf("before ");
    fail_no_memory();
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "before No memory \n");
}

}  // namespace
