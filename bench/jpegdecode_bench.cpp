// Decoding of a JPEG photo of an A4 page at 600 dpi (4,960 x 7,016 pixels,
// quality 75, 4:2:0): the plain decoder, the deblocked decoder at the shift
// counts the settings choose for 300, 200 and 30 dpi of effective
// resolution, and the library's own in-memory decode of the same file to
// B, G, R in the same run.  MP/s counts image pixels.
#include <benchmark/benchmark.h>

#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "libs/imaging/jpegcodec.h"
#include "libs/imaging/surfacehelpers.h"

namespace {

constexpr int kWidth = 4960;
constexpr int kHeight = 7016;
constexpr int kQuality = 75;

// Smooth shapes and gradients with sensor-like noise, compressed once.
const std::vector<unsigned char>& ThePhoto() {
  static const std::vector<unsigned char> file = [] {
    std::vector<unsigned char> rgb(size_t(kWidth) * kHeight * 3);
    uint32_t seed = 99;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = int((seed >> 24) % 9) - 4;
        const double u = x / 400.0, v = y / 300.0;
        const int c[3] = {int(128 + 90 * std::sin(u) * std::cos(v)) + noise,
                          int(120 + 80 * std::sin(u * 0.7 + v)) + noise,
                          int(100 + 60 * std::cos(u * 1.3 - v * 0.5)) + noise};
        for (int i = 0; i < 3; ++i) {
          rgb[(size_t(y) * kWidth + x) * 3 + i] = uint8_t(c[i] < 0 ? 0 : c[i] > 255 ? 255 : c[i]);
        }
      }
    }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;  // NOLINT: the library's type
    tjCompress2(handle, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                kQuality, 0);
    std::vector<unsigned char> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
  }();
  return file;
}

SURFOBJ PassThrough(std::vector<unsigned char>& file) {
  SURFOBJ s{};
  s.iBitmapFormat = BMF_JPEG;
  s.pvBits = s.pvScan0 = file.data();
  s.cjBits = ULONG(file.size());
  s.sizlBitmap = SIZEL{kWidth, kHeight};
  return s;
}

void Count(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeJpeg(benchmark::State& state) {
  std::vector<unsigned char> file = ThePhoto();
  for (auto _ : state) {
    SURFOBJ jpeg = PassThrough(file);
    SURFOBJ* out = nullptr;
    if (imaging::DibProcessor::DecodeJpeg(&jpeg, &out) == imaging::kJpegDecodeFailed) {
      state.SkipWithError("no decode");
      break;
    }
    imaging::DeleteSurface(&out);
  }
  Count(state);
}
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);

// Argument: the device resolution, the source drawn at its own size.
void BM_DecodeJpegDeblocked(benchmark::State& state) {
  std::vector<unsigned char> file = ThePhoto();
  const imaging::JpegDeblockSettings settings{kWidth, kHeight, kWidth, kHeight,
                                              ULONG(state.range(0)), TRUE};
  for (auto _ : state) {
    SURFOBJ jpeg = PassThrough(file);
    SURFOBJ* out = nullptr;
    if (imaging::DibProcessor::DecodeJpegDeblocked(&jpeg, &out, settings) !=
        imaging::kJpegDecodedRaster) {
      state.SkipWithError("not deblocked");
      break;
    }
    imaging::DeleteSurface(&out);
  }
  Count(state);
}
// 300 dpi: 8 grids; 200 dpi: 16; 30 dpi: 32.
BENCHMARK(BM_DecodeJpegDeblocked)->Arg(300)->Arg(200)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_LibraryInMemoryDecode(benchmark::State& state) {
  const std::vector<unsigned char>& file = ThePhoto();
  std::vector<unsigned char> out(size_t(kWidth) * kHeight * 3);
  tjhandle handle = tjInitDecompress();
  for (auto _ : state) {
    if (tjDecompress2(handle, file.data(), file.size(), out.data(), kWidth, 0, kHeight, TJPF_BGR,
                      0) != 0) {
      state.SkipWithError(tjGetErrorStr2(handle));
      break;
    }
  }
  tjDestroy(handle);
  Count(state);
}
BENCHMARK(BM_LibraryInMemoryDecode)->Unit(benchmark::kMillisecond);

}  // namespace
