// Writes the generated kinds of the benchmark's data set: sound, images and tables of
// fixed-width records. Every byte comes from one fixed seed and fixed sizes, so two runs on
// the same machine write the same files.
//
//   bench_data wav|image|records DIR
//
//   wav      16-bit stereo at 44.1 kHz and 8-bit mono at 22.05 kHz: notes with decaying
//            envelopes, a little noise, quiet gaps                      (about 10 MB)
//   image    24-bit BMP (one with row padding), binary PPM and PGM: gradients, flat shapes,
//            a textured patch and sensor noise                          (about 10 MB)
//   records  two tables of little-endian records: counters, time stamps, random walks,
//            floats, categories and zero-padded names                   (about 6 MB)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;

// splitmix64: small, fast and the same everywhere.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  // Roughly normal, mean 0, spread about `amplitude`: a sum of four uniforms.
  int noise(int amplitude) {
    int64_t sum = 0;
    for (int i = 0; i < 4; i++) sum += static_cast<int64_t>(below(2001)) - 1000;
    return static_cast<int>(sum * amplitude / 2000);
  }
};

Random g_random{20261215};

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

void put64(Bytes& b, int64_t v) {
  put32(b, static_cast<uint32_t>(v));
  put32(b, static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool write_file(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

// ---- sound ----

Bytes wav_header(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t data_bytes) {
  Bytes b;
  const uint16_t block = static_cast<uint16_t>(channels * bits / 8);
  for (char c : std::string("RIFF")) b.push_back(static_cast<uint8_t>(c));
  put32(b, 36 + data_bytes);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
  put32(b, 16);
  put16(b, 1);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * block);
  put16(b, block);
  put16(b, bits);
  for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
  put32(b, data_bytes);
  return b;
}

// One voice: a note of three harmonics that starts every `note_len` samples with a new pitch
// and decays; every fifth note is a rest, so the signal has quiet gaps.
struct Voice {
  double phase = 0, step = 0, level = 0, decay = 0;
  uint32_t left = 0;
  double next(uint32_t rate, uint32_t note_len) {
    if (left == 0) {
      left = note_len;
      const int semitone = static_cast<int>(g_random.below(24)) - 12;
      step = 2 * PI * 220.0 * std::pow(2.0, semitone / 12.0) / rate;
      level = g_random.below(5) == 0 ? 0.0 : 1.0;
      decay = std::exp(-4.0 / note_len);
    }
    left--;
    phase += step;
    level *= decay;
    return level * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase));
  }
};

Bytes stereo16(uint32_t seconds) {
  const uint32_t rate = 44100, frames = rate * seconds;
  Bytes b = wav_header(rate, 2, 16, frames * 4);
  Voice a, c;
  for (uint32_t i = 0; i < frames; i++) {
    const double x = a.next(rate, rate / 2), y = c.next(rate, rate / 3);
    const int left =
        clamp(static_cast<int>(7000 * x + 3000 * y) + g_random.noise(40), -32768, 32767);
    const int right =
        clamp(static_cast<int>(5000 * x + 5000 * y) + g_random.noise(40), -32768, 32767);
    put16(b, static_cast<uint16_t>(left));
    put16(b, static_cast<uint16_t>(right));
  }
  return b;
}

Bytes mono8(uint32_t seconds) {
  const uint32_t rate = 22050, frames = rate * seconds;
  Bytes b = wav_header(rate, 1, 8, frames);
  Voice a;
  for (uint32_t i = 0; i < frames; i++) {
    b.push_back(static_cast<uint8_t>(
        clamp(128 + static_cast<int>(60 * a.next(rate, rate / 4)) + g_random.noise(2), 0, 255)));
  }
  return b;
}

// ---- images ----

// Colour of a pixel: a diagonal gradient, a radial one, a few flat shapes, a textured patch
// in one corner, and a little sensor noise everywhere.
void pixel(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t rgb[3]) {
  const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
  const double r2 = (u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4);
  int c[3] = {static_cast<int>(40 + 150 * u), static_cast<int>(60 + 120 * v),
              static_cast<int>(200 - 160 * std::sqrt(r2))};
  if (r2 < 0.02) {
    c[0] = 230, c[1] = 200, c[2] = 40;
  } else if (u > 0.1 && u < 0.35 && v > 0.55 && v < 0.9) {
    c[0] = 30, c[1] = 90, c[2] = 160;
  }
  if (u > 0.75 && v > 0.7) {
    const int t =
        static_cast<int>(40 * std::sin(x * 0.7) * std::cos(y * 0.45)) + g_random.noise(30);
    for (int& k : c) k += t;
  }
  for (int i = 0; i < 3; i++)
    rgb[i] = static_cast<uint8_t>(clamp(c[i] + g_random.noise(3), 0, 255));
}

