// Golden archives: a fixed set of generated inputs is added under each group of settings, and
// the SHA-256 of the archive must equal the value recorded when the format was settled. Any
// change to the engine or the entry writer that alters one byte of an archive fails here, on
// every build the suite runs against.
//
// The inputs come from a small explicit generator (no library distributions, no floating
// point), so they are the same on every machine. The archive holds the full path of the
// working directory, which is new for every run: the fingerprint is taken over the entries
// with that prefix cut from each name and the times of the directory levels above it left out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/archive_model.h"
#include "support/entry_writer.h"
#include "support/file_tree.h"
#include "support/roundtrip.h"
#include "support/sha256.h"
#include "support/xorshift.h"

namespace am = archive_model;

namespace {

using Rng = XorShift32;

void put_le(std::string& out, uint32_t v, int bytes) {
  for (int k = 0; k < bytes; k++) out += static_cast<char>(v >> (8 * k));
}

const char* const WORDS[] = {"the",    "archive", "window", "of",    "block",  "and",
                             "stream", "entry",   "match",  "to",    "filter", "a",
                             "coder",  "segment", "range",  "table", "image",  "sound"};

std::string text(size_t n, uint32_t seed) {
  Rng rng(seed);
  std::string out;
  while (out.size() < n) {
    int words = 3 + static_cast<int>(rng.below(12));
    for (int w = 0; w < words; w++) {
      out += WORDS[rng.below(sizeof WORDS / sizeof WORDS[0])];
      out += w + 1 < words ? " " : ".\n";
    }
  }
  out.resize(n);
  return out;
}

std::string code(size_t n, uint32_t seed) {
  Rng rng(seed);
  const char* const types[] = {"int", "uint32_t", "size_t", "const char*", "bool"};
  const char* const names[] = {"pos", "end", "count", "length", "index", "value", "result"};
  std::string out;
  int fn = 0;
  while (out.size() < n) {
    out += "static " + std::string(types[rng.below(5)]) + " function_" + std::to_string(fn++) +
           "(int " + names[rng.below(7)] + ") {\n";
    int lines = 2 + static_cast<int>(rng.below(8));
    for (int l = 0; l < lines; l++) {
      std::string a = names[rng.below(7)], b = names[rng.below(7)];
      switch (rng.below(4)) {
        case 0: out += "  " + a + " += " + b + " * " + std::to_string(rng.below(100)) + ";\n"; break;
        case 1: out += "  if (" + a + " < " + b + ") return " + a + ";\n"; break;
        case 2: out += "  for (int i = 0; i < " + b + "; i++) " + a + "++;\n"; break;
        default: out += "  // " + std::string(WORDS[rng.below(18)]) + " " + a + "\n"; break;
      }
    }
    out += "  return 0;\n}\n\n";
  }
  out.resize(n);
  return out;
}

std::string random_bytes(size_t n, uint32_t seed) {
  Rng rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng.next() >> 24);
  return out;
}

// A triangle wave of the given period and amplitude, plus a little noise.
int32_t wave(uint32_t t, uint32_t period, int32_t amplitude, Rng& rng) {
  int32_t phase = static_cast<int32_t>(t % period);
  int32_t half = static_cast<int32_t>(period / 2);
  int32_t tri = phase < half ? phase : 2 * half - phase;
  return (tri * 2 * amplitude) / half - amplitude + static_cast<int32_t>(rng.below(33)) - 16;
}

std::string wav(uint32_t frames, uint16_t channels, uint16_t bits, uint32_t seed) {
  Rng rng(seed);
  const uint32_t sample_bytes = bits / 8u;
  const uint32_t data_size = frames * channels * sample_bytes;
  std::string out = "RIFF";
  put_le(out, 36 + data_size, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, channels, 2);
  put_le(out, 44100, 4);
  put_le(out, 44100 * channels * sample_bytes, 4);
  put_le(out, channels * sample_bytes, 2);
  put_le(out, bits, 2);
  out += "data";
  put_le(out, data_size, 4);
  for (uint32_t t = 0; t < frames; t++) {
    for (uint32_t c = 0; c < channels; c++) {
      int32_t v = wave(t, 180 + 70 * c, bits == 16 ? 12000 : 100, rng);
      if (bits == 16) put_le(out, static_cast<uint32_t>(v) & 0xFFFF, 2);
      else out += static_cast<char>(128 + v);
    }
  }
  return out;
}

