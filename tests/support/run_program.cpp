/*
 * Runs the program under test through the shell in a chosen directory, captures its standard
 * output and error in files in a private temporary directory and reads them back. The command is
 * KRU_CMD when set and non-empty, else the build's default name; run_add puts the `a` command
 * first and turns the run into a gtest assertion.
 */
#include "support/run_program.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#ifndef KRU_DEFAULT_CMD
#define KRU_DEFAULT_CMD "kru64"
#endif

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // Closes the quote, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

std::string program_command() {
  const char* cmd = getenv("KRU_CMD");
  return cmd && *cmd ? cmd : KRU_DEFAULT_CMD;
}

std::string program_shell_command(const std::vector<std::string>& args, const std::string& cwd,
                                  const std::string& setup) {
  std::string cmd = "cd " + shell_quote(cwd) + " && ";
  if (!setup.empty()) cmd += setup + " && ";
  // exec replaces the shell, so the exit status is the program's own.
  cmd += "exec " + program_command();
  for (const std::string& a : args) cmd += " " + shell_quote(a);
  return cmd;
}

std::string make_temp_dir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kru-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place with a unique name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

ProgramResult run_program(const std::vector<std::string>& args, const std::string& cwd) {
  std::string dir = make_temp_dir();
  std::string out_path = dir + "/stdout", err_path = dir + "/stderr";
  // Standard input comes from /dev/null so the program cannot wait for input.
  std::string cmd = program_shell_command(args, cwd) + " </dev/null >" + shell_quote(out_path) +
                    " 2>" + shell_quote(err_path);
  int status = system(cmd.c_str());
  ProgramResult r;
  // A run that did not exit normally, such as one ended by a signal, gives -1.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  rmdir(dir.c_str());
  return r;
}

::testing::AssertionResult run_add(const std::vector<std::string>& args, const std::string& cwd,
                                   ProgramResult& result) {
  std::vector<std::string> full = {"a"};
  full.insert(full.end(), args.begin(), args.end());
  result = run_program(full, cwd);
  if (result.exit_code == 0 && result.err.empty()) return ::testing::AssertionSuccess();
  std::string call;
  for (const std::string& a : full) call += " " + a;
  return ::testing::AssertionFailure() << "kru" << call << " in " << cwd << ": exit status "
                                       << result.exit_code << "\nstdout: " << result.out
                                       << "\nstderr: " << result.err;
}
