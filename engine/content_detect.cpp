// Signature detection on the first chunk of a file. It reads a fixed set of header bytes
// (up to offset 35, and the text of a PNM header); a recognised format may open a region
// whose count is a 32-bit signed value. Size tests use exact 64-bit values, so a product of
// width and height or a size field plus 44 never wraps.
#include "engine/content_detect.h"

#include <cstring>

#include "engine/stream_io.h"

ContentAnalyzer g_analyzer;

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// White space as the C locale's isspace sees it.
bool is_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One "%d": leading white space, an optional sign, at least one digit; the value is kept
// modulo 2^32. Returns the offset after the number, or -1.
int64_t read_decimal(const uint8_t* text, uint32_t pos, uint32_t avail, int32_t& value) {
  while (pos < avail && is_space(text[pos])) pos++;
  bool negative = false;
  if (pos < avail && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    pos++;
  }
  if (pos >= avail || !is_digit(text[pos])) return -1;
  uint32_t v = 0;
  while (pos < avail && is_digit(text[pos])) {
    v = v * 10u + static_cast<uint32_t>(text[pos] - '0');
    pos++;
  }
  if (negative) v = 0u - v;
  value = low32_signed(v);
  return pos;
}

bool bytes_are(const uint8_t* p, const char* text) {
  return std::memcmp(p, text, std::strlen(text)) == 0;
}

}  // namespace

bool is_wave_header(const uint8_t* p) { return bytes_are(p, "RIFF") && bytes_are(p + 8, "WAVE"); }

bool take_wave_params(const uint8_t* p) {
  FilterParams& fp = g_filter_params;
  fp.sample_bytes = static_cast<uint8_t>(load_u16(p + 34) >> 3);
  fp.channels = static_cast<uint8_t>(load_u16(p + 22));
  if (fp.sample_bytes == 3) {
    fp.sample_bytes = 1;
    fp.channels = static_cast<uint8_t>(fp.channels * 3);
  }
  return audio_params_ok(fp);
}

int64_t find_digit_pair(const uint8_t* bytes, uint32_t from, uint32_t last) {
  for (uint32_t q = from; q <= last; q++) {
    if (is_digit(bytes[q]) && is_digit(bytes[q + 1])) return q;
  }
  return -1;
}

uint32_t pnm_numbers_start(const uint8_t* bytes, uint32_t count) {
  if (count <= 34) return 2;
  int64_t q = find_digit_pair(bytes, 2, count - 33);
  return q >= 0 ? static_cast<uint32_t>(q) : count - 32;
}

int pnm_read_numbers(const uint8_t* text, uint32_t avail, int32_t& width, int32_t& height) {
  int64_t pos = read_decimal(text, 0, avail, width);
  if (pos < 0) return 0;
  // The blank of the format matches any white space; the second number skips it anyway.
  if (read_decimal(text, static_cast<uint32_t>(pos), avail, height) < 0) return 1;
  return 2;
}

void ContentAnalyzer::analyzer_init() {
  region_type = 0;
  region_remaining = 0;
  std::memset(equal_count, 0, sizeof equal_count);
  std::memset(diff_sum, 0, sizeof diff_sum);
}

bool ContentAnalyzer::parse_pnm_size(const uint8_t* bytes, uint32_t count, uint64_t& product) {
  // A header shorter than its own signature has no numbers to read.
  const uint32_t start = pnm_numbers_start(bytes, count);
  if (start >= count) return false;
  int32_t width = 0, height = 0;
  int read = pnm_read_numbers(bytes + start, count - start, width, height);
  if (read >= 1) g_filter_params.image_width = static_cast<uint32_t>(width);
  if (read < 2) return false;
  g_filter_params.image_height = static_cast<uint32_t>(height);
  product = static_cast<uint64_t>(g_filter_params.image_width) * g_filter_params.image_height;
  return true;
}

int32_t ContentAnalyzer::detect_file_type_checked(const uint8_t* bytes, uint32_t length) {
  region_type = CONTENT_GENERIC;
  region_remaining = 0;
  if (length < DETECT_MIN_LEN) return CONTENT_GENERIC;
  return detect_file_type(bytes, length);
}

