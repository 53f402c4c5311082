// The fuzz targets, one function per target, shared by the libFuzzer programs and by the
// replay test that runs the committed inputs in the ordinary builds. Each takes one input
// and returns; a fault it detects (a wrong result, a write outside the destination, a lost
// descriptor) aborts the process, and the sanitizers catch the rest.
//
//   list        the input is an archive; `kru l` walks its entries.
//   extract     the input is an archive; `kru x` extracts it into a fresh destination, after
//               which nothing may exist outside it and the archive is unchanged.
//   blocks      one settings byte, then blocks as they stand in a file entry; they are read
//               and decoded one after another until the input ends or a block is damaged.
//   round_trip  three settings bytes, file lengths, then the data; the files are compressed
//               as the add command does and decoded as extraction does: equal, every time.
//   append_end  the input is an archive; find_archive_end stops where the readers' walk
//               stops (at the archive's end exactly when it says COMPLETE, at a zero length
//               field when UNFINISHED), leaving -s and the source stream as they were; then
//               `kru a` appends a tiny file: behind the old bytes, or behind the kept ones after
//               cutting the unfinished tail, or not at all (exit 1, the archive unchanged).
#pragma once

#include <cstddef>
#include <cstdint>

void fuzz_list(const uint8_t* data, size_t size);
void fuzz_extract(const uint8_t* data, size_t size);
void fuzz_blocks(const uint8_t* data, size_t size);
void fuzz_round_trip(const uint8_t* data, size_t size);
void fuzz_append_end(const uint8_t* data, size_t size);
