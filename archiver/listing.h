// The `l` command's worker and the wildcard matcher that listing and extraction share.
#pragma once

// Lists every entry of g_archive_path whose file-name part matches wild (case-sensitive):
// one line with the stored name, " - solid" for an entry of a solid run. Adds the number of
// lines to g_listed_count and closes the archive. A damaged entry ends the process with
// "size error\n" after the entries before it were listed.
void list_archive(const char* wild);

// Whether text matches pattern as a whole: '*' any run (also empty), '?' one character, any
// other character itself, compared as bytes. One backtrack point, at the last '*'; a run of
// '*' at the end of the pattern matches the end of the text.
bool wildcard_match_iter(const char* pattern, const char* text);
