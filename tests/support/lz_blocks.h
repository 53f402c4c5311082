// Test helpers that drive the LZ block coder the way the archiver does, without an archive:
// tag-0 blocks, one per segment, in chunks that never cross the window's end, written to
// and read back from a temporary stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/read_result.h"
#include "support/stream_util.h"  // stream_of, contents_and_close

using Bytes = std::vector<uint8_t>;

// Settings for one run: the window, the hash table (-h digit), the orders (-m digit) and lazy
// evaluation (-mx).
struct LzRunSettings {
  uint32_t window_size;
  uint32_t hash_digit;
  uint32_t method_digit;
  bool lazy;
};

// Applies the settings as the command line's switches do.
void apply_lz_settings(const LzRunSettings& s);

// Resets the engine for compression, then codes input in chunks of at most CHUNK_MAX bytes
// that end at the window's end, each chunk cut into segments of at most segment_max bytes.
// Returns the blocks' bytes; the window position and models are left as the last block left
// them.
Bytes lz_compress_all(const Bytes& input, uint32_t segment_max);

// Resets the engine for extraction and decodes blocks until size bytes have come out (or the
// file ends, which is damage), appending each block's chunk-buffer bytes to out.
ReadResult lz_decompress_all(const Bytes& file, uint64_t size, Bytes& out);

// Writes tag-0 blocks event by event with the coders' own operations, keeping the coder state
// and the repeat distances on the writing side as the encoder does. Lengths are given as the
// value that is coded (the length minus the least length of its kind), so that the decoder's
// own additions are under test.
class EventWriter {
 public:
  // Resets the engine for compression with the window size and -h0 -m3.
  explicit EventWriter(uint32_t window_size);
  void begin(uint32_t length);  // a block of length bytes
  void end();
  void literal(uint8_t byte);
  void literals(const char* s);
  void short_rep();
  void rep_match(uint32_t k, uint32_t value);
  void new_match(uint32_t d, uint32_t value);
  // The blocks written so far; ends the writing.
  Bytes finish();
};

// The three parts of one block, each without its length.
struct BlockParts {
  Bytes p1, p2, p3;
};
// The block written back: each part behind its varint length.
Bytes join_parts(const BlockParts& parts);
// One block (its parts behind their lengths) read into the block area past its tag byte,
// ready for lz_decompress_block at any window index.
ReadResult read_one_block(const Bytes& file);
