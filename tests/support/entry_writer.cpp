/*
 * Produces test archive bytes with the program's own writers by running them against a temporary
 * stream and returning what they wrote. written_by saves and restores g_io around each write, so
 * building test bytes leaves the global I/O state as it was. entry_bytes builds a whole entry and
 * then patches in its true length, and the directory and empty-file helpers supply the body each
 * kind needs.
 */
#include "support/entry_writer.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "archiver/archive_entry.h"
#include "engine/stream_io.h"
#include "engine/varint.h"
#include "support/stream_util.h"

namespace {

// What write puts into g_io.out_file, written to a temporary stream; g_io is left as it was.
template <typename Write>
std::string written_by(Write write) {
  const ArchiveIo saved = g_io;
  FILE* f = tmpfile();
  if (f == nullptr) throw std::runtime_error("no temporary stream");
  g_io.out_file = f;
  g_io.entry_length = 0;
  write();
  // g_io is restored before f is read and closed, so it never refers to the closed stream.
  g_io = saved;
  const std::vector<uint8_t> bytes = contents_and_close(f);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string le64(uint64_t v) {
  return written_by([v] { write_le64(v); });
}

std::string varint_bytes(uint64_t v) {
  bool fits = true;
  std::string bytes = written_by([v, &fits] { fits = write_varint(v); });
  // write_varint reports false for a value beyond the five-byte form, and the caller gets an
  // exception instead of bytes.
  if (!fits) throw std::invalid_argument("varint value too large");
  return bytes;
}

std::string entry_head(uint64_t entry_length, uint8_t flags, const std::string& name_length_bytes,
                       const std::string& name_bytes) {
  return le64(entry_length) + static_cast<char>(flags) + name_length_bytes + name_bytes;
}

std::string entry_bytes(uint8_t flags, const std::string& name, uint64_t file_size,
                        uint64_t window_size, const std::string& body) {
  const std::string head = written_by(
      [&] { write_entry_head(flags, name.c_str(), file_size, window_size); });
  // The head is written with whatever length write_entry_head puts first; those 8 bytes are then
  // replaced by head size plus body size.
  return with_entry_length(head + body, head.size() + body.size());
}

std::string dir_entry(const std::string& name, uint8_t flags) {
  std::string times;
  // One time per level, as count_dir_times counts the levels of this name.
  for (uint32_t k = count_dir_times(name.c_str()); k > 0; k--) times += le64(TEST_TIME);
  return entry_bytes(flags, name, 0, TEST_WINDOW_64M, times);
}

std::string empty_file_entry(const std::string& name, uint8_t flags) {
  return entry_bytes(flags, name, 0, TEST_WINDOW_64M, le64(TEST_TIME));
}

std::string with_entry_length(std::string entry, uint64_t entry_length) {
  // Keeps everything past the first 8 bytes; an entry shorter than 8 bytes makes substr throw
  // std::out_of_range.
  return le64(entry_length) + entry.substr(8);
}
