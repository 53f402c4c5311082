/*
 * Builds small media files in memory: each builder zero-fills a fixed-size header, sets the fields
 * its format needs with the little-endian helpers and appends the caller's data unchanged. The
 * sample generators seed their own mt19937, so a seed always gives the same bytes.
 */
#include "support/media_fixtures.h"

#include <cmath>
#include <random>

namespace fixtures {

void put_u16(Bytes& b, size_t offset, uint32_t v) {
  b[offset] = static_cast<uint8_t>(v);
  b[offset + 1] = static_cast<uint8_t>(v >> 8);
}

// Low byte first: 0x12345678 is stored as 78 56 34 12.
void put_u32(Bytes& b, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; i++) b[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

void append(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

Bytes wav_file(uint16_t bits, uint16_t channels, const Bytes& data) {
  Bytes b(44, 0);
  b[0] = 'R', b[1] = 'I', b[2] = 'F', b[3] = 'F';
  put_u32(b, 4, static_cast<uint32_t>(36 + data.size()));
  b[8] = 'W', b[9] = 'A', b[10] = 'V', b[11] = 'E';
  b[12] = 'f', b[13] = 'm', b[14] = 't', b[15] = ' ';
  // PCM format chunk of 16 bytes, format 1, 44100 per second; for 16-bit stereo the byte rate is
  // 44100 * 2 * 2 = 176400 and the block align 4.
  put_u32(b, 16, 16);
  put_u16(b, 20, 1);
  put_u16(b, 22, channels);
  put_u32(b, 24, 44100);
  put_u32(b, 28, 44100u * channels * (bits / 8));
  put_u16(b, 32, static_cast<uint32_t>(channels * (bits / 8)));
  put_u16(b, 34, bits);
  b[36] = 'd', b[37] = 'a', b[38] = 't', b[39] = 'a';
  put_u32(b, 40, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes bmp_file(uint16_t bits, uint32_t width, uint32_t height, const Bytes& pixels) {
  const uint32_t palette = bits == 8 ? 1024 : 0;
  // A 14-byte file header and a 40-byte info header, then any palette; fields not set, such as
  // compression, stay zero.
  Bytes b(54 + palette, 0);
  b[0] = 'B', b[1] = 'M';
  put_u32(b, 2, static_cast<uint32_t>(54 + palette + pixels.size()));
  put_u32(b, 10, 54 + palette);
  put_u32(b, 14, 40);
  put_u32(b, 18, width);
  put_u32(b, 22, height);
  put_u16(b, 26, 1);
  put_u16(b, 28, bits);
  put_u32(b, 34, static_cast<uint32_t>(pixels.size()));
  for (uint32_t i = 0; i < palette / 4; i++) {
    // A grey ramp: entry i holds i in its three colour bytes and 0 in the fourth.
    for (int c = 0; c < 3; c++) b[54 + 4 * i + c] = static_cast<uint8_t>(i);
  }
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

Bytes pnm_file(char kind, uint32_t width, uint32_t height, const Bytes& pixels,
               const std::string& header_text) {
  Bytes b = {'P', static_cast<uint8_t>(kind), '\n'};
  // A non-empty header_text replaces the size and maximum lines whole; by default width 4, height
  // 2 gives "P5\n4 2\n255\n".
  append(b, header_text.empty()
                ? std::to_string(width) + " " + std::to_string(height) + "\n255\n"
                : header_text);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

Bytes tga_file(uint8_t bits, uint16_t width, uint16_t height, const Bytes& pixels) {
  Bytes b(18, 0);
  // Image type 2, no ID field, no colour map, descriptor byte 0.
  b[2] = 2;
  put_u16(b, 12, width);
  put_u16(b, 14, height);
  b[16] = bits;
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

Bytes stereo16_samples(size_t frames, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(frames * 4);
  for (size_t i = 0; i < frames; i++) {
    double t = static_cast<double>(i);
    int left = static_cast<int>(9000 * std::sin(t / 40.0) + 3000 * std::sin(t / 7.3)) +
               static_cast<int>(rng() % 17) - 8;
    int right = static_cast<int>(0.8 * left + 1500 * std::sin(t / 55.0)) +
                static_cast<int>(rng() % 9) - 4;
    for (int v : {left, right}) {
      // The cast keeps the two's-complement bits, stored low byte first; a frame is 4 bytes.
      uint16_t u = static_cast<uint16_t>(v);
      b.push_back(static_cast<uint8_t>(u));
      b.push_back(static_cast<uint8_t>(u >> 8));
    }
  }
  return b;
}

Bytes gradient_pixels(uint32_t width, uint32_t height, uint32_t channels, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(static_cast<size_t>(width) * height * channels);
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      for (uint32_t c = 0; c < channels; c++) {
        // Cut to its low 8 bits, so the gradient wraps; rng() % 5 adds 0 to 4.
        uint32_t v = (x * (c + 1) + y * 2 + c * 40 + (x * y) / 64) + rng() % 5;
        b.push_back(static_cast<uint8_t>(v));
      }
    }
  }
  return b;
}

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

}  // namespace fixtures