int32_t ContentAnalyzer::detect_file_type(const uint8_t* b, uint32_t length) {
  const int64_t file_size = g_progress.file_size;
  const int32_t whole_file = low32_signed(static_cast<uint64_t>(file_size));
  FilterParams& fp = g_filter_params;
  auto open_region = [this](int32_t type, int32_t count) {
    region_type = type;
    region_remaining = count;
    return type;
  };
  uint64_t product = 0;

  switch (b[0]) {
    case 'B':  // BMP, 24 bits per pixel
      if (b[1] == 'M') {
        const BmpHeader bmp = read_bmp_header(b);
        if (bmp.bits_per_pixel == 24 && bmp_dimensions_ok(bmp)) {
          set_bmp_params(bmp, 3);
          return open_region(CONTENT_IMAGE, low32_signed(bmp.file_size));
        }
      }
      break;
    case 'M':  // executable
      if (b[1] == 'Z' && b[2] == 0x90 && b[3] == 0x00 && b[4] == 0x03) return CONTENT_EXECUTABLE;
      break;
    case 'P':  // PNM P6
      // The dimensions are tested before the size so that 3 x width x height cannot wrap;
      // all three tests must pass either way.
      if (b[1] == '6' && b[2] == 0x0A && parse_pnm_size(b, length, product) &&
          dimension_ok(fp.image_width) && dimension_ok(fp.image_height) &&
          static_cast<int64_t>(3 * product) <= file_size) {
        fp.sample_bytes = 1;
        fp.channels = 3;
        return open_region(CONTENT_IMAGE, whole_file);
      }
      break;
    case 'R':  // RIFF WAVE
      if (is_wave_header(b)) {
        const uint32_t riff_size = wave_riff_size(b);
        // The size a header claims may run past the file's by an eighth: a tuned allowance
        // that the archives' bytes depend on.
        if (take_wave_params(b) && static_cast<int64_t>(riff_size) + 44 <= 9 * file_size / 8) {
          return open_region(CONTENT_AUDIO, low32_signed(riff_size));
        }
        return CONTENT_GENERIC;
      }
      break;
    case 0xD0:  // OLE compound document
      if (b[1] == 0xCF && b[2] == 0x11 && b[3] == 0xE0) return CONTENT_COMPOUND;
      break;
    case 'I':
      if (b[1] == 'I' && b[2] == '*' && b[3] == 0x00) return open_region(CONTENT_GENERIC, whole_file);
      if (b[1] == 'D' && b[2] == '3') return open_region(CONTENT_MEDIA, whole_file);
      break;
    case '0':  // ASF
      if (b[1] == '&' && b[2] == 0xB2 && b[3] == 'u') return open_region(CONTENT_MEDIA, whole_file);
      break;
    case 'G':
      if (bytes_are(b, "GIF8")) return open_region(CONTENT_MEDIA, whole_file);
      break;
    default:
      break;
  }

  // The tail: ISO media brands first, whatever the first byte.
  const uint8_t* brand = b + 8;
  if (bytes_are(brand, "isom") || bytes_are(brand, "mp42") || bytes_are(brand, "3gp5") ||
      bytes_are(brand, "MSNV")) {
    return open_region(CONTENT_MEDIA, whole_file);
  }
  switch (b[0]) {
    case 0xFF:  // JPEG
      if (b[1] == 0xD8 && b[2] == 0xFF && (b[3] == 0xE0 || b[3] == 0xE1)) {
        return open_region(CONTENT_COMPRESSED, whole_file);
      }
      return CONTENT_GENERIC;
    case 'O':
      if (bytes_are(b, "OggS")) return open_region(CONTENT_COMPRESSED, whole_file);
      return CONTENT_GENERIC;
    case 0x89:
      if (bytes_are(b + 1, "PNG") && b[4] == 0x0D) return open_region(CONTENT_COMPRESSED, whole_file);
      return CONTENT_GENERIC;
    case 'f':
      if (bytes_are(b, "fLaC")) return open_region(CONTENT_COMPRESSED, whole_file);
      return CONTENT_GENERIC;
    case 'P':  // PNM P5; the byte after the digit is not tested here
      if (b[1] == '5' && parse_pnm_size(b, length, product) && dimension_ok(fp.image_width) &&
          dimension_ok(fp.image_height) && static_cast<int64_t>(product) <= file_size) {
        fp.channels = 1;
        fp.sample_bytes = 1;
        return open_region(CONTENT_IMAGE, whole_file);
      }
      return CONTENT_GENERIC;
    case 'B':  // BMP, 8 bits per pixel
      if (b[1] == 'M') {
        const BmpHeader bmp = read_bmp_header(b);
        if (bmp.bits_per_pixel == 8 && bmp_dimensions_ok(bmp)) {
          set_bmp_params(bmp, 1);
          return open_region(CONTENT_IMAGE, low32_signed(bmp.file_size));
        }
      }
      return CONTENT_GENERIC;
    default:  // TGA, uncompressed or run-length true colour; 32-bit pixels get 3 channels too
      if (b[0] == 0 && b[1] == 0 && b[3] == 0 && (b[2] == 2 || b[2] == 10) &&
          (b[16] == 24 || b[16] == 32) && load_u16(b + 12) >= 16) {
        fp.image_width = load_u16(b + 12);
        fp.channels = 3;
        fp.sample_bytes = 1;
        return open_region(CONTENT_IMAGE, whole_file);
      }
      return CONTENT_GENERIC;
  }
}
