// Slice analysis. While a region is open a slice takes its type and counts it down; when no
// region is open the slice is scanned for an embedded BMP, PNM or WAVE header; failing that,
// the bytes themselves are tested for machine code, text and delta structure. The entropy is
// summed in a fixed order with every term rounded to single precision, so the threshold
// falls the same way on every build.
#include "engine/slice_analysis.h"

#include <cmath>
#include <cstring>

#include "engine/stream_io.h"

namespace {

constexpr uint32_t BYTE_VALUES = 256;

// The embedded scan may meet many PNM signatures in one slice. Their numbers are read from
// a start that depends only on where the next digit pair lies before the slice's fixed
// bound, so the digit search and the parse are remembered between candidates: the scan
// stays linear in the slice length.
class PnmScanCache {
 public:
  PnmScanCache(const uint8_t* slice, uint32_t length) : slice_(slice), length_(length) {}

  // parse_pnm_size (slice + i, length - i), with its effect on g_filter_params.
  bool parse(uint32_t i, uint64_t& product) {
    // With count = length - i > 34 (always true here) the search covers i + 2 to length - 33.
    const uint32_t from = i + 2;
    if (!searched_ || (pair_ >= 0 && pair_ < from)) {
      pair_ = find_digit_pair(slice_, from, length_ - 33);
      searched_ = true;
    }
    const uint32_t start = pair_ >= 0 ? static_cast<uint32_t>(pair_) : length_ - 32;
    if (!parsed_ || start != parsed_start_) {
      read_ = pnm_read_numbers(slice_ + start, length_ - start, width_, height_);
      parsed_start_ = start;
      parsed_ = true;
    }
    if (read_ >= 1) g_filter_params.image_width = static_cast<uint32_t>(width_);
    if (read_ < 2) return false;
    g_filter_params.image_height = static_cast<uint32_t>(height_);
    product = static_cast<uint64_t>(g_filter_params.image_width) * g_filter_params.image_height;
    return true;
  }