// Smooth areas with a band of noise: what the image filters are for.
uint8_t pixel(uint32_t x, uint32_t y, uint32_t c, Rng& rng) {
  uint32_t v = (x * (2 + c) + y * 3) / 2;
  if (y % 64 > 48) v += rng.below(40);
  return static_cast<uint8_t>(v);
}

std::string bmp(uint32_t width, uint32_t height, uint32_t seed) {
  Rng rng(seed);
  const uint32_t row = (width * 3 + 3) & ~3u;
  std::string out = "BM";
  put_le(out, 54 + row * height, 4);
  put_le(out, 0, 4);
  put_le(out, 54, 4);
  put_le(out, 40, 4);
  put_le(out, width, 4);
  put_le(out, height, 4);
  put_le(out, 1, 2);
  put_le(out, 24, 2);
  put_le(out, 0, 4);
  put_le(out, row * height, 4);
  put_le(out, 2835, 4);
  put_le(out, 2835, 4);
  put_le(out, 0, 4);
  put_le(out, 0, 4);
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      for (uint32_t c = 0; c < 3; c++) out += static_cast<char>(pixel(x, y, c, rng));
    }
    out.append(row - width * 3, '\0');
  }
  return out;
}

std::string pgm(uint32_t width, uint32_t height, uint32_t seed) {
  Rng rng(seed);
  std::string out = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) out += static_cast<char>(pixel(x, y, 0, rng));
  }
  return out;
}

// Records of 32 bytes: an id, a time and a price that grow slowly, and a name field.
std::string records(uint32_t count, uint32_t seed) {
  Rng rng(seed);
  const char* const items[] = {"bolt", "nut", "washer", "screw", "rivet"};
  std::string out;
  uint32_t id = 7000, time = 1600000000, price = 250000;
  for (uint32_t k = 0; k < count; k++) {
    id += 1;
    time += 1 + rng.below(90);
    price += rng.below(200) - 100;
    put_le(out, id, 4);
    put_le(out, time, 4);
    put_le(out, price, 4);
    std::string name = items[rng.below(5)];
    name.resize(20, ' ');
    out += name;
  }
  return out;
}

// Records of 8 bytes, two counters that grow slowly: delta data at a distance of 8.
std::string ticks(uint32_t count, uint32_t seed) {
  Rng rng(seed);
  std::string out;
  uint32_t id = 1000, value = 50000;
  for (uint32_t k = 0; k < count; k++) {
    id += 1 + rng.below(3);
    value += rng.below(40);
    put_le(out, id, 4);
    put_le(out, value, 4);
  }
  return out;
}

// A run longer than the longest match right at the start, then shorter runs of other bytes.
std::string runs(uint32_t seed) {
  Rng rng(seed);
  std::string out(300000, 'A');
  for (int k = 0; k < 200; k++) out.append(1 + rng.below(3000), static_cast<char>(rng.next()));
  return out;
}

// Larger than the smallest window: pieces of one text with small changes, so that matches
// reach back across the window's wrap.
std::string window_wrapper(size_t n, uint32_t seed) {
  Rng rng(seed);
  const std::string base = text(1 << 20, seed + 1);
  std::string out;
  out.reserve(n + 70000);
  while (out.size() < n) {
    size_t from = rng.below(static_cast<uint32_t>(base.size() - 65536));
    out.append(base, from, 4096 + rng.below(61440));
    out += static_cast<char>(rng.next());
  }
  out.resize(n);
  return out;
}

struct GoldenCase {
  const char* label;
  std::vector<std::string> switches;
  bool with_window_wrapper;
  const char* sha256;
};

