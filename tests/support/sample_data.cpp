/*
 * Generates reproducible contents as strings: each generator seeds its own mt19937, and the media
 * ones put fixtures' sample data behind fixtures' headers and copy the bytes into a string.
 */
#include "support/sample_data.h"

#include <random>

#include "support/media_fixtures.h"

namespace samples {

namespace {

std::string to_string(const fixtures::Bytes& b) { return std::string(b.begin(), b.end()); }

const char* const WORDS[] = {"archive", "window", "block", "the",     "of",    "entry",
                             "stream",  "match",  "kru",   "segment", "and",   "filter",
                             "range",   "coder",  "a",     "to",      "table", "image"};

}  // namespace

std::string text(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(n + 16);
  int line = 0;
  while (out.size() < n) {
    // Lines are numbered "1: ", "2: " and so on and hold 4 to 12 words, the last followed by
    // ".\n".
    out += std::to_string(++line) + ": ";
    int words = 4 + static_cast<int>(rng() % 9);
    for (int w = 0; w < words; w++) {
      out += WORDS[rng() % (sizeof WORDS / sizeof WORDS[0])];
      out += w + 1 < words ? " " : ".\n";
    }
  }
  // Cut to exactly n bytes, usually in the middle of a line.
  out.resize(n);
  return out;
}

std::string table(size_t records, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  uint32_t id = 1000, value = 50000;
  for (size_t k = 0; k < records; k++) {
    id += 1 + rng() % 3;
    value += rng() % 40;
    // Each 8-byte record is id then value, both little-endian; id grows by 1 to 3 and value by 0
    // to 39 per record, so the first id is 1001 to 1003.
    for (int b = 0; b < 4; b++) out += static_cast<char>(id >> (8 * b));
    for (int b = 0; b < 4; b++) out += static_cast<char>(value >> (8 * b));
  }
  return out;
}

std::string random(size_t n, uint32_t seed) { return to_string(fixtures::random_bytes(n, seed)); }

std::string wav(size_t frames, uint32_t seed) {
  return to_string(fixtures::wav_file(16, 2, fixtures::stereo16_samples(frames, seed)));
}

std::string bmp(uint32_t width, uint32_t height, uint32_t seed) {
  return to_string(fixtures::bmp_file(24, width, height,
                                      fixtures::gradient_pixels(width, height, 3, seed)));
}

std::string pnm(char kind, uint32_t width, uint32_t height, uint32_t seed) {
  // P6 gets three channels, any other kind one.
  uint32_t channels = kind == '6' ? 3 : 1;
  return to_string(fixtures::pnm_file(kind, width, height,
                                      fixtures::gradient_pixels(width, height, channels, seed)));
}

std::string mixed(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  // The last piece can overshoot n by less than 60000 bytes before the resize.
  out.reserve(n + 70000);
  while (out.size() < n) {
    switch (rng() % 3) {
      case 0: out += text(20000 + rng() % 40000, rng()); break;
      case 1: out += std::string(1000 + rng() % 5000, static_cast<char>(rng())); break;
      default: out += random(5000 + rng() % 20000, rng()); break;
    }
  }
  out.resize(n);
  return out;
}

}  // namespace samples
