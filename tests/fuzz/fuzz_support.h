// What the fuzz targets need to run the program's code input after input in one process, as
// if every input had a fresh process of its own:
//   - the program ends on errors by calling exit(); the targets are linked with
//     -Wl,--wrap=exit (and the other --wrap options of KRU_FUZZ_LINK_OPTIONS), and inside
//     run_catching_exit an exit() jumps back to it with the status instead of ending;
//   - after every input the process-wide state is put back as it is at start-up: the open
//     streams are closed, the engine's window is released, the records return to their
//     start values, and the descriptors opened during the input are closed;
//   - the program's standard output and standard error go to /dev/null meanwhile (the
//     sanitizers and libFuzzer write their reports to descriptor 2 and keep it);
//   - code that keeps state of its own for the rest of the process, out of the reset's reach
//     (the add command checks the archive's end once per process), runs in a forked child
//     through run_in_child, so that every input starts from a process that never ran it;
//   - while a guard is set, a call of the platform layer that creates a file or directory,
//     opens one for writing, sets its times or truncates it aborts at its write gate, before
//     the write happens, when the path (or an open stream's file) lies outside the guarded
//     directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Runs body with the program's output silenced; returns body's result, or the status the
// program passed to exit(). The process-wide state is reset afterwards in either case.
int run_catching_exit(const std::function<int()>& body);

// Runs body in a child process forked from this one and returns body's result; the child's
// changes to memory go with it. A child that ends in any other way (a fault the harness
// detects there, a sanitizer's report, a signal) is a fault here, after the child's own
// report. The child dies with this process, so a timeout here leaves no child running.
int run_in_child(const std::function<int()>& body);

// Puts the engine's and the archiver's process-wide state back to its start-up values and
// closes the streams they hold.
void reset_process_state();

// How the harness clears a window or hash table it hands back to the engine: by writing
// zeros (the default: best when the engine clears it again at a later reset, as it does for
// every entry of an extraction), or lazily, by dropping its pages (best when one reset per
// input is all, as in the block decoder's target).
void set_lazy_zeroing(bool on);

// From here until guard_off, any write to the file system outside dir (an absolute path
// without symbolic links) aborts the process with a message.
void guard_writes_below(const std::string& dir);
void guard_off();

// Makes dir the current directory; leave_dir goes back to the one the process started in
// (libFuzzer writes its findings there).
void enter_dir(const std::string& dir);
void leave_dir();

// A private directory for this process's work, created at first use and removed at exit.
const std::string& work_dir();
void write_file(const std::string& path, const uint8_t* data, size_t size);
std::string read_file(const std::string& path);
void make_dir(const std::string& path);
void remove_tree(const std::string& path);
// Every path below root (relative, '/' separators), directories included, in sorted order.
std::vector<std::string> list_tree(const std::string& root);

// Writes the message to descriptor 2 and aborts: the harness found a fault.
[[noreturn]] void fuzz_fault(const std::string& message);