// Every entry of the archive with the working directory cut from its name and the times of
// the directory levels above the working directory dropped.
std::string fingerprint_input(const std::string& archive, const std::string& work) {
  const size_t prefix = work.size() - 1;  // the stored name has no leading separator
  size_t outer_levels = 0;
  for (char c : work) outer_levels += c == '/';
  std::string out;
  for (const am::Entry& e : am::parse(archive)) {
    std::string name = e.name.size() >= prefix ? e.name.substr(prefix) : "<" + e.name + ">";
    out += static_cast<char>(e.flags);
    out += name;
    out += '\0';
    out += le64(e.file_size) + le64(e.window_size);
    size_t body = e.body_offset;
    if (!e.has_data()) body += 8 * outer_levels;
    const size_t end = e.offset + e.length;
    if (body < end) out += archive.substr(body, end - body);
  }
  return out;
}

class GoldenArchive : public RoundTripTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenArchive, SameBytesAsRecorded) {
  const GoldenCase& c = GetParam();
  // Unique extensions give the file list one order on every system.
  int k = 0;
  put_file(path("src"), "prose.txt", text(150000, 11), test_time(k++));
  put_file(path("src"), "code.cpp", code(120000, 12), test_time(k++));
  put_file(path("src"), "noise.bin", random_bytes(70000, 13), test_time(k++));
  put_file(path("src"), "stereo.wav", wav(40000, 2, 16, 14), test_time(k++));
  put_file(path("src"), "mono.snd", wav(30000, 1, 8, 15), test_time(k++));
  put_file(path("src"), "photo.bmp", bmp(203, 150, 16), test_time(k++));
  put_file(path("src"), "scan.pgm", pgm(256, 200, 17), test_time(k++));
  put_file(path("src"), "parts.tbl", records(6000, 18), test_time(k++));
  put_file(path("src"), "ticks.rec", ticks(25000, 21), test_time(k++));
  put_file(path("src"), "runs.dat", runs(19), test_time(k++));
  put_file(path("src"), "empty.nil", "", test_time(k++));
  std::vector<std::string> args = c.switches;
  args.push_back("golden.kru");
  args.push_back("src/*");
  if (c.with_window_wrapper) {
    put_file(path("big"), "wrap.log", window_wrapper(9u << 20, 20), test_time(k++));
    stamp_directories(path("big"), 40);
    args.push_back("big/*");
  }
  stamp_directories(path("src"), 30);

  ASSERT_NO_FATAL_FAILURE(add(args));
  const std::string archive = read_file(path("golden.kru"));
  const std::string digest = sha256_hex(fingerprint_input(archive, work_));
  EXPECT_EQ(digest, c.sha256) << "settings " << c.label << ": the archive bytes changed ("
                              << archive.size() << " bytes)";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, GoldenArchive,
    ::testing::Values(
        GoldenCase{"defaults", {}, false,
                   "452510f583b099c85b7565398af4bf69b87db0eb92da39f1ea3c454ec0aa53fa"},
        GoldenCase{"solid", {"-s"}, false,
                   "f03fca471b9656f25ed344e7ce3866f13e739600828b9bee193b40adeb27120d"},
        GoldenCase{"m1", {"-m1"}, false,
                   "4221e65df96ad2cde083dd5085fb5ff973509e4cf330cb9064a9ac170d285f9b"},
        GoldenCase{"m9", {"-m9"}, false,
                   "7f03aac02b77231cb7ad3923489c8027e345c7d0e11ec89dd73d91826fb7361b"},
        GoldenCase{"mx9", {"-mx9"}, false,
                   "70495c230fb3768b7fbfe6006ea2a04eedb6b09dce24c0cbe957541404007452"},
        GoldenCase{"b0_h0", {"-b0", "-h0"}, true,
                   "0eeb19b21eaa5578109e8eee367f1b5d431af9a893a38705ffb23b78339845ce"},
        GoldenCase{"h7", {"-h7"}, false,
                   "8574c9df9b06600f894aac69f08f779cc4acc9498649977b9de93766134460ab"}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.label); });

}  // namespace
