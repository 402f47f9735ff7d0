// JPEG compression of a 24-bit photo on an A4 page at 600 dpi (4,960 x
// 7,016 pixels), quality 85, full-resolution chroma: JPEGCompress against
// the library's own in-memory encoder on the same pixels in the same run.
#include <benchmark/benchmark.h>

#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/imaging/jpegcompress.h"

namespace {

// A single synthetic photo, built on first use and shared, is compressed repeatedly by two
// encoders, each into a buffer allocated before its timed loop. Both benchmarks report pixels per
// second and the size of the last JPEG, so that speed can be read against compression. A failed
// encode marks the run as skipped and leaves the loop.
constexpr LONG kWidth = 4960;
constexpr LONG kHeight = 7016;
constexpr int kQuality = 85;

// Smooth shapes and gradients with sensor-like noise, R, G, B.
struct Photo {
  // Declared before bits because the constructor sizes bits from it and members are initialised in
  // declaration order. Here 4,960 * 3 = 14,880 is already a multiple of 4, so the rows have no
  // padding.
  LONG stride = (kWidth * 3 + 3) / 4 * 4;
  std::vector<BYTE> bits;
  SURFOBJ so{};

  Photo() : bits(static_cast<size_t>(stride) * kHeight) {
    uint32_t seed = 99;
    for (LONG y = 0; y < kHeight; ++y) {
      BYTE* row = bits.data() + static_cast<size_t>(y) * stride;
      for (LONG x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = static_cast<int>((seed >> 24) % 9) - 4;
        const double u = x / 400.0;
        const double v = y / 300.0;
        // Red lies between 128 - 90 - 4 = 34 and 128 + 90 + 4 = 222; green and blue stay inside
        // the byte range too, so the clamps below flatten nothing.
        const int r = static_cast<int>(128 + 90 * std::sin(u) * std::cos(v)) + noise;
        const int g = static_cast<int>(120 + 80 * std::sin(u * 0.7 + v)) + noise;
        const int b = static_cast<int>(100 + 60 * std::cos(u * 1.3 - v * 0.5)) + noise;
        row[x * 3] = static_cast<BYTE>(r < 0 ? 0 : r > 255 ? 255 : r);
        row[x * 3 + 1] = static_cast<BYTE>(g < 0 ? 0 : g > 255 ? 255 : g);
        row[x * 3 + 2] = static_cast<BYTE>(b < 0 ? 0 : b > 255 ? 255 : b);
      }
    }
    so.sizlBitmap = {kWidth, kHeight};
    so.iBitmapFormat = BMF_24BPP;
    so.cjBits = static_cast<ULONG>(bits.size());
    so.pvBits = so.pvScan0 = bits.data();
    so.lDelta = stride;
  }
};

Photo& ThePhoto() {
  static Photo photo;
  return photo;
}

void BM_JPEGCompress(benchmark::State& state) {
  Photo& photo = ThePhoto();
  std::vector<BYTE> out(photo.bits.size() * 3 / 2 + 10000);
  const RECTL r{0, 0, kWidth, kHeight};
  JPEGCompress jpeg;
  jpeg.SetQuality(kQuality);
  for (auto _ : state) {
    if (!jpeg.Compress(out.data(), static_cast<DWORD>(out.size()), &r, &photo.so)) {
      state.SkipWithError("no JPEG");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.counters["bytes"] = jpeg.GetOutputSize();
}
BENCHMARK(BM_JPEGCompress)->Unit(benchmark::kMillisecond);

void BM_LibraryInMemoryEncode(benchmark::State& state) {
  Photo& photo = ThePhoto();
  tjhandle handle = tjInitCompress();
  unsigned long size = tjBufSize(kWidth, kHeight, TJSAMP_444);
  std::vector<unsigned char> out(size);
  for (auto _ : state) {
    // The length goes into tjCompress2 as the capacity and comes back as the JPEG's size, so it is
    // set again for each pass. TJFLAG_NOREALLOC keeps the encoder in this buffer, which tjBufSize
    // sized for the worst case.
    unsigned char* dest = out.data();
    unsigned long length = out.size();
    if (tjCompress2(handle, photo.bits.data(), kWidth, photo.stride, kHeight, TJPF_RGB, &dest,
                    &length, TJSAMP_444, kQuality, TJFLAG_NOREALLOC) != 0) {
      state.SkipWithError(tjGetErrorStr2(handle));
      break;
    }
    size = length;
  }
  tjDestroy(handle);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_LibraryInMemoryEncode)->Unit(benchmark::kMillisecond);

}  // namespace
