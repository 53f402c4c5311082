// The engine's entry point for compression: one chunk of a file becomes one or more blocks.
// The chunk is cut into analysis slices; consecutive slices of one content type form a run,
// and every run becomes one segment and one block. Runs never span chunks.
#pragma once

#include <cstdint>

// Compresses bytes[0 .. length), the chunk in g_buffers.chunk_buf, appending its blocks to
// g_io.out_file (counted in g_io.entry_length) and moving g_window.pos past the chunk (back
// to 0 at the window's end).
// initial_type is the caller's classification of the whole chunk; it never changes the
// output, but the classification's effect on g_analyzer's region does.
//
// Before each file: engine_setup then engine_reset_models when the entry resets (not within
// a solid run); reset_output_counters; g_progress.file_size set. Before each chunk:
//   - the chunk read into g_buffers.chunk_buf, length next_chunk_length (the CHUNK_SPARE
//     bytes behind it are set to zero here);
//   - g_progress.file_pos = the file offset of the chunk's first byte;
//   - the first chunk of a file classified with g_analyzer.detect_file_type_checked, every
//     later chunk with g_analyzer.analyze_slice over the whole chunk.
// After the call the caller advances g_progress.file_pos by length. The chunk buffer holds
// filtered bytes afterwards.
void compress_chunk(uint8_t* bytes, uint32_t length, int32_t initial_type);

// The length of the next chunk of a file that has left bytes still to read: CHUNK_MAX, less
// where fewer are left, and never past the window's end, so that no block wraps inside it.
uint32_t next_chunk_length(uint64_t left);
