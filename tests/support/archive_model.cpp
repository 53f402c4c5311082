/*
 * Reads archive bytes held in memory through the program's own entry walk and varint reader, by
 * pointing the engine's globals at a temporary stream of those bytes. ArchiveStream swaps g_io's
 * input, the archive length and the entry offset in for the walk. When it goes out of scope it
 * restores them, with g_solid, so parse and blocks can be called at any point without leaving the
 * globals changed. parse records each entry's head fields and where its body starts, and blocks
 * steps through a file entry's blocks by their length varints. renamed and replace_entry rebuild
 * and splice entries with the test writer.
 */
#include "support/archive_model.h"

#include <cstdio>
#include <stdexcept>

#include "archiver/archive_entry.h"
#include "archiver/run_state.h"
#include "engine/block_format.h"
#include "engine/stream_io.h"
#include "engine/varint.h"
#include "support/entry_writer.h"
#include "support/stream_util.h"

namespace archive_model {

namespace {

// The archive as g_io.in_file for the program's readers; the walk's state is put back after.
class ArchiveStream {
 public:
  explicit ArchiveStream(const std::string& archive)
      : saved_io_(g_io),
        saved_length_(g_archive_length),
        saved_offset_(g_entry_offset),
        saved_solid_(g_solid),
        file_(stream_of(archive)) {
    // The check comes before any global is changed, so a throw here leaves nothing to restore; the
    // destructor does not run for an object whose constructor threw.
    if (file_ == nullptr) throw std::runtime_error("no temporary stream");
    g_io.in_file = file_;
    g_archive_length = archive.size();
    g_entry_offset = 0;
  }
  ~ArchiveStream() {
    fclose(file_);
    // g_io is restored only after the stream is closed, so once the object is gone in_file no
    // longer points at the closed stream.
    g_io = saved_io_;
    g_archive_length = saved_length_;
    g_entry_offset = saved_offset_;
    g_solid = saved_solid_;
  }
  ArchiveStream(const ArchiveStream&) = delete;
  ArchiveStream& operator=(const ArchiveStream&) = delete;

  size_t position() const { return static_cast<size_t>(ftell(file_)); }
  void seek(size_t offset) const { fseek(file_, static_cast<long>(offset), SEEK_SET); }

 private:
  const ArchiveIo saved_io_;
  const uint64_t saved_length_;
  const uint64_t saved_offset_;
  const uint8_t saved_solid_;
  FILE* const file_;
};

uint64_t read_varint_or_throw() {
  uint64_t v = 0;
  if (read_varint(v) != ReadResult::OK) throw std::runtime_error("malformed varint");
  return v;
}

}  // namespace

std::vector<Entry> parse(const std::string& archive) {
  std::vector<Entry> out;
  ArchiveStream stream(archive);
  while (g_entry_offset < g_archive_length) {
    uint64_t file_size = 0;
    uint32_t window_size = 0;
    if (read_entry_head() != ReadResult::OK ||
        read_entry_sizes(file_size, window_size) != ReadResult::OK) {
      throw std::runtime_error("damaged entry head");
    }
    Entry e;
    e.offset = g_entry_offset;
    e.length = g_io.entry_length;
    e.flags = g_entry_flags;
    e.name = g_entry_name;
    e.file_size = file_size;
    e.window_size = window_size;
    // The walk has consumed the head up to window_size, so the body starts g_entry_bytes_read
    // bytes past the entry's start.
    e.body_offset = g_entry_offset + g_entry_bytes_read;
    out.push_back(e);
    advance_to_next_entry();
  }
  return out;
}

std::vector<Block> blocks(const std::string& archive, const Entry& e) {
  std::vector<Block> out;
  ArchiveStream stream(archive);
  stream.seek(e.body_offset);
  uint64_t decoded = 0;
  while (decoded < e.file_size) {
    Block b;
    b.offset = stream.position();
    const uint64_t l1 = read_varint_or_throw();
    b.part1_offset = stream.position();
    b.tag = static_cast<uint8_t>(archive.at(b.part1_offset));
    const size_t h = block_header_size(b.tag);
    // The last three bytes of the block header hold the segment length minus one, big-endian:
    // bytes 00 0F FF give 0x0FFF + 1 = 4096.
    b.segment_length = 1 + ((static_cast<uint8_t>(archive.at(b.part1_offset + h - 3)) << 16) |
                            (static_cast<uint8_t>(archive.at(b.part1_offset + h - 2)) << 8) |
                            static_cast<uint8_t>(archive.at(b.part1_offset + h - 1)));
    // Part 1 is skipped by its length l1, counted from the tag; parts 2 and 3 are each skipped by
    // their own varint length.
    stream.seek(b.part1_offset + l1);
    for (int part = 2; part <= 3; part++) {
      const uint64_t length = read_varint_or_throw();
      stream.seek(stream.position() + length);
    }
    // A block that ends beyond its entry's last byte throws, as does any archive.at above that
    // reaches past the archive.
    if (stream.position() > e.offset + e.length) {
      throw std::runtime_error("block runs past its entry");
    }
    b.size = stream.position() - b.offset;
    // Blocks are read until their segment lengths add up to at least file_size, so an empty file
    // has no blocks.
    decoded += b.segment_length;
    out.push_back(b);
  }
  return out;
}

std::string renamed(const std::string& archive, const Entry& e, const std::string& name,
                    uint64_t dir_time) {
  std::string body;
  if (e.has_data()) {
    // A file entry keeps everything after window_size unchanged; a directory's old times are
    // dropped and made again, one per level of the new name.
    body = archive.substr(e.body_offset, e.offset + e.length - e.body_offset);
  } else {
    for (uint32_t k = count_dir_times(name.c_str()); k > 0; k--) body += le64(dir_time);
  }
  return entry_bytes(e.flags, name, e.file_size, e.window_size, body);
}

std::string replace_entry(const std::string& archive, const std::vector<Entry>& entries,
                          size_t index, const std::string& bytes) {
  const Entry& e = entries.at(index);
  return archive.substr(0, e.offset) + bytes + archive.substr(e.offset + e.length);
}

}  // namespace archive_model
