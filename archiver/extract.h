// The `x` command's worker.
#pragma once

// Walks g_archive_path and writes every entry whose lower-cased file-name part matches wild
// (already lower-cased) below g_dest_dir; decodes unwanted entries of solid runs without
// writing them. Damage ends the process with "size error\n".
void extract_archive(const char* wild);
