// The steps of scripts/make-fuzz-seeds.sh that are not runs of the program: the generated
// inputs, the rewriting of stored names and times, the blocks of an archive's runs and the
// round-trip inputs. Archives are read with the program's own walk and written with its own
// head writer.
//
//   inputs DIR                        the generated input files below DIR
//   settle ARCHIVE WORK AS TIME       names stored from below the folder WORK (as stored: no
//                                     root) are stored from below AS instead, and directory
//                                     entries hold TIME for the levels of AS
//   rename IN OUT FROM TO             names beginning with FROM begin with TO instead; the
//                                     entries' bodies stay as they are
//   zero-length IN OUT INDEX          the entries of IN up to entry INDEX (from 0), whose
//                                     length field is zero: an add interrupted right before it
//                                     wrote the length
//   blocks ARCHIVE PREFIX             every run of file entries as PREFIX-0, PREFIX-1, ...: the
//                                     blocks target's settings byte 0, then the run's blocks
//   round-trip OUT B0 B1 B2 FILE...   the round-trip target's settings bytes, the lengths of all
//                                     files but the last (16 bits each) and the files' bytes
//
// In FROM and AS either separator matches either; AS is written with the separators of the
// name it replaces, TO as it is given.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/archive_entry.h"
#include "archiver/archive_format.h"
#include "archiver/paths.h"
#include "archiver/run_state.h"
#include "engine/read_result.h"
#include "engine/stream_io.h"

namespace {

// --- Files ----------------------------------------------------------------------------------

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put_le(std::string& out, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; k++) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// --- Inputs ---------------------------------------------------------------------------------

std::string text_input() {
  std::string out;
  char line[100];
  for (int i = 1; i <= 60; i++) {
    snprintf(line, sizeof line, "line %d: the quick brown fox jumps over the lazy dog %d\n", i,
             i * 7 % 13);
    out += line;
  }
  return out;
}

// 16-bit stereo WAVE, 1000 frames of two slow waves.
std::string wave_input() {
  std::string data;
  for (int i = 0; i < 1000; i++) {
    const int left = static_cast<int>(8000 * std::sin(i / 20.0));
    const int right = static_cast<int>(6000 * std::sin(i / 33.0)) + i % 7;
    put_le(data, static_cast<uint16_t>(left), 2);
    put_le(data, static_cast<uint16_t>(right), 2);
  }
  std::string out = "RIFF";
  put_le(out, 36 + data.size(), 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);       // PCM
  put_le(out, 2, 2);       // channels
  put_le(out, 44100, 4);   // frames per second
  put_le(out, 176400, 4);  // bytes per second
  put_le(out, 4, 2);       // bytes per frame
  put_le(out, 16, 2);      // bits per sample
  out += "data";
  put_le(out, data.size(), 4);
  return out + data;
}

// 24-bit BMP, 32 x 24, a gentle gradient.
std::string bitmap_input() {
  const int width = 32, height = 24;
  std::string pixels;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      pixels += static_cast<char>(x * 8);
      pixels += static_cast<char>(y * 10);
      pixels += static_cast<char>((x + y) * 4);
    }
  }
  std::string out = "BM";
  put_le(out, 54 + pixels.size(), 4);
  put_le(out, 0, 4);
  put_le(out, 54, 4);
  put_le(out, 40, 4);
  put_le(out, width, 4);
  put_le(out, height, 4);
  put_le(out, 1, 2);   // planes
  put_le(out, 24, 2);  // bits per pixel
  put_le(out, 0, 4);
  put_le(out, pixels.size(), 4);
  put_le(out, 0, 16);
  return out + pixels;
}

// 8-bit PGM, 40 x 30.
std::string graymap_input() {
  std::string out = "P5\n40 30\n255\n";
  for (int y = 0; y < 30; y++) {
    for (int x = 0; x < 40; x++) out += static_cast<char>((x * 5 + y * 3) % 256);
  }
  return out;
}

std::string table_input() {
  std::string out;
  for (int i = 0; i < 2048; i++) out += static_cast<char>((i * 31 + (i >> 3)) % 256);
  return out;
}

void make_inputs(const std::string& dir) {
  write_bytes(dir + "/text/readme.txt", text_input());
  write_bytes(dir + "/media/tone.wav", wave_input());
  write_bytes(dir + "/media/picture.bmp", bitmap_input());
  write_bytes(dir + "/media/gray.pgm", graymap_input());
  write_bytes(dir + "/tree/src/table.bin", table_input());
}

// --- Archives -------------------------------------------------------------------------------

struct SeedEntry {
  uint8_t flags = 0;
  std::string name;
  uint64_t file_size = 0;
  uint32_t window_size = 0;
  std::string body;  // everything behind window_size: blocks and mtime, or directory times
};

std::vector<SeedEntry> read_archive(const char* path) {
  snprintf(g_archive_path, PATH_BUF, "%s", path);
  open_archive_for_walk();
  std::vector<SeedEntry> entries;
  while (g_entry_offset < g_archive_length) {
    SeedEntry e;
    if (read_entry_head() != ReadResult::OK ||
        read_entry_sizes(e.file_size, e.window_size) != ReadResult::OK) {
      fail_damaged_archive();
    }
    e.flags = g_entry_flags;
    e.name = g_entry_name;
    e.body.resize(g_io.entry_length - g_entry_bytes_read);
    if (fread(&e.body[0], 1, e.body.size(), g_io.in_file) != e.body.size()) {
      fail_damaged_archive();
    }
    entries.push_back(e);
    advance_to_next_entry();
  }
  fclose(g_io.in_file);
  g_io.in_file = nullptr;
  return entries;
}

