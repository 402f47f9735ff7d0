/*
 * Looks up 8-bit colours in a grid table of three or four inputs by radial interpolation: it takes
 * the cell's base entry and adds one corner entry per fraction bit, weighted by that bit's value.
 * The weights 1 + 1 + 2 + ... + 2^(N-1) add up to 2^N, which the final shift or division removes.
 * RadialScheme holds this arithmetic for one grid size; the classes check the table in their
 * constructors and pick a scheme in Transform8. A failed check leaves ok_ false, and Transform8
 * then returns false without writing.
 */
#include "libs/imaging/radialinterpolators.h"

#include "shared/memory/memory.h"

namespace imaging {

namespace {

// One radial scheme: grid G, N fraction bits, inputs of RaiseFrom or more
// raised by one (so that 255 lands on the last grid point).
template <int G, int N, int RaiseFrom>
struct RadialScheme {
  // Entries in one layer of the fourth input, 4913 for G = 17.
  static constexpr int kLayer = G * G * G;

  // For G = 17, N = 4 and RaiseFrom 248, 247 stays in cell 15 with fraction 7, 248 becomes 249
  // with fraction 9, and 255 becomes 256, which is cell 16 with fraction 0.
  static int Raise(int x) { return x >= RaiseFrom ? x + 1 : x; }

  // Cell index and the corner offsets of the first three inputs.
  static int Locate(const uint8_t* in, int* corners) {
    int x0 = Raise(in[0]), x1 = Raise(in[1]), x2 = Raise(in[2]);
    for (int k = 0; k < N; ++k) {
      // Bit k of each input selects one of the cell's eight corners. With G = 17 and bits 1, 0, 1
      // the offset is (1 x 17 + 0) x 17 + 1 = 290. An input on the last grid point has no fraction
      // bits set, so it never steps past the table.
      corners[k] = (((x0 >> k) & 1) * G + ((x1 >> k) & 1)) * G + ((x2 >> k) & 1);
    }
    return ((x0 >> N) * G + (x1 >> N)) * G + (x2 >> N);
  }

  // With N = 4 and all five entries equal to 100, the sum is 100 x 16 = 1600, and Round gives
  // (1600 + 8) >> 4 = 100.
  static int Sum(const int32_t* t, const int* corners) {
    int s = t[0];
    for (int k = 0; k < N; ++k) s += t[corners[k]] << k;
    return s;
  }

  // Does not clamp: the result fits a byte as long as the table entries lie in 0 to 255.
  static uint8_t Round(int s) {
    if constexpr (N == 0) {
      return uint8_t(s);
    } else {
      return uint8_t((s + (1 << (N - 1))) >> N);
    }
  }

  // Truncates, so the caller adds 0.5 first to round to nearest.
  static uint8_t Clamp(double v) { return v <= 0 ? 0 : v >= 255 ? 255 : uint8_t(v); }

  // Three inputs, or four with the layers blended in double precision.
  static void Transform(const int32_t* const* planes, int dims, int outs, const uint8_t* in,
                        uint8_t* out) {
    int corners[N > 0 ? N : 1];
    int q = Locate(in, corners);
    if (dims == 3 && outs == 3) {
      // The pipeline's case: all sums before the first write (in may be out).
      int s0 = Sum(planes[0] + q, corners);
      int s1 = Sum(planes[1] + q, corners);
      int s2 = Sum(planes[2] + q, corners);
      out[0] = Round(s0);
      out[1] = Round(s1);
      out[2] = Round(s2);
      return;
    }
    if (dims == 3) {
      for (int p = 0; p < outs; ++p) out[p] = Round(Sum(planes[p] + q, corners));
      return;
    }
    int k = in[3];
    int layer = k >> N;
    double f = LayerFraction(k, N, G);
    // Only the 256-point grid reaches the last layer (k = 255 with N = 0); next then stays on that
    // layer instead of running past the table.
    int next = layer + 1 < G ? layer + 1 : layer;
    for (int p = 0; p < outs; ++p) {
      int s0 = Sum(planes[p] + q + layer * kLayer, corners);
      int s1 = Sum(planes[p] + q + next * kLayer, corners);
      out[p] = Clamp((s0 + f * (s1 - s0)) / (1 << N) + 0.5);
    }
  }

