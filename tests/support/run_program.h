// Runs the program under test as a process and captures what it prints.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// The command prefix of the build under test: $KRU_CMD, or this build's own program.
std::string program_command();

// Runs the program with args (each quoted for the shell) in directory cwd.
ProgramResult run_program(const std::vector<std::string>& args, const std::string& cwd = ".");

// A fresh, empty directory below the system's temporary directory.
std::string make_temp_dir();
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
