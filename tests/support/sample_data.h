// Reproducible file contents for the round trips: text, tables, media files whose headers the
// content detection recognises, and incompressible bytes.
#pragma once

#include <cstdint>
#include <string>

namespace samples {

// Words and lines, like prose or a log; compresses well.
std::string text(size_t n, uint32_t seed);
// Fixed-size records of slowly growing numbers: the delta filters' kind of data.
std::string table(size_t records, uint32_t seed);
std::string random(size_t n, uint32_t seed);
// 16-bit stereo WAVE of the given number of frames.
std::string wav(size_t frames, uint32_t seed);
// 24-bit BMP.
std::string bmp(uint32_t width, uint32_t height, uint32_t seed);
// PNM: 'P6' colour or 'P5' grey.
std::string pnm(char kind, uint32_t width, uint32_t height, uint32_t seed);
// A mixture of text, runs and random stretches, n bytes.
std::string mixed(size_t n, uint32_t seed);

}  // namespace samples
