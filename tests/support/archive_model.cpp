#include "support/archive_model.h"

#include <stdexcept>

namespace archive_model {

namespace {

constexpr uint64_t OFFSETS[5] = {0x0, 0x80, 0x4080, 0x204080, 0x10204080};

uint64_t read_varint_at(const std::string& a, size_t& pos) {
  uint64_t acc = 0;
  for (int k = 0; k < 5; k++) {
    if (pos >= a.size()) throw std::runtime_error("archive ends inside a varint");
    uint8_t b = static_cast<uint8_t>(a[pos++]);
    if ((b & 0x80) == 0) return acc + (static_cast<uint64_t>(b) << (7 * k)) + OFFSETS[k];
    acc += static_cast<uint64_t>(b & 0x7F) << (7 * k);
  }
  throw std::runtime_error("malformed varint");
}

uint64_t read_u64_at(const std::string& a, size_t pos) {
  if (pos + 8 > a.size()) throw std::runtime_error("archive ends inside a length");
  uint64_t v = 0;
  for (int k = 7; k >= 0; k--) v = (v << 8) | static_cast<uint8_t>(a[pos + k]);
  return v;
}

size_t separators_after_first(const std::string& name) {
  size_t n = 0;
  for (size_t k = 1; k < name.size(); k++) n += name[k] == '/' || name[k] == '\\';
  return n;
}

}  // namespace

std::string varint(uint64_t v) {
  int n = 0;
  while (n < 4 && v >= OFFSETS[n + 1]) n++;
  uint64_t w = v - OFFSETS[n];
  std::string out;
  for (int k = 0; k < n; k++) out += static_cast<char>(0x80 | ((w >> (7 * k)) & 0x7F));
  out += static_cast<char>(w >> (7 * n));
  return out;
}

std::string u64le(uint64_t v) {
  std::string out;
  for (int k = 0; k < 8; k++) out += static_cast<char>(v >> (8 * k));
  return out;
}

std::vector<Entry> parse(const std::string& archive) {
  std::vector<Entry> out;
  size_t offset = 0;
  while (offset < archive.size()) {
    Entry e;
    e.offset = offset;
    e.length = read_u64_at(archive, offset);
    if (e.length < 10 || offset + e.length > archive.size()) {
      throw std::runtime_error("entry length out of range");
    }
    size_t pos = offset + 8;
    e.flags = static_cast<uint8_t>(archive[pos++]);
    uint64_t name_length = read_varint_at(archive, pos) & 0xFFFF;
    if (name_length == 0 || pos + name_length > archive.size()) {
      throw std::runtime_error("bad name length");
    }
    e.name = archive.substr(pos, name_length - 1);
    pos += name_length;
    e.file_size = read_varint_at(archive, pos);
    e.window_size = read_varint_at(archive, pos);
    e.body_offset = pos;
    out.push_back(e);
    offset += e.length;
  }
  return out;
}

std::vector<Block> blocks(const std::string& archive, const Entry& e) {
  std::vector<Block> out;
  size_t pos = e.body_offset;
  uint64_t decoded = 0;
  while (decoded < e.file_size) {
    Block b;
    b.offset = pos;
    uint64_t l1 = read_varint_at(archive, pos);
    b.part1_offset = pos;
    b.tag = static_cast<uint8_t>(archive.at(pos));
    size_t h = 4 + (b.tag == 1 ? 1 : b.tag >= 2 ? 2 : 0);
    b.segment_length = 1 + ((static_cast<uint8_t>(archive.at(pos + h - 3)) << 16) |
                            (static_cast<uint8_t>(archive.at(pos + h - 2)) << 8) |
                            static_cast<uint8_t>(archive.at(pos + h - 1)));
    pos += l1;
    pos += read_varint_at(archive, pos);
    pos += read_varint_at(archive, pos);
    if (pos > e.offset + e.length) throw std::runtime_error("block runs past its entry");
    b.size = pos - b.offset;
    decoded += b.segment_length;
    out.push_back(b);
  }
  return out;
}

std::string make_entry(uint8_t flags, const std::string& name, uint64_t file_size,
                       uint64_t window_size, const std::string& body) {
  std::string rest;
  rest += static_cast<char>(flags);
  rest += varint((name.size() + 1) & 0xFFFF);
  rest += name;
  rest += '\0';
  rest += varint(file_size);
  rest += varint(window_size);
  rest += body;
  return u64le(8 + rest.size()) + rest;
}

std::string renamed(const std::string& archive, const Entry& e, const std::string& name,
                    uint64_t dir_time) {
  std::string body;
  if (e.has_data()) {
    body = archive.substr(e.body_offset, e.offset + e.length - e.body_offset);
  } else {
    for (size_t k = 0; k < separators_after_first(name); k++) body += u64le(dir_time);
  }
  return make_entry(e.flags, name, e.file_size, e.window_size, body);
}

std::string replace_entry(const std::string& archive, const std::vector<Entry>& entries,
                          size_t index, const std::string& bytes) {
  const Entry& e = entries.at(index);
  return archive.substr(0, e.offset) + bytes + archive.substr(e.offset + e.length);
}

}  // namespace archive_model