Bytes bmp24(uint32_t w, uint32_t h) {
  const uint32_t row = (w * 3 + 3) & ~3u, data_bytes = row * h;
  Bytes b = {'B', 'M'};
  put32(b, 54 + data_bytes);
  put32(b, 0);
  put32(b, 54);
  put32(b, 40);
  put32(b, w);
  put32(b, h);
  put16(b, 1);
  put16(b, 24);
  put32(b, 0);
  put32(b, data_bytes);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  // Rows bottom-up, each pixel blue, green, red.
  for (uint32_t y = h; y-- > 0;) {
    uint8_t rgb[3];
    for (uint32_t x = 0; x < w; x++) {
      pixel(x, y, w, h, rgb);
      b.push_back(rgb[2]);
      b.push_back(rgb[1]);
      b.push_back(rgb[0]);
    }
    for (uint32_t pad = w * 3; pad < row; pad++) b.push_back(0);
  }
  return b;
}

Bytes pnm(uint32_t w, uint32_t h, bool colour) {
  const std::string head =
      (colour ? "P6\n" : "P5\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  Bytes b(head.begin(), head.end());
  for (uint32_t y = 0; y < h; y++) {
    uint8_t rgb[3];
    for (uint32_t x = 0; x < w; x++) {
      pixel(x, y, w, h, rgb);
      if (colour) {
        b.insert(b.end(), rgb, rgb + 3);
      } else {
        b.push_back(static_cast<uint8_t>((rgb[0] * 77 + rgb[1] * 150 + rgb[2] * 29) >> 8));
      }
    }
  }
  return b;
}

// ---- tables ----

const char* const NAMES[] = {"alpha", "bravo",    "charlie", "delta",   "echo", "foxtrot",
                             "golf",  "hotel",    "india",   "juliett", "kilo", "lima",
                             "mike",  "november", "oscar",   "papa"};

void put_name(Bytes& b, uint32_t width) {
  const char* name = NAMES[g_random.below(16)];
  const size_t n = std::strlen(name);
  for (uint32_t i = 0; i < width; i++) b.push_back(i < n ? static_cast<uint8_t>(name[i]) : 0);
}

void put_float(Bytes& b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(b, v);
}

// 48-byte readings: id, time, three random-walk sensors, a float, category, flags, name.
Bytes readings(uint32_t count) {
  Bytes b;
  uint32_t time = 1700000000;
  int32_t sensor[3] = {1000, -500, 20000};
  float level = 100.0f;
  for (uint32_t id = 0; id < count; id++) {
    time += 1 + g_random.below(30);
    put32(b, id);
    put32(b, time);
    for (int32_t& s : sensor) {
      s += static_cast<int32_t>(g_random.below(41)) - 20;
      put32(b, static_cast<uint32_t>(s));
    }
    level += static_cast<float>(g_random.noise(100)) / 100.0f;
    put_float(b, level);
    put16(b, g_random.below(7));
    put16(b, g_random.below(10) == 0 ? 1 : 0);
    put_name(b, 16);
  }
  return b;
}

// 64-byte ledger lines: id, account, two amounts as 64-bit cents, date, currency, memo.
Bytes ledger(uint32_t count) {
  Bytes b;
  uint32_t date = 20200101;
  int64_t balance = 5000000;
  for (uint32_t id = 0; id < count; id++) {
    if (g_random.below(50) == 0) date++;
    const int64_t amount = static_cast<int64_t>(g_random.below(200000)) - 90000;
    balance += amount;
    put32(b, 100000 + id);
    put32(b, 1000 + g_random.below(300));
    put64(b, amount);
    put64(b, balance);
    put32(b, date);
    const char* currency = g_random.below(4) == 0 ? "USD" : "EUR";
    b.insert(b.end(), currency, currency + 4);
    put_name(b, 32);
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_data wav|image|records DIR\n");
    return 2;
  }
  const std::string kind = argv[1], dir = std::string(argv[2]) + "/";
  struct Output {
    std::string name;
    Bytes bytes;
  };
  std::vector<Output> outputs;
  if (kind == "wav") {
    outputs.push_back({"stereo16_a.wav", stereo16(14)});
    outputs.push_back({"stereo16_b.wav", stereo16(14)});
    outputs.push_back({"stereo16_c.wav", stereo16(14)});
    outputs.push_back({"mono8_a.wav", mono8(50)});
    outputs.push_back({"mono8_b.wav", mono8(50)});
    outputs.push_back({"mono8_c.wav", mono8(50)});
  } else if (kind == "image") {
    outputs.push_back({"gradient_1024x768.bmp", bmp24(1024, 768)});
    outputs.push_back({"gradient_1001x700.bmp", bmp24(1001, 700)});
    outputs.push_back({"gradient_800x600.ppm", pnm(800, 600, true)});
    outputs.push_back({"gradient_900x640.ppm", pnm(900, 640, true)});
    outputs.push_back({"gradient_1024x1024.pgm", pnm(1024, 1024, false)});
    outputs.push_back({"gradient_1000x900.pgm", pnm(1000, 900, false)});
  } else if (kind == "records") {
    outputs.push_back({"readings.dat", readings(65536)});
    outputs.push_back({"ledger.dat", ledger(49152)});
  } else {
    std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
    return 2;
  }
  for (const Output& o : outputs) {
    if (!write_file(dir + o.name, o.bytes)) {
      std::fprintf(stderr, "cannot write %s%s\n", dir.c_str(), o.name.c_str());
      return 1;
    }
  }
  return 0;
}
