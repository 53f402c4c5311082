// Small files of real kinds, built byte by byte for tests: WAVE, BMP, PNM and TGA images
// with well-formed headers, and sample data with structure the content analysis can see.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

void put_u16(Bytes& b, size_t offset, uint32_t v);
void put_u32(Bytes& b, size_t offset, uint32_t v);
void append(Bytes& b, const std::string& text);

// A 44-byte RIFF WAVE header followed by data; the RIFF size field is 36 + data size.
Bytes wav_file(uint16_t bits, uint16_t channels, const Bytes& data);
// A BMP with a 54-byte header (and a 1024-byte palette for 8 bits per pixel); the size
// field holds the whole file's size.
Bytes bmp_file(uint16_t bits, uint32_t width, uint32_t height, const Bytes& pixels);
// "P5\n" or "P6\n", then header_text (default "<width> <height>\n255\n"), then the pixels.
Bytes pnm_file(char kind, uint32_t width, uint32_t height, const Bytes& pixels,
               const std::string& header_text = "");
// An uncompressed true-colour TGA (18-byte header) of the given bits per pixel.
Bytes tga_file(uint8_t bits, uint16_t width, uint16_t height, const Bytes& pixels);

// Smooth 16-bit stereo audio: two slow sine-like waves with a little noise.
Bytes stereo16_samples(size_t frames, uint32_t seed);
// A smooth picture: channels interleaved, each a gentle gradient with a little noise.
Bytes gradient_pixels(uint32_t width, uint32_t height, uint32_t channels, uint32_t seed);
Bytes random_bytes(size_t n, uint32_t seed);

}  // namespace fixtures