 private:
  const uint8_t* slice_;
  uint32_t length_;
  bool searched_ = false;
  int64_t pair_ = -1;  // first digit pair at or after the last search's start, or -1
  bool parsed_ = false;
  uint32_t parsed_start_ = 0;
  int read_ = 0;
  int32_t width_ = 0, height_ = 0;
};

bool is_text_byte(uint32_t v) {
  if ((v >= 'A' && v <= 'Z') || (v >= 'a' && v <= 'z')) return true;
  switch (v) {
    case ' ': case '"': case '(': case ')': case '/': case '<': case '=': case '>':
    case '\\': case '_':
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t ContentAnalyzer::analyze_slice(const uint8_t* bytes, uint32_t length) {
  if (length <= SHORT_SLICE_MAX) return region_type;
  if (region_remaining > 0) {
    region_remaining -= static_cast<int32_t>(length);
    return region_type;
  }

  if (region_remaining == 0) {
    // Sizes are compared with what is left of the file from the start of the current chunk.
    const int64_t rest = g_progress.file_size - g_progress.file_pos;
    const int64_t file_size = g_progress.file_size;
    FilterParams& fp = g_filter_params;
    PnmScanCache pnm(bytes, length);
    auto open_region = [this, length](int32_t type, uint64_t size) {
      region_type = type;
      region_remaining = low32_signed(size - length);
      return type;
    };
    uint64_t product = 0;
    for (uint32_t i = 0; i + EMBEDDED_SCAN_TAIL < length; i++) {
      const uint8_t* p = bytes + i;
      switch (p[0]) {
        case 'B': {
          if (p[1] != 'M') break;
          const BmpHeader bmp = read_bmp_header(p);
          if (!bmp_dimensions_ok(bmp)) break;
          if (bmp.bits_per_pixel == 24 && static_cast<int64_t>(bmp.file_size) <= rest) {
            set_bmp_params(bmp, 3);
            return open_region(CONTENT_IMAGE, bmp.file_size);
          }
          if (bmp.bits_per_pixel == 8 && static_cast<int64_t>(bmp.file_size) < rest) {
            set_bmp_params(bmp, 1);
            return open_region(CONTENT_IMAGE, bmp.file_size);
          }
          break;
        }
        case 'P':
          if ((p[1] != '5' && p[1] != '6') || p[2] != 0x0A || !pnm.parse(i, product) ||
              !dimension_ok(fp.image_width) || !dimension_ok(fp.image_height)) {
            break;
          }
          if (p[1] == '5' && static_cast<int64_t>(product) < rest) {
            fp.channels = 1;
            fp.sample_bytes = 1;
            return open_region(CONTENT_IMAGE, product);
          }
          if (p[1] == '6' && static_cast<int64_t>(3 * product) <= rest) {
            fp.sample_bytes = 1;
            fp.channels = 3;
            return open_region(CONTENT_IMAGE, 3 * product);
          }
          break;
        case 'R':
          if (!is_wave_header(p)) break;
          if (take_wave_params(p) && static_cast<int64_t>(wave_riff_size(p)) + 44 <= file_size) {
            return open_region(CONTENT_AUDIO, wave_riff_size(p));
          }
          break;
        default:
          break;
      }
    }
  }

  // Content tests.
  region_remaining = 0;
  uint32_t histogram[BYTE_VALUES] = {};
  for (uint32_t q = 0; q < length; q++) histogram[bytes[q]]++;

  float entropy = 0.0f;
  const double inv_length = 1.0 / length;
  for (uint32_t v = 0; v < BYTE_VALUES; v++) {
    if (histogram[v] == 0) continue;
    const double p = histogram[v] * inv_length;
    entropy = static_cast<float>(entropy - p * (std::log(p) * 1.4426950408889634));
  }

  // The thresholds below are tuned fractions of the slice; the archives' bytes depend on
  // them. Machine code: x86's mov (0x8B), call (0xE8) and jmp (0xE9) opcodes are frequent.
  region_type = CONTENT_GENERIC;
  const uint32_t jumps = histogram[0x8B] + histogram[0xE8] + histogram[0xE9];
  if (histogram[0x8B] > length / 256 && jumps > length / 64) return CONTENT_GENERIC;

  uint32_t text = 0;
  for (uint32_t v = 0; v < BYTE_VALUES; v++) {
    if (is_text_byte(v)) text += histogram[v];
  }
  if (text > length / 4) return CONTENT_GENERIC;  // text: a quarter of letters and markup

  const int32_t k = measure_delta_strides(bytes, length);
  if (k < 0) return CONTENT_GENERIC;
  const float scaled = entropy * 100.0f;
  if (static_cast<uint32_t>(scaled) > DELTA_ENTROPY_MIN) return CONTENT_DELTA + k;
  return CONTENT_GENERIC;
}

int32_t ContentAnalyzer::measure_delta_strides(const uint8_t* bytes, uint32_t length) {
  std::memset(equal_count, 0, sizeof equal_count);
  std::memset(diff_sum, 0, sizeof diff_sum);
  for (int j = 0; j < NUM_DELTA_DISTANCES; j++) {
    const uint32_t d = static_cast<uint32_t>(DELTA_DISTANCES[j]);
    uint32_t equal = 0, sum = 0;
    for (uint32_t q = 0; q + DELTA_TAIL < length; q++) {
      const int32_t diff = static_cast<int32_t>(bytes[q]) - static_cast<int32_t>(bytes[q + d]);
      equal += diff == 0;
      sum += static_cast<uint32_t>(diff < 0 ? -diff : diff);
    }
    equal_count[j] = equal;
    diff_sum[j] = sum;
  }

  int32_t k = 0;
  uint32_t min_equal = equal_count[0], max_sum = diff_sum[0];
  for (int j = 1; j < NUM_DELTA_DISTANCES; j++) {
    if (diff_sum[j] < diff_sum[k]) k = j;
    if (equal_count[j] < min_equal) min_equal = equal_count[j];
    if (diff_sum[j] > max_sum) max_sum = diff_sum[j];
  }
  // Delta data: the best distance's differences are much smaller than the worst one's (a
  // quarter, or 15 per byte below it), its equal pairs over three times the fewest, and
  // under 0.3 of the bytes equal to the next one. Tuned values; the archives' bytes depend
  // on them.
  const uint64_t best = diff_sum[k];
  const bool much_smaller = 4 * best < max_sum || 15 * static_cast<uint64_t>(length) + best < max_sum;
  const bool more_equal = equal_count[k] > 3 * static_cast<uint64_t>(min_equal);
  const bool few_runs = 0.3 * length > static_cast<double>(equal_count[0]);
  return much_smaller && more_equal && few_runs ? k : -1;
}
