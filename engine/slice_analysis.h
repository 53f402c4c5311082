// Slice analysis: the content type of one stretch of a file's bytes, continuing the region
// that detection (or an earlier slice) opened in g_analyzer. The operations are members of
// ContentAnalyzer (content_detect.h): analyze_slice and measure_delta_strides.
#pragma once

#include <cstdint>

#include "engine/content_detect.h"

// Slices up to this length take the region's type without analysis and leave it as it is.
constexpr uint32_t SHORT_SLICE_MAX = 511;
// A header must start at least this many bytes before the end of a slice to be seen.
constexpr uint32_t EMBEDDED_SCAN_TAIL = 64;
// Bytes at the end of a slice that are never the first of a compared pair.
constexpr uint32_t DELTA_TAIL = 16;
// Entropy times 100 (bits per byte) above which delta-like data gets a delta type.
constexpr uint32_t DELTA_ENTROPY_MIN = 501;
