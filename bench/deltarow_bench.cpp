// Throughput of delta-row compression of a text and line-art page: an A4
// page at 600 dpi (4,960 x 7,016 pixels) as 24-bit rows, counted in bytes
// of input rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/imaging/deltarowcompressor.h"

namespace {

constexpr DWORD kWidth = 4960;
constexpr DWORD kHeight = 7016;

// White paper with lines of black glyph strokes, rules and a framed box.
struct TextPage {
  DWORD rowBytes;
  DWORD stride;
  std::vector<BYTE> bits;

  explicit TextPage(DWORD bytesPerPixel)
      : rowBytes(kWidth * bytesPerPixel),
        stride((rowBytes + 3) / 4 * 4),
        bits(static_cast<size_t>(stride) * kHeight, 0xFF) {
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    auto ink = [&](DWORD x0, DWORD y0, DWORD x1, DWORD y1) {
      for (DWORD y = y0; y < y1 && y < kHeight; ++y) {
        for (DWORD x = x0; x < x1 && x < kWidth; ++x) {
          for (DWORD c = 0; c < bytesPerPixel; ++c) bits[y * stride + x * bytesPerPixel + c] = 0;
        }
      }
    };
    // Text lines of 10-point type: 100 rows a line, glyphs 50 rows tall.
    for (DWORD top = 600; top + 100 < kHeight - 600; top += 100) {
      for (DWORD x = 500; x < kWidth - 500;) {
        const DWORD glyph = 20 + next() % 30;
        if (next() % 7 == 0) {  // a space
          x += glyph;
          continue;
        }
        ink(x, top + 10, x + 5, top + 60);                          // stem
        ink(x, top + 10 + next() % 40, x + glyph - 6, top + 16 + next() % 40);  // bar
        ink(x + glyph - 11, top + 30, x + glyph - 6, top + 60);     // second stem
        x += glyph;
      }
    }
    for (DWORD y = 1000; y < kHeight; y += 1200) ink(400, y, kWidth - 400, y + 4);  // rules
    ink(300, 300, kWidth - 300, 306);
    ink(300, kHeight - 306, kWidth - 300, kHeight - 300);
    ink(300, 300, 306, kHeight - 300);
    ink(kWidth - 306, 300, kWidth - 300, kHeight - 300);
  }
};

void BM_DeltaRowTextPage(benchmark::State& state) {
  const DWORD bytesPerPixel = static_cast<DWORD>(state.range(0));
  TextPage page(bytesPerPixel);
  std::vector<BYTE> out(page.bits.size() * 3 / 2);
  DWORD size = 0;
  for (auto _ : state) {
    size = CompressDeltaRow(page.bits.data(), out.data(), static_cast<DWORD>(out.size()),
                            page.rowBytes, kHeight, true, DeltaRowSampleKind::kEightBit, false);
    benchmark::DoNotOptimize(size);
  }
  if (size == 0) state.SkipWithError("nothing compressed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.rowBytes * kHeight);
  state.counters["ratio"] = static_cast<double>(page.rowBytes) * kHeight / (size ? size : 1);
}
BENCHMARK(BM_DeltaRowTextPage)->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
