// Throughput of the 3-input built-in colour table through K2_Radial on a
// 24-bit A4 page at 600 dpi (4,960 x 7,016 pixels), beside LittleCMS 2
// transforming the same pixels through an 8-bit RGB-to-RGB table of the same
// 17-point grid, and the largest difference of each from a double-precision
// evaluation of the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "libs/imaging/builtincolortables.h"
#include "libs/imaging/createinterpolator.h"

#ifdef QV_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace {

// Two kinds of benchmark share this code. The throughput runs push one generated page, built on
// first use and then only read, through a transform and report megapixels per second. The accuracy
// runs walk a lattice of input colours and report the worst deviation from two floating-point
// evaluations. Both transforms and both evaluations take their bytes from the descriptor that
// PhotoTable returns, so a difference comes from the interpolation and not from the data.
constexpr int kWidth = 4960;
constexpr int kHeight = 7016;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

const imaging::ColorTableDescriptor& PhotoTable() {
  return imaging::kColorTableDescriptors[imaging::kPhotoColorTable];
}

// A photo-like page: smooth gradients with noise.
const std::vector<uint8_t>& Page() {
  static const std::vector<uint8_t> page = [] {
    std::vector<uint8_t> p(kPixels * 3);
    uint32_t state = 1;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        state = state * 1664525u + 1013904223u;
        // The top five bits give 0 to 31, so the noise runs from -16 to 15. Near the right edge
        // 254 + 15 = 269 is clamped to 255; a bare cast would wrap it to 13.
        int noise = int(state >> 27) - 16;
        uint8_t* px = &p[(size_t(y) * kWidth + x) * 3];
        px[0] = uint8_t(std::clamp(x * 255 / kWidth + noise, 0, 255));
        px[1] = uint8_t(std::clamp(y * 255 / kHeight + noise, 0, 255));
        px[2] = uint8_t(std::clamp((x + y) % 256 + noise, 0, 255));
      }
    }
    return p;
  }();
  return page;
}

std::unique_ptr<imaging::ColorTransformation> MakeK2Radial() {
  const imaging::ColorTableDescriptor& d = PhotoTable();
  return std::unique_ptr<imaging::ColorTransformation>(imaging::CreateInterpolator(
      d.bytes, d.grid, d.inputDimensions, d.tableParameter, d.outputPlanes, "k2_radial"));
}

