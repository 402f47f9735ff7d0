// A whole A4 page at 600 dpi (4,960 x 7,016, 24-bit, bottom-up B, G, R as
// GDI hands it over) through the colour-enhancement object's output path and
// the PCL XL image writer into a spool sink that only counts, beside the
// JPEG library's own in-memory encode of the same pixels at the same quality
// in the same run.
//
// The writer's JPEG uses the library's accurate integer DCT; the library's
// in-memory encoder defaults to its fast DCT.  The peer runs both ways: with
// the accurate DCT it makes the very JPEG that the writer spools (the page's
// spooled bytes are that JPEG plus the PCL XL around it), so its ratio is
// the writer's overhead; the fast-DCT figure is printed beside it.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <memory>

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

SURFOBJ* ThePage() {
  static SURFOBJ* page = MakePage();
  return page;
}

// The page through the output path, as the blit hooks drive it.
class Pipeline {
 public:
  Pipeline() : block_(std::make_unique<OEMPDEV>()) {
    procs_.DrvWriteSpoolBuf = CountingWrite;
    devobj_.pDrvProcs = &procs_;
    block_->dwJPEGMode = 1;
  }
  // The bytes spooled; 0 when the page was declined.
  size_t Run(SURFOBJ* page) {
    RECTL src{0, 0, kWidth, kHeight}, dst{0, 0, kWidth, kHeight};
    g_spooled = 0;
    tonalis_.BeginBlit(page, nullptr);
    const ULONG result = tonalis_.OutputImage(&devobj_, block_.get(), page, nullptr, &clip_,
                                              nullptr, nullptr, &src, &dst, nullptr, 0xCCCC,
                                              kPhotoClassOther);
    tonalis_.EndBlit();
    return result == kImageWritten ? g_spooled : 0;
  }

 private:
  DRVPROCS procs_{};
  DEVOBJ devobj_{};
  std::unique_ptr<OEMPDEV> block_;
  CTonalisPCL6 tonalis_;
  CLIPOBJ clip_{};
};

// The library's own in-memory encode of the page: the bottom-up rows read
// from the lowest one, B, G, R, full-resolution chroma, into a buffer made
// once (its pages already touched after the first run).
class LibraryEncode {
 public:
  LibraryEncode()
      : tj_(tjInitCompress()), capacity_(tjBufSize(kWidth, kHeight, TJSAMP_444)),
        out_(tjAlloc(int(capacity_))) {}
  ~LibraryEncode() {
    tjFree(out_);
    tjDestroy(tj_);
  }
  LibraryEncode(const LibraryEncode&) = delete;
  LibraryEncode& operator=(const LibraryEncode&) = delete;
  // The JPEG's size; 0 on failure.
  unsigned long Run(const SURFOBJ* page, int dctFlag) {
    const BYTE* lowest =
        static_cast<const BYTE*>(page->pvScan0) + int64_t(kHeight - 1) * page->lDelta;
    unsigned char* out = out_;
    unsigned long size = capacity_;
    if (out == nullptr ||
        tjCompress2(tj_, lowest, kWidth, int(-page->lDelta), kHeight, TJPF_BGR, &out, &size,
                    TJSAMP_444, kQuality, TJFLAG_BOTTOMUP | TJFLAG_NOREALLOC | dctFlag) != 0) {
      size = 0;
    }
    benchmark::DoNotOptimize(out);
    return size;
  }

 private:
  tjhandle tj_;
  unsigned long capacity_;
  unsigned char* out_;
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_PageThroughImageWriter(benchmark::State& state) {
  SURFOBJ* page = ThePage();
  Pipeline pipeline;
  size_t spooled = 0;
  for (auto _ : state) {
    spooled = pipeline.Run(page);
    if (spooled == 0) state.SkipWithError("declined");
  }
  state.counters["spooled_bytes"] = double(spooled);
}
BENCHMARK(BM_PageThroughImageWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PageLibraryEncode(benchmark::State& state) {
  SURFOBJ* page = ThePage();
  LibraryEncode library;
  const int dctFlag = int(state.range(0));
  unsigned long size = 0;
  for (auto _ : state) {
    size = library.Run(page, dctFlag);
    if (size == 0) state.SkipWithError("no JPEG");
  }
  state.counters["jpeg_bytes"] = double(size);
}
// 0: the library's default (fast) DCT; TJFLAG_ACCURATEDCT: the writer's DCT.
BENCHMARK(BM_PageLibraryEncode)
    ->Arg(0)
    ->Arg(TJFLAG_ACCURATEDCT)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The writer and the peer in turns within each iteration, so that both see
// the same load; the iteration's time is the writer's.  ratio = the peer's
// time / the writer's (the target is 0.8 or more against the same encode).
void BM_PageWriterAgainstLibrary(benchmark::State& state) {
  SURFOBJ* page = ThePage();
  Pipeline pipeline;
  LibraryEncode library;
  double writer = 0, accurate = 0, fast = 0;
  size_t spooled = 0;
  unsigned long jpeg = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    jpeg = library.Run(page, TJFLAG_ACCURATEDCT);
    auto t1 = std::chrono::steady_clock::now();
    spooled = pipeline.Run(page);
    auto t2 = std::chrono::steady_clock::now();
    library.Run(page, 0);
    auto t3 = std::chrono::steady_clock::now();
    if (spooled == 0 || jpeg == 0) state.SkipWithError("no page");
    accurate += Seconds(t1 - t0);
    writer += Seconds(t2 - t1);
    fast += Seconds(t3 - t2);
    state.SetIterationTime(Seconds(t2 - t1));
  }
  const double n = double(state.iterations());
  state.counters["writer_ms"] = 1000 * writer / n;
  state.counters["library_ms"] = 1000 * accurate / n;
  state.counters["library_fastdct_ms"] = 1000 * fast / n;
  state.counters["ratio"] = accurate / writer;
  state.counters["ratio_fastdct"] = fast / writer;
  state.counters["spooled_bytes"] = double(spooled);
  state.counters["jpeg_bytes"] = double(jpeg);
  // The PCL XL around the JPEG: the same JPEG makes a difference of a few
  // dozen bytes.
  state.counters["xl_bytes"] = double(spooled) - double(jpeg);
}
BENCHMARK(BM_PageWriterAgainstLibrary)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace
