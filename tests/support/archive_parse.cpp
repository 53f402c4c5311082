/*
 * Parses the archive format on its own, byte by byte, so tests can check the program's output
 * without using its reader. Each entry is read as an 8-byte little-endian length, flags, a
 * NUL-ended name and two varint sizes, then its times. Failures are reported with ADD_FAILURE, and
 * the entries read so far are returned. The encoders and filetime_of build the bytes and times
 * that tests compare against.
 */
#include "support/archive_parse.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/run_program.h"

namespace {

// Each longer varint form starts where the shorter one's range ends: a final byte at index k adds
// VARINT_OFFSETS[k]. For example 0x80 is 80 00, seven zero bits and a final 0, plus 0x80.
constexpr uint64_t VARINT_OFFSETS[5] = {0x0, 0x80, 0x4080, 0x204080, 0x10204080};

bool read_varint_at(const std::string& b, size_t& pos, uint64_t& value) {
  uint64_t acc = 0;
  for (int k = 0; k < 5; k++) {
    if (pos >= b.size()) return false;
    uint8_t c = static_cast<uint8_t>(b[pos++]);
    if ((c & 0x80) == 0) {
      value = acc + (static_cast<uint64_t>(c) << (7 * k)) + VARINT_OFFSETS[k];
      return true;
    }
    // A fifth byte with its high bit set leaves no room for a final byte within five, so the value
    // is malformed.
    if (k == 4) return false;
    acc += static_cast<uint64_t>(c & 0x7F) << (7 * k);
  }
  return false;
}

uint64_t le64_at(const std::string& b, size_t pos) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; k--) v = (v << 8) | static_cast<uint8_t>(b[pos + static_cast<size_t>(k)]);
  return v;
}

}  // namespace

std::vector<ParsedEntry> parse_archive(const std::string& bytes) {
  std::vector<ParsedEntry> entries;
  size_t offset = 0;
  while (offset < bytes.size()) {
    ParsedEntry e;
    e.offset = offset;
    if (offset + 9 > bytes.size()) {
      ADD_FAILURE() << "archive ends inside an entry head at " << offset;
      return entries;
    }
    e.length = le64_at(bytes, offset);
    e.flags = static_cast<uint8_t>(bytes[offset + 8]);
    size_t pos = offset + 9;
    uint64_t name_len = 0;
    // name_len counts the NUL and must be 1 to 260, with the NUL as its last byte and the whole
    // name inside the archive.
    if (!read_varint_at(bytes, pos, name_len) || name_len == 0 || name_len > 260 ||
        pos + name_len > bytes.size() || bytes[pos + name_len - 1] != '\0') {
      ADD_FAILURE() << "bad name at " << offset;
      return entries;
    }
    e.name = bytes.substr(pos, name_len - 1);
    pos += name_len;
    if (!read_varint_at(bytes, pos, e.file_size) || !read_varint_at(bytes, pos, e.window_size)) {
      ADD_FAILURE() << "bad size fields at " << offset;
      return entries;
    }
    e.header_size = pos - offset;
    if (e.length < e.header_size || offset + e.length > bytes.size()) {
      ADD_FAILURE() << "bad entry length " << e.length << " at " << offset;
      return entries;
    }
    size_t end = offset + e.length;
    // Flag 0x04 marks an entry with data, whose time is its last 8 bytes; any other entry holds
    // one 8-byte time after the head for each full 8 bytes left, and a shorter tail is ignored.
    if (e.flags & 0x04) {
      if (e.length < e.header_size + 8) {
        ADD_FAILURE() << "file entry without time at " << offset;
        return entries;
      }
      e.times.push_back(le64_at(bytes, end - 8));
    } else {
      for (size_t t = pos; t + 8 <= end; t += 8) e.times.push_back(le64_at(bytes, t));
    }
    entries.push_back(e);
    offset = end;
  }
  return entries;
}

std::vector<ParsedEntry> parse_archive_file(const std::string& path) {
  return parse_archive(read_file(path));
}

std::string le64(uint64_t v) {
  std::string s;
  for (int k = 0; k < 8; k++) s += static_cast<char>((v >> (8 * k)) & 0xFF);
  return s;
}

// Picks the shortest form whose range holds v, then stores v minus that form's offset seven bits
// per byte, low bits first, the last byte without its high bit.
std::string varint_bytes(uint64_t v) {
  int n = 0;
  while (n < 4 && v >= VARINT_OFFSETS[n + 1]) n++;
  uint64_t w = v - VARINT_OFFSETS[n];
  std::string s;
  for (int k = 0; k < n; k++) s += static_cast<char>(0x80 | ((w >> (7 * k)) & 0x7F));
  s += static_cast<char>(w >> (7 * n));
  return s;
}

uint64_t filetime_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return ~0ULL;
  // Seconds are moved from the Unix epoch to the FILETIME epoch and counted in 100 ns units, with
  // the sub-second part added at that precision.
  return (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ULL) * 10000000ULL +
         static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}