  // Four inputs blended in integers (16-bit weight of the upper layer).
  static void TransformIntegerBlend(const int32_t* const* planes, int outs, const uint8_t* in,
                                    uint8_t* out) {
    int corners[N];
    int q = Locate(in, corners);
    int k = in[3];
    int layer = k >> N;
    int fraction = k & ((1 << N) - 1);
    // In the top cell the fraction is stretched so that 255 reaches the last layer in full: for N
    // = 4, (15 x 65536 + 7) / 15 = 65536. In lower cells fraction 8 gives 8 << 12 = 32768, one
    // half.
    int w = layer == G - 2 ? (fraction * 65536 + 7) / ((1 << N) - 1) : fraction << (16 - N);
    for (int p = 0; p < outs; ++p) {
      int s0 = Sum(planes[p] + q + layer * kLayer, corners);
      int s1 = Sum(planes[p] + q + (layer + 1) * kLayer, corners);
      out[p] = uint8_t(((((s1 - s0) * w) >> 16) + s0 + (1 << (N - 1))) >> N);
    }
  }
};

using Scheme17 = RadialScheme<17, 4, 248>;
using Scheme9 = RadialScheme<9, 5, 240>;
using Scheme33 = RadialScheme<33, 3, 252>;

}  // namespace

// K2_Radial ------------------------------------------------------------------

K2_Radial::K2_Radial(const int32_t* const* planes, int grid, int inputDims, int outputPlanes)
    : K2_Radial("K2_Radial", planes, grid, inputDims, outputPlanes) {}

K2_Radial::K2_Radial(const char* name, const int32_t* const* planes, int grid, int inputDims,
                     int outputPlanes)
    : GridInterpolator(name, planes, grid, inputDims, outputPlanes) {
  ok_ = CheckThenCopy(
      {{NotThreeOrFourInputs(inputDims), kThreeOrFourInputs}, {grid != 17, kGrid17}}, nullptr);
  // Three inputs and three outputs also get a copy with the outputs of each grid point side by
  // side, so one index serves all three. It is optional: if the allocation fails, Transform8 works
  // from planes_.
  if (ok_ && inputDims == 3 && outputPlanes == 3) {
    constexpr int kEntries = 17 * 17 * 17;
    interleaved_ = static_cast<int32_t*>(TrackedMalloc(kEntries * 4 * sizeof(int32_t)));
    for (int k = 0; interleaved_ != nullptr && k < kEntries; ++k) {
      for (int p = 0; p < 3; ++p) interleaved_[4 * k + p] = planes_[p][k];
      // Gives the four-wide loop in Transform8 a defined value to add; that fourth sum is dropped.
      interleaved_[4 * k + 3] = 0;
    }
  }
}

K2_Radial::~K2_Radial() { FreeAndNull(&interleaved_); }

bool K2_Radial::Transform8(const uint8_t* in, uint8_t* out) {
  if (!ok_) return false;
  if (interleaved_ == nullptr) {
    Scheme17::Transform(planes_, inputDimensions_, outputPlanes_, in, out);
    return true;
  }
  int corners[4];
  // Locate counts grid points, and each takes four integers here, hence the factor 4.
  const int32_t* t = interleaved_ + 4 * Scheme17::Locate(in, corners);
  const int32_t* c0 = t + 4 * corners[0];
  const int32_t* c1 = t + 4 * corners[1];
  const int32_t* c2 = t + 4 * corners[2];
  const int32_t* c3 = t + 4 * corners[3];
  int32_t s[4];
  // Same result as Sum and Round of Scheme17, with the rounding 8 added up front. All sums are
  // finished before out is written, so in may be out.
  for (int j = 0; j < 4; ++j) s[j] = t[j] + c0[j] + 2 * c1[j] + 4 * c2[j] + 8 * c3[j] + 8;
  out[0] = uint8_t(s[0] >> 4);
  out[1] = uint8_t(s[1] >> 4);
  out[2] = uint8_t(s[2] >> 4);
  return true;
}

void K2_Radial::Describe() const { DescribeGrid("(k2_radial:"); }

K2_Radial5b::K2_Radial5b(const int32_t* const* planes, int grid, int inputDims, int outputPlanes)
    : K2_Radial("K2_Radial", planes, grid, inputDims, outputPlanes) {}

// Interpolates at full precision and reduces only the finished outputs.
bool K2_Radial5b::Transform8(const uint8_t* in, uint8_t* out) {
  if (!K2_Radial::Transform8(in, out)) return false;
  for (int p = 0; p < outputPlanes_; ++p) out[p] = ReduceTo5Bits(out[p]);
  return true;
}

void K2_Radial5b::Describe() const { DescribeGrid("(k2_radial5b:"); }

// K2_Radial9 / K2_Radial33 -----------------------------------------------------

K2_Radial9::K2_Radial9(const int32_t* const* planes, int grid, int inputDims, int outputPlanes)
    : GridInterpolator(nullptr, planes, grid, inputDims, outputPlanes) {
  ok_ = CheckThenCopy({{NotThreeOrFourInputs(inputDims), kThreeOrFourInputs},
                       {grid != 9, "table must be dimension 9"}},
                      nullptr);
}

bool K2_Radial9::Transform8(const uint8_t* in, uint8_t* out) {
  if (!ok_) return false;
  // Cells are 32 wide: 239 keeps fraction 15 of cell 7, while 240 becomes 241 with fraction 17.
  Scheme9::Transform(planes_, inputDimensions_, outputPlanes_, in, out);
  return true;
}

void K2_Radial9::Describe() const { DescribeGrid("(k2_radial:"); }

K2_Radial33::K2_Radial33(const int32_t* const* planes, int grid, int inputDims, int outputPlanes)
    : GridInterpolator("K2_Radial33", planes, grid, inputDims, outputPlanes) {
  ok_ = CheckThenCopy({{NotThreeOrFourInputs(inputDims), kThreeOrFourInputs},
                       {grid != 33, "table must be dimension 33"}},
                      nullptr);
}

bool K2_Radial33::Transform8(const uint8_t* in, uint8_t* out) {
  if (!ok_) return false;
  Scheme33::Transform(planes_, inputDimensions_, outputPlanes_, in, out);
  return true;
}

void K2_Radial33::Describe() const { DescribeGrid("(k2_radial:"); }

// K4_Radial --------------------------------------------------------------------

K4_Radial::K4_Radial(const int32_t* const* planes, int grid, int inputDims, int outputPlanes)
    : GridInterpolator("K4_Radial", planes, grid, inputDims, outputPlanes) {
  ok_ = CheckThenCopy(
      {{NotThreeOrFourInputs(inputDims), kThreeOrFourInputs}, {grid != 17, kGrid17}}, nullptr);
}

// Differs from K2_Radial only for four inputs, where the layers are blended in integers instead of
// double precision.
bool K4_Radial::Transform8(const uint8_t* in, uint8_t* out) {
  if (!ok_) return false;
  if (inputDimensions_ == 3) {
    Scheme17::Transform(planes_, 3, outputPlanes_, in, out);
  } else {
    Scheme17::TransformIntegerBlend(planes_, outputPlanes_, in, out);
  }
  return true;
}

void K4_Radial::Describe() const { DescribeGrid("(k4_radial:"); }

// Radial / Radial2 -------------------------------------------------------------

Radial::Radial(const int32_t* const* planes, int grid, int inputDims, int outputPlanes)
    : GridInterpolator("Radial", planes, grid, inputDims, outputPlanes) {
  ok_ = CheckThenCopy(
      {{NotThreeOrFourInputs(inputDims), kThreeOrFourInputs}, {grid != 17, kGrid17}}, nullptr);
}

bool Radial::Transform8(const uint8_t* in, uint8_t* out) {
  if (!ok_) return false;
  // Only 255 itself is raised: 254 stays in cell 15 with fraction 14, and 255 lands on grid point
  // 16.
  RadialScheme<17, 4, 255>::Transform(planes_, inputDimensions_, outputPlanes_, in, out);
  return true;
}

void Radial::Describe() const { DescribeGrid("(radial:"); }

Radial2::Radial2(const int32_t* const* planes, int grid, int inputDims, int outputPlanes)
    : GridInterpolator(nullptr, planes, grid, inputDims, outputPlanes) {
  bool known = grid == 2 || grid == 9 || grid == 17 || grid == 33 || grid == 65 || grid == 129 ||
               grid == 256;
  ok_ = CheckThenCopy({{NotThreeOrFourInputs(inputDims), kThreeOrFourInputs},
                       {!known, "table must be dimension 9, 17, 33, 65, 129 or 256"}},
                      nullptr);
}

bool Radial2::Transform8(const uint8_t* in, uint8_t* out) {
  if (!ok_) return false;
  int d = inputDimensions_, o = outputPlanes_;
  // Each case pairs the grid with the N for which (G - 1) x 2^N = 256, such as 64 x 4 for 65
  // points.
  switch (grid_) {
    case 2:
      RadialScheme<2, 8, 255>::Transform(planes_, d, o, in, out);
      break;
    case 9:
      RadialScheme<9, 5, 255>::Transform(planes_, d, o, in, out);
      break;
    case 17:
      RadialScheme<17, 4, 255>::Transform(planes_, d, o, in, out);
      break;
    case 33:
      RadialScheme<33, 3, 255>::Transform(planes_, d, o, in, out);
      break;
    case 65:
      RadialScheme<65, 2, 255>::Transform(planes_, d, o, in, out);
      break;
    case 129:
      RadialScheme<129, 1, 255>::Transform(planes_, d, o, in, out);
      break;
    default:
      // The constructor's check leaves only 256 for this case. Each byte value is its own grid
      // point, so there are no fraction bits and nothing is raised.
      RadialScheme<256, 0, 256>::Transform(planes_, d, o, in, out);
      break;
  }
  return true;
}

void Radial2::Describe() const { DescribeGrid("(radial2:"); }

}  // namespace imaging