void write_archive(const char* path, const std::vector<SeedEntry>& entries) {
  g_io.out_file = fopen(path, "wb");
  if (g_io.out_file == nullptr) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(1);
  }
  int64_t offset = 0;
  for (const SeedEntry& e : entries) {
    g_io.entry_length = 0;
    write_entry_head(e.flags, e.name.c_str(), e.file_size, e.window_size);
    fwrite(e.body.data(), 1, e.body.size(), g_io.out_file);
    g_io.entry_length += e.body.size();
    fseek(g_io.out_file, static_cast<long>(offset), SEEK_SET);
    write_le64(g_io.entry_length);
    offset += static_cast<int64_t>(g_io.entry_length);
    fseek(g_io.out_file, static_cast<long>(offset), SEEK_SET);
  }
  fclose(g_io.out_file);
  g_io.out_file = nullptr;
}

// Whether name begins with prefix, a separator matching either separator.
bool begins_with(const std::string& name, const std::string& prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); k++) {
    const bool both_separators = is_path_separator(name[k]) && is_path_separator(prefix[k]);
    if (name[k] != prefix[k] && !both_separators) return false;
  }
  return true;
}

// A directory path as a directory entry's name: one final separator.
std::string as_directory(const std::string& path) {
  return path.empty() || is_path_separator(path.back()) ? path : path + "/";
}

void settle(const char* archive, const std::string& work, const std::string& as,
            uint64_t time) {
  const std::string from = as_directory(work);
  std::string to = as_directory(as);
  const uint32_t from_levels = count_dir_times(from.c_str());
  std::vector<SeedEntry> entries = read_archive(archive);
  for (SeedEntry& e : entries) {
    if (!begins_with(e.name, from)) continue;
    const char separator = e.name[from.size() - 1];
    for (char& c : to) {
      if (is_path_separator(c)) c = separator;
    }
    e.name = to + e.name.substr(from.size());
    if (e.flags & ENTRY_HAS_DATA) continue;
    std::string times;
    for (uint32_t k = count_dir_times(to.c_str()); k > 0; k--) put_le(times, time, 8);
    e.body = times + e.body.substr(8 * from_levels);
  }
  write_archive(archive, entries);
}

void rename_prefix(const char* in, const char* out, const std::string& from,
                   const std::string& to) {
  std::vector<SeedEntry> entries = read_archive(in);
  for (SeedEntry& e : entries) {
    if (begins_with(e.name, from)) e.name = to + e.name.substr(from.size());
  }
  write_archive(out, entries);
}

void zero_length(const char* in, const char* out, size_t index) {
  std::vector<SeedEntry> entries = read_archive(in);
  if (index >= entries.size()) {
    fprintf(stderr, "%s has no entry %zu\n", in, index);
    exit(1);
  }
  entries.resize(index + 1);
  const SeedEntry unfinished = entries.back();
  entries.pop_back();
  write_archive(out, entries);
  const size_t offset = read_bytes(out).size();
  entries.push_back(unfinished);
  write_archive(out, entries);
  write_bytes(out, read_bytes(out).replace(offset, 8, 8, '\0'));
}

// A run begins at a file entry that resets the engine, or at the archive's first file entry.
void write_runs(const char* archive, const std::string& prefix) {
  std::vector<std::string> runs;
  for (const SeedEntry& e : read_archive(archive)) {
    if (!(e.flags & ENTRY_HAS_DATA)) continue;
    if ((e.flags & ENTRY_RESET) || runs.empty()) runs.emplace_back();
    runs.back() += e.body.substr(0, e.body.size() - 8);  // the blocks, without the mtime
  }
  int k = 0;
  for (const std::string& run : runs) {
    if (run.empty()) continue;
    write_bytes(prefix + "-" + std::to_string(k++), std::string(1, '\0') + run);
  }
}

void write_round_trip(const std::string& out, char** args, int count) {
  std::string input;
  for (int k = 0; k < 3; k++) input += static_cast<char>(strtol(args[k], nullptr, 0));
  std::vector<std::string> files;
  for (int k = 3; k < count; k++) files.push_back(read_bytes(args[k]));
  for (size_t k = 0; k + 1 < files.size(); k++) put_le(input, files[k].size(), 2);
  for (const std::string& f : files) input += f;
  write_bytes(out, input);
}

[[noreturn]] void usage() {
  fprintf(stderr,
          "usage: make_seeds inputs DIR | settle ARCHIVE WORK AS TIME | rename IN OUT FROM TO"
          " | zero-length IN OUT INDEX | blocks ARCHIVE PREFIX | round-trip OUT B0 B1 B2"
          " FILE...\n");
  exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) usage();
  const std::string step = argv[1];
  if (step == "inputs" && argc == 3) {
    make_inputs(argv[2]);
  } else if (step == "settle" && argc == 6) {
    settle(argv[2], argv[3], argv[4], strtoull(argv[5], nullptr, 0));
  } else if (step == "rename" && argc == 6) {
    rename_prefix(argv[2], argv[3], argv[4], argv[5]);
  } else if (step == "zero-length" && argc == 5) {
    zero_length(argv[2], argv[3], strtoul(argv[4], nullptr, 0));
  } else if (step == "blocks" && argc == 4) {
    write_runs(argv[2], argv[3]);
  } else if (step == "round-trip" && argc >= 7) {
    write_round_trip(argv[2], argv + 3, argc - 3);
  } else {
    usage();
  }
  return 0;
}
