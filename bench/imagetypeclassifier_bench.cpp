// Cost of one mode-2 classification (the photo test) of photo-like 24-bit
// images of 1, 10 and 35 megapixels: flat beyond the 300-pixel subsample.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "libs/imaging/imagetypeclassifier.h"

namespace {

// Fills a padded top-down 24-bit buffer with two noisy ramps and an XOR pattern, wraps it in a
// SURFOBJ and times only the classification call, since the image is built before the loop. The
// surface points into the vector and owns nothing, so the vector must outlive the loop.
void BM_ClassifyPhoto(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  // Rows are padded to four bytes: a width of 3,873 takes 11,619 bytes and gets a stride of
  // 11,620.
  const int stride = (width * 3 + 3) & ~3;
  std::vector<uint8_t> bits(size_t(stride) * height);
  uint32_t seed = 7;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &bits[size_t(y) * stride];
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      int noise = int(seed >> 28) - 8;
      row[3 * x] = uint8_t(std::clamp(x * 255 / width + noise, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(y * 255 / height + noise, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp((x ^ y) & 255, 0, 255));
    }
  }
  SURFOBJ surface{};
  surface.sizlBitmap = {width, height};
  surface.pvBits = bits.data();
  surface.pvScan0 = bits.data();
  surface.lDelta = stride;
  surface.cjBits = ULONG(bits.size());
  surface.iBitmapFormat = BMF_24BPP;
  int answer = 0;
  for (auto _ : state) {
    answer = imaging::ClassifyImageType(&surface, 0, 2);
    benchmark::DoNotOptimize(answer);
  }
  // The answer of the last call, reported so that a change of class shows up beside the speed.
  state.counters["class"] = answer;
  state.counters["MP/s"] = benchmark::Counter(
      double(width) * height / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClassifyPhoto)
    ->Args({1200, 833})   // 1 MP
    ->Args({3873, 2582})  // 10 MP
    ->Args({4960, 7016})  // 35 MP (A4 at 600 dpi)
    ->Unit(benchmark::kMillisecond);

}  // namespace
