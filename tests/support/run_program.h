// Runs the program under test as a process and captures what it prints.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct ProgramResult {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// The command prefix of the build under test: $KRU_CMD, or this build's own program.
std::string program_command();

// s quoted for the shell: one word, whatever it holds.
std::string shell_quote(const std::string& s);

// The shell command that runs the program with args (each quoted) in directory cwd, after
// the shell command setup when there is one; the caller adds the redirections.
std::string program_shell_command(const std::vector<std::string>& args, const std::string& cwd,
                                  const std::string& setup = "");

// Runs the program with args in directory cwd.
ProgramResult run_program(const std::vector<std::string>& args, const std::string& cwd = ".");

// Runs `a` with args in directory cwd, the way every test that builds on an archive begins.
// Succeeds when the run exits with 0 and writes nothing to standard error; the failure names
// the arguments and shows what the run printed. result receives the run's output either way.
::testing::AssertionResult run_add(const std::vector<std::string>& args, const std::string& cwd,
                                   ProgramResult& result);

// A fresh, empty directory below the system's temporary directory.
std::string make_temp_dir();
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
