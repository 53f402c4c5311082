/*
 * Checks the engine's variable-length integer coding against a table of exact byte forms, and
 * round-trips values on both sides of each length boundary. The helpers run write_varint and
 * read_varint through the shared g_io streams. They point g_io at a temporary stream before each
 * call and clear it afterwards, so the tests go through encode and decode. Values above VARINT_MAX
 * must write nothing, and malformed forms, including empty input, must read as DAMAGED.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/format_constants.h"
#include "engine/stream_io.h"
#include "engine/varint.h"
#include "support/stream_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// entry_length starts at zero so the check below confirms that write_varint counts exactly the
// bytes it wrote; ok, when given, receives write_varint's result.
Bytes encode(uint64_t v, bool* ok = nullptr) {
  FILE* f = tmpfile();
  g_io.out_file = f;
  g_io.entry_length = 0;
  bool written = write_varint(v);
  if (ok) *ok = written;
  Bytes b = contents_and_close(f);
  g_io.out_file = nullptr;
  EXPECT_EQ(g_io.entry_length, b.size());
  return b;
}

ReadResult decode(const Bytes& b, uint64_t& v) {
  FILE* f = stream_of(b);
  g_io.in_file = f;
  ReadResult r = read_varint(v);
  fclose(f);
  g_io.in_file = nullptr;
  return r;
}

struct VarintCase {
  uint64_t value;
  Bytes bytes;
};

const VarintCase CASES[] = {
    {0, {0x00}},
    {0x7F, {0x7F}},
    {0x80, {0x80, 0x00}},
    {0x407F, {0xFF, 0x7F}},
    {0x4080, {0x80, 0x80, 0x00}},
    {0x20407F, {0xFF, 0xFF, 0x7F}},
    {0x204080, {0x80, 0x80, 0x80, 0x00}},
    {0x1020407F, {0xFF, 0xFF, 0xFF, 0x7F}},
    {0x10204080, {0x80, 0x80, 0x80, 0x80, 0x00}},
    {VARINT_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    {260, {0x84, 0x01}},
    {0x4000000, {0x80, 0xFF, 0xFE, 0x1E}},
    {0x40000000, {0x80, 0xFF, 0xFE, 0xFE, 0x02}},
    {0x1000000, {0x80, 0xFF, 0xFE, 0x06}},
};

TEST(Varint, ByteFormsOfTheTable) {
  for (const auto& c : CASES) {
    EXPECT_EQ(encode(c.value), c.bytes) << std::hex << c.value;
    // Starts at 1 rather than 0, so the zero case fails if read_varint reports OK without storing
    // a value.
    uint64_t v = 1;
    ASSERT_EQ(decode(c.bytes, v), ReadResult::OK) << std::hex << c.value;
    EXPECT_EQ(v, c.value);
  }
}

TEST(Varint, SizeIsTheLengthOfTheForm) {
  for (const auto& c : CASES) EXPECT_EQ(varint_size(c.value), c.bytes.size()) << std::hex << c.value;
}

TEST(Varint, ValuesAroundEveryBoundaryRoundTrip) {
  const uint64_t bounds[] = {0x80, 0x4080, 0x204080, 0x10204080, VARINT_MAX};
  for (uint64_t b : bounds) {
    // For bound 0x80 this tries 0x7D through 0x83; the second condition stops the VARINT_MAX bound
    // at VARINT_MAX itself, since larger values cannot be encoded.
    for (uint64_t v = b - 3; v <= b + 3 && v <= VARINT_MAX; v++) {
      uint64_t back = 0;
      const Bytes form = encode(v);
      EXPECT_EQ(varint_size(v), form.size()) << std::hex << v;
      ASSERT_EQ(decode(form, back), ReadResult::OK);
      EXPECT_EQ(back, v);
    }
  }
}

TEST(Varint, ValueAboveMaximumWritesNothing) {
  bool ok = true;
  EXPECT_TRUE(encode(VARINT_MAX + 1, &ok).empty());
  EXPECT_FALSE(ok);
}

TEST(Varint, MalformedInputIsDamage) {
  const Bytes damaged[] = {{}, {0x80}, {0x80, 0x80}, {0xFF, 0xFF, 0xFF, 0xFF},
                           {0x80, 0x80, 0x80, 0x80, 0x80}};
  for (const auto& b : damaged) {
    uint64_t v = 0;
    EXPECT_EQ(decode(b, v), ReadResult::DAMAGED) << b.size();
  }
}

}  // namespace
