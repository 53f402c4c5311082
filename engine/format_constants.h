// Constants of the archive format and the engine's fixed limits, shared by every engine
// module and by the archiver. Changing any of them changes the bytes of an archive.
#pragma once

#include <cstdint>

constexpr uint32_t CHUNK_MAX = 0x1000000;              // largest chunk and segment: 16 MiB
constexpr uint32_t CHUNK_SPARE = 20;                   // readable zero bytes behind the chunk
constexpr uint32_t SLICE_SIZE = 0x40000;               // content analysis slice: 256 KiB
constexpr uint32_t STREAM_BUFFER_SIZE = 0x1020000;     // writer's raw-bit and range-coder buffers
constexpr uint32_t BLOCK_AREA_SIZE = 0x1100000;        // reader's area for one block's parts
constexpr uint32_t RANS_AREA_SIZE = 2 * CHUNK_MAX + 4; // worst-case rANS bytes of one segment
constexpr uint64_t VARINT_MAX = 0x81020407FULL;
constexpr uint32_t MAX_MATCH_LEN = 266258;
constexpr uint32_t NUM_REP_DISTANCES = 16;

// The match finder's hash table: slots 0 to 65535 belong to orders 0 and 1; orders 2 to 10
// share the region behind them, order i at the offset HASH_REGION + (i - 2).
constexpr uint32_t HASH_REGION = 0x10000;
constexpr uint32_t HASH_TABLE_EXTRA = HASH_REGION + 8;  // entries beyond 1 << hash_bits

constexpr uint32_t WINDOW_SIZE_MIN = 0x800000;         // -b0: 8 MiB
constexpr uint32_t WINDOW_SIZE_MAX = 0x40000000;       // -b7: 1 GiB
constexpr uint32_t WINDOW_SIZE_DEFAULT = 0x4000000;    // -b3: 64 MiB

// Filter tag in the first byte of a block, and the table of the tags: row i describes tag i.
// Every other value of the byte is damage. A new filter is a tag here, its row, and its case
// in decompress_segment (which the compiler asks for).
enum BlockTag : uint8_t {
  BLOCK_TAG_PLAIN = 0,   // no filter
  BLOCK_TAG_STRIDE = 1,  // byte-plane delta
  BLOCK_TAG_IMAGE = 2,   // per-channel sample delta
  BLOCK_TAG_AUDIO = 3,   // sample delta, 16-bit channel transform, byte-plane delta
};

struct BlockTagRow {
  BlockTag tag;
  uint8_t param_bytes;  // parameter bytes behind the tag
};

constexpr BlockTagRow BLOCK_TAGS[] = {
    {BLOCK_TAG_PLAIN, 0},
    {BLOCK_TAG_STRIDE, 1},  // stride
    {BLOCK_TAG_IMAGE, 2},   // sample_bytes, channels
    {BLOCK_TAG_AUDIO, 2},   // sample_bytes, channels
};
constexpr uint32_t BLOCK_TAG_COUNT = sizeof(BLOCK_TAGS) / sizeof(BLOCK_TAGS[0]);

constexpr bool block_tags_in_order() {
  for (uint32_t i = 0; i < BLOCK_TAG_COUNT; i++) {
    if (BLOCK_TAGS[i].tag != i) return false;
  }
  return true;
}
static_assert(block_tags_in_order(), "row i of BLOCK_TAGS describes tag i");

constexpr uint32_t max_tag_param_bytes() {
  uint32_t most = 0;
  for (const BlockTagRow& row : BLOCK_TAGS) most = row.param_bytes > most ? row.param_bytes : most;
  return most;
}

constexpr bool is_block_tag(uint32_t byte) { return byte < BLOCK_TAG_COUNT; }

// Content types returned by detection and slice analysis.
enum ContentType : int {
  CONTENT_EXECUTABLE = 1,
  CONTENT_GENERIC = 2,
  CONTENT_MEDIA = 3,
  CONTENT_AUDIO = 4,
  CONTENT_IMAGE = 5,
  CONTENT_COMPRESSED = 6,
  CONTENT_COMPOUND = 8,
  CONTENT_DELTA = 64,    // 64 + k: delta data with byte distance DELTA_DISTANCES[k]
};
constexpr int NUM_DELTA_DISTANCES = 5;
constexpr int DELTA_DISTANCES[NUM_DELTA_DISTANCES] = {1, 2, 3, 4, 8};

// Image dimensions that detection accepts; the width of an image block is at most the largest.
constexpr uint32_t DIMENSION_MIN = 16;
constexpr uint32_t DIMENSION_MAX = 65535;