void SetRate(benchmark::State& state) {
  // The iteration count is zero until the loop starts, so this is called after it. Ten iterations
  // in two seconds give 34.8 * 10 / 2 = 174 MP/s.
  state.counters["MP/s"] = benchmark::Counter(double(kPixels) / 1e6 * double(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

void BM_K2Radial3In(benchmark::State& state) {
  const std::vector<uint8_t>& page = Page();
  std::vector<uint8_t> out(page.size());
  auto t = MakeK2Radial();
  for (auto _ : state) {
    const uint8_t* in = page.data();
    uint8_t* o = out.data();
    // One call per pixel, so call overhead counts here, while LittleCMS gets the whole page in one
    // call.
    for (size_t i = 0; i < kPixels; ++i) t->Transform8(in + 3 * i, o + 3 * i);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_K2Radial3In)->Unit(benchmark::kMillisecond);

// Trilinear interpolation of the table in double precision.
void ReferenceTrilinear(const uint8_t* in, double* out) {
  const uint8_t* bytes = PhotoTable().bytes;
  double x[3];
  int cell[3];
  for (int c = 0; c < 3; ++c) {
    double g = in[c] * 16.0 / 255.0;
    // Input 255 gives g = 16; the cap keeps cell 15 with fraction 1, so the upper corner is node
    // 16, the last one. Input 100 gives 6.27: cell 6, fraction 0.27.
    cell[c] = std::min(int(g), 15);
    x[c] = g - cell[c];
  }
  for (int p = 0; p < 3; ++p) {
    double sum = 0;
    for (int corner = 0; corner < 8; ++corner) {
      int b0 = (corner >> 2) & 1, b1 = (corner >> 1) & 1, b2 = corner & 1;
      double w = (b0 ? x[0] : 1 - x[0]) * (b1 ? x[1] : 1 - x[1]) * (b2 ? x[2] : 1 - x[2]);
      // The first channel varies slowest: nodes 1, 2, 3 give (1 * 17 + 2) * 17 + 3 = 326. Each
      // output plane holds 17 * 17 * 17 = 4,913 bytes.
      int index = ((cell[0] + b0) * 17 + cell[1] + b1) * 17 + cell[2] + b2;
      sum += w * bytes[p * 4913 + index];
    }
    out[p] = sum;
  }
}

// The K2_Radial weights in double precision (no rounding of the sum).
void ReferenceRadial(const uint8_t* in, double* out) {
  const uint8_t* bytes = PhotoTable().bytes;
  int x[3];
  // Adding one turns 255 into 256, which is node 16 with four zero low bits. A channel on the last
  // node therefore never steps to a neighbour beyond the table.
  for (int c = 0; c < 3; ++c) x[c] = in[c] >= 248 ? in[c] + 1 : in[c];
  int q = ((x[0] >> 4) * 17 + (x[1] >> 4)) * 17 + (x[2] >> 4);
  for (int p = 0; p < 3; ++p) {
    const uint8_t* t = bytes + p * 4913 + q;
    double s = t[0];
    // The base node has weight 1 and the four bits add 1 + 2 + 4 + 8, 16 in all. With low bits of
    // 5, 0 and 0, bits 0 and 2 pick the node at +289, so the sum is 11 * t[0] + 5 * t[289].
    for (int k = 0; k < 4; ++k) {
      int o = (((x[0] >> k) & 1) * 17 + ((x[1] >> k) & 1)) * 17 + ((x[2] >> k) & 1);
      s += double(1 << k) * t[o];
    }
    out[p] = s / 16.0;
  }
}

template <typename Transform>
void Accuracy(benchmark::State& state, Transform transform) {
  double worstTrilinear = 0, worstRadial = 0;
  for (auto _ : state) {
    // Steps of 3 hit both 0 and 255: 86 values a channel, 636,056 colours.
    for (int a = 0; a < 256; a += 3) {
      for (int b = 0; b < 256; b += 3) {
        for (int c = 0; c < 256; c += 3) {
          const uint8_t in[3] = {uint8_t(a), uint8_t(b), uint8_t(c)};
          uint8_t out[3];
          transform(in, out);
          double tri[3], rad[3];
          ReferenceTrilinear(in, tri);
          ReferenceRadial(in, rad);
          for (int p = 0; p < 3; ++p) {
            // The output is a whole number, so even a perfectly rounded result can differ by up to
            // 0.5.
            worstTrilinear = std::max(worstTrilinear, std::fabs(out[p] - tri[p]));
            worstRadial = std::max(worstRadial, std::fabs(out[p] - rad[p]));
          }
        }
      }
    }
  }
  state.counters["max_diff_trilinear_double"] = worstTrilinear;
  state.counters["max_diff_radial_double"] = worstRadial;
}

void BM_K2Radial3InAccuracy(benchmark::State& state) {
  auto t = MakeK2Radial();
  Accuracy(state, [&](const uint8_t* in, uint8_t* out) { t->Transform8(in, out); });
}
// One pass is enough because the colours are fixed; the printed time includes both reference
// evaluations.
BENCHMARK(BM_K2Radial3InAccuracy)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_LCMS2

// A device link holding the same table: 17-point grid, 3 in, 3 out.
cmsHTRANSFORM MakeLcmsTransform() {
  const uint8_t* bytes = PhotoTable().bytes;
  std::vector<cmsUInt16Number> table(4913 * 3);
  for (int index = 0; index < 4913; ++index) {
    // Planes become interleaved samples, and the factor 257 widens 8 bits to 16 exactly: 255 * 257
    // = 65,535.
    for (int p = 0; p < 3; ++p)
      table[index * 3 + p] = cmsUInt16Number(bytes[p * 4913 + index] * 257);
  }
  cmsHPROFILE link = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(link, 4.3);
  cmsSetDeviceClass(link, cmsSigLinkClass);
  cmsSetColorSpace(link, cmsSigRgbData);
  cmsSetPCS(link, cmsSigRgbData);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(pipeline, cmsAT_BEGIN,
                         cmsStageAllocCLut16bit(nullptr, 17, 3, 3, table.data()));
  // The tag keeps its own copy of the pipeline, so the pipeline and the stage it owns can be freed
  // right after.
  cmsWriteTag(link, cmsSigAToB0Tag, pipeline);
  cmsPipelineFree(pipeline);
  // Byte k of a pixel is channel k on both sides.
  cmsHTRANSFORM transform =
      cmsCreateTransform(link, TYPE_RGB_8, nullptr, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(link);
  return transform;
}

void BM_Lcms2Rgb8(benchmark::State& state) {
  const std::vector<uint8_t>& page = Page();
  std::vector<uint8_t> out(page.size());
  cmsHTRANSFORM transform = MakeLcmsTransform();
  if (transform == nullptr) {
    state.SkipWithError("no LittleCMS transform");
    return;
  }
  for (auto _ : state) {
    cmsDoTransform(transform, page.data(), out.data(), cmsUInt32Number(kPixels));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  cmsDeleteTransform(transform);
  SetRate(state);
}
BENCHMARK(BM_Lcms2Rgb8)->Unit(benchmark::kMillisecond);

void BM_Lcms2Rgb8Accuracy(benchmark::State& state) {
  cmsHTRANSFORM transform = MakeLcmsTransform();
  Accuracy(state, [&](const uint8_t* in, uint8_t* out) { cmsDoTransform(transform, in, out, 1); });
  cmsDeleteTransform(transform);
}
BENCHMARK(BM_Lcms2Rgb8Accuracy)->Iterations(1)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
