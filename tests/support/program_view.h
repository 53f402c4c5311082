// How the program under test sees the test's paths: under wine a POSIX directory /d/e is
// Z:\d\e; natively it is the directory's real path.
#pragma once

#include <string>

// The directory as the program reports its current directory there.
std::string program_dir(const std::string& posix_dir);
// g_cur_dir + "\" + arg as the program joins them (not normalised).
std::string program_joined(const std::string& posix_dir, const std::string& arg);
// Every run of '/' and '\' turned into one '\', as the program normalises paths.
std::string normalized_path(const std::string& path);
