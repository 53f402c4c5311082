// The `a` command after its switches.
#pragma once

// argc positional arguments (at least one) starting at argv[0]: an archive followed by file
// specs, or one argument from which the archive name is derived. Returns the exit status (0)
// after the summary; fatal errors end the process.
int run_add(int argc, char** argv);
