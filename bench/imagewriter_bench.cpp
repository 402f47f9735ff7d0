// A whole A4 page at 600 dpi (4,960 x 7,016, 24-bit) through the
// colour-enhancement object's output path and the PCL XL image writer into a
// spool sink that only counts, beside the JPEG library's own in-memory
// encode of the same pixels at the same quality.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <memory>
#include <vector>

#include "core/imaging/tonalispcl6.h"
#include "core/xlrender/oempdev.h"
#include "libs/imaging/surfacehelpers.h"
#include "platform/unidrv/printoem.h"

namespace {

constexpr LONG kWidth = 4960;
constexpr LONG kHeight = 7016;
constexpr int kQuality = 95;  // JPEGEnable Auto, not a photo

size_t g_spooled = 0;
DWORD CountingWrite(PDEVOBJ, PVOID, DWORD size) {
  g_spooled += size;
  return size;
}

// A photo-like page: smooth gradients with a little texture.
SURFOBJ* MakePage() {
  SURFOBJ* page = imaging::CreateSurface(nullptr, kWidth, kHeight, 0, BMF_24BPP, 0, nullptr);
  for (LONG y = 0; y < kHeight; ++y) {
    BYTE* row = static_cast<BYTE*>(page->pvScan0) + int64_t(y) * page->lDelta;
    for (LONG x = 0; x < kWidth; ++x) {
      const unsigned t = unsigned(x * 7 + y * 3) % 17;
      row[3 * x] = BYTE((x / 20 + t) & 0xFF);
      row[3 * x + 1] = BYTE((y / 28 + t) & 0xFF);
      row[3 * x + 2] = BYTE(((x + y) / 48) & 0xFF);
    }
  }
  return page;
}

void BM_PageThroughImageWriter(benchmark::State& state) {
  SURFOBJ* page = MakePage();
  DRVPROCS procs{};
  procs.DrvWriteSpoolBuf = CountingWrite;
  DEVOBJ devobj{};
  devobj.pDrvProcs = &procs;
  auto block = std::make_unique<OEMPDEV>();
  block->dwJPEGMode = 1;
  CTonalisPCL6 tonalis;
  CLIPOBJ clip{};
  for (auto _ : state) {
    RECTL src{0, 0, kWidth, kHeight}, dst{0, 0, kWidth, kHeight};
    g_spooled = 0;
    tonalis.BeginBlit(page, nullptr);
    const ULONG result = tonalis.OutputImage(&devobj, block.get(), page, nullptr, &clip, nullptr,
                                             nullptr, &src, &dst, nullptr, 0xCCCC,
                                             kPhotoClassOther);
    tonalis.EndBlit();
    if (result != kImageWritten) state.SkipWithError("declined");
    benchmark::DoNotOptimize(g_spooled);
  }
  state.counters["spooled_bytes"] = double(g_spooled);
  imaging::DeleteSurface(&page);
}
BENCHMARK(BM_PageThroughImageWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PageLibraryEncode(benchmark::State& state) {
  SURFOBJ* page = MakePage();
  // The library reads the bottom-up rows from the lowest one, flipped.
  const BYTE* lowest =
      static_cast<const BYTE*>(page->pvScan0) + int64_t(kHeight - 1) * page->lDelta;
  tjhandle tj = tjInitCompress();
  unsigned long size = 0;
  for (auto _ : state) {
    unsigned char* out = nullptr;
    size = 0;
    tjCompress2(tj, lowest, kWidth, int(-page->lDelta), kHeight, TJPF_BGR, &out, &size,
                TJSAMP_444, kQuality, TJFLAG_BOTTOMUP);
    benchmark::DoNotOptimize(out);
    tjFree(out);
  }
  state.counters["jpeg_bytes"] = double(size);
  tjDestroy(tj);
  imaging::DeleteSurface(&page);
}
BENCHMARK(BM_PageLibraryEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
