/*
 * Colours are looked up in grid tables of 9, 17 or 33 points per channel by averaging cell
 * corners, with no weights multiplied for the first three inputs. SampleScheme holds the common
 * steps: Locate turns the bytes into a cell and sample offsets, Sum adds those samples in one
 * plane, and Transform rounds the mean and blends two layers when there is a fourth input. Prong9
 * and the four-input path of KEY_Tetrahedral run loops of their own. Constructors store the
 * outcome of their table checks in ok_, and the transforms return false before writing output when
 * it is false.
 */
#include "libs/imaging/tetrahedralinterpolators.h"

#include <algorithm>
#include <string>

#include "libs/imaging/diagnostics.h"

namespace imaging {

namespace {

// G grid points lie 2^N input steps apart, and (G - 1) * 2^N is 256 in the three schemes used
// here. The offsets array given to Locate or Transform must have room for 2^N entries.
template <int G, int N, int RaiseFrom>
struct SampleScheme {
  static constexpr int kSamples = 1 << N;
  static constexpr int kLayer = G * G * G;

  // Spreads 0..255 over 0..256 by skipping one value, so that 255 becomes 256 and falls on the
  // last grid point with fraction 0. On the 17-point grid 247 stays and 248 becomes 249; without
  // this, 255 would stop at 15/16 of the last cell.
  static int Raise(int x) { return x >= RaiseFrom ? x + 1 : x; }

  // Cell index and the offsets of the 2^N samples from the cell's corner.
  static int Locate(const uint8_t* in, int32_t* offsets) {
    int x0 = Raise(in[0]), x1 = Raise(in[1]), x2 = Raise(in[2]);
    constexpr int mask = kSamples - 1;
    int f0 = x0 & mask, f1 = x1 & mask, f2 = x2 & mask;
    for (int s = 0; s < kSamples; ++s) {
      // A fraction f exceeds s for exactly f of the samples, which gives the upper corner its
      // weight. With 4-bit fractions, byte 37 is cell 2 with fraction 5: samples 0 to 4 take grid
      // point 3 and the other eleven take point 2. A fraction of 0 never steps up, so the last
      // grid point reads nothing beyond the table.
      offsets[s] = (f0 > s ? G * G : 0) + (f1 > s ? G : 0) + (f2 > s ? 1 : 0);
    }
    return ((x0 >> N) * G + (x1 >> N)) * G + (x2 >> N);
  }

  static int Sum(const int32_t* t, const int32_t* offsets) {
    int s = 0;
    for (int i = 0; i < kSamples; ++i) s += t[offsets[i]];
    return s;
  }

  // Limits before the cast, because converting a double outside the range of uint8_t is undefined.
  // Callers add 0.5 first, so the truncation rounds to nearest.
  static uint8_t Clamp(double v) { return v <= 0 ? 0 : v >= 255 ? 255 : uint8_t(v); }

  // Returns the cell; offsets receives the 2^N sample offsets.
  static int Transform(const int32_t* const* planes, int dims, int outs, const uint8_t* in,
                       uint8_t* out, int32_t* offsets) {
    int q = Locate(in, offsets);
    if (dims == 3) {
      for (int p = 0; p < outs; ++p) {
        // Adding half the sample count rounds the mean to nearest. The cast keeps only eight bits,
        // so this path relies on table entries within 0..255.
        out[p] = uint8_t((Sum(planes[p] + q, offsets) + kSamples / 2) >> N);
      }
      return q;
    }
    // The fourth input is read before the first output is written, as the other three were in
    // Locate, so `in` and `out` may be the same buffer.
    int k = in[3];
    // The fourth input is not raised, so 255 gives layer G - 2 (15 on the 17-point grid) and layer
    // + 1 is still inside the table. The position between the two layers comes from LayerFraction.
    int layer = k >> N;
    double f = LayerFraction(k, N, G);
    for (int p = 0; p < outs; ++p) {
      int s0 = Sum(planes[p] + q + layer * kLayer, offsets);
      int s1 = Sum(planes[p] + q + (layer + 1) * kLayer, offsets);
      // Both layers stay as unrounded sums until the blend is done, so the result is rounded once.
      out[p] = Clamp((s0 + f * (s1 - s0)) / kSamples + 0.5);
    }
    return q;
  }
};

using Samples17 = SampleScheme<17, 4, 248>;

// Three inputs in 0..1 on the 17-point grid: the mean of the 16 samples,
// unrounded.
void SampleFloat(const int32_t* const* planes, int outs, const double* in, double* out) {
  // The inputs are first rounded to bytes, so they resolve no finer than 1/255; only the output
  // keeps its fraction, in table units rather than 0..1. An input of 0.5 becomes byte 128, which
  // is grid point 8 exactly.
  uint8_t bytes[3];
  for (int c = 0; c < 3; ++c) {
    double v = in[c] * 255 + 0.5;
    bytes[c] = v <= 0 ? 0 : v >= 255 ? 255 : uint8_t(v);
  }
  int32_t offsets[16];
  int q = Samples17::Locate(bytes, offsets);
  for (int p = 0; p < outs; ++p) out[p] = Samples17::Sum(planes[p] + q, offsets) / 16.0;
}
using Samples9 = SampleScheme<9, 5, 240>;
using Samples33 = SampleScheme<33, 3, 252>;

}  // namespace

// K2_Tetrahedral ---------------------------------------------------------------

K2_Tetrahedral::K2_Tetrahedral(const int32_t* const* planes, int grid, int inputDims,
                               int outputPlanes)
    : K2_Tetrahedral("K2_Tetrahedral", planes, grid, inputDims, outputPlanes, false) {}

// A derived class that passes `checked` must set ok_ itself, since this constructor then returns
// without checking or copying the table.
K2_Tetrahedral::K2_Tetrahedral(const char* name, const int32_t* const* planes, int grid,
                               int inputDims, int outputPlanes, bool checked)
    : GridInterpolator(name, planes, grid, inputDims, outputPlanes) {
  if (checked) return;  // the derived class checks and copies
  // Each pair is a condition that rejects the table and the message for it.
  ok_ = CheckThenCopy({{grid != 17, kGrid17},
                       {inputDims != 3 && inputDims != 4 && inputDims != 12,
                        "input dimension must be 3D, 4D, 3D4X"}},
                      "");
}

bool K2_Tetrahedral::Transform8(const uint8_t* in, uint8_t* out) {
  if (!ok_) return false;
  // Twelve inputs pass the constructor but are refused here.
  if (inputDimensions_ != 3 && inputDimensions_ != 4) {
    Fail("unsupported input dimension");
    return false;
  }
  int32_t offsets[16];
  cell_ = Samples17::Transform(planes_, inputDimensions_, outputPlanes_, in, out, offsets);
  // The offset of sample 0 is left out, so entry i belongs to sample i + 1. Transforms write these
  // members, so threads must not share one object without locking.
  for (int i = 0; i < 15; ++i) vertexOffsets_[i] = offsets[i + 1];
  return true;
}

bool K2_Tetrahedral::Transform16(const uint16_t* in, uint16_t* out) {
  if (!ok_) return false;
  if (inputDimensions_ != 3) {
    Fail("unsupported input dimension");
    return false;
  }
  // Only the high bytes take part: 0x80FF is looked up as 0x80. The results are likewise byte
  // values 0..255 held in 16-bit elements.
  uint8_t high[3] = {uint8_t(in[0] >> 8), uint8_t(in[1] >> 8), uint8_t(in[2] >> 8)};
  uint8_t result[kMaxOutputPlanes];
  // This call is virtual, so a K2_Tetrahedral5b reduces its 16-bit results to 5 bits as well.
  // TransformFloat bypasses Transform8 and is not reduced.
  if (!Transform8(high, result)) return false;
  for (int p = 0; p < outputPlanes_; ++p) out[p] = result[p];
  return true;
}

bool K2_Tetrahedral::TransformFloat(const double* in, double* out) {
  if (!ok_) return false;
  if (inputDimensions_ != 3) {
    Fail("unsupported input dimension");
    return false;
  }
  SampleFloat(planes_, outputPlanes_, in, out);
  return true;
}

void K2_Tetrahedral::Describe() const { DescribeGrid("(k2_tetrahedral:"); }

K2_Tetrahedral5b::K2_Tetrahedral5b(const int32_t* const* planes, int grid, int inputDims,
                                   int outputPlanes)
    : K2_Tetrahedral("K2_Tetrahedral5b", planes, grid, inputDims, outputPlanes, true) {
  // The base is told to skip its checks because it would also accept 4 or 12 inputs, while this
  // class takes 3 only.
  ok_ = CheckThenCopy({{inputDims != 3, "input dimension must be 3"}, {grid != 17, kGrid17}}, "");
}

bool K2_Tetrahedral5b::Transform8(const uint8_t* in, uint8_t* out) {
  if (!K2_Tetrahedral::Transform8(in, out)) return false;
  for (int p = 0; p < outputPlanes_; ++p) out[p] = ReduceTo5Bits(out[p]);
  return true;
}

void K2_Tetrahedral5b::Describe() const { DescribeGrid("(k2_tetrahedral5b:"); }

// K2_Tetrahedral9 / K2_Tetrahedral33 -------------------------------------------------

K2_Tetrahedral9::K2_Tetrahedral9(const int32_t* const* planes, int grid, int inputDims,
                                 int outputPlanes)
    : GridInterpolator("K2_Tetrahedral9", planes, grid, inputDims, outputPlanes) {
  ok_ = CheckThenCopy({{grid != 9, "table must be dimension 9"},
                       {NotThreeOrFourInputs(inputDims), kThreeOrFourInputs}},
                      "");
}

bool K2_Tetrahedral9::Transform8(const uint8_t* in, uint8_t* out) {
  if (!ok_) return false;
  int32_t offsets[32];
  // The 9-point scheme has 5-bit fractions, hence 32 offsets; the 33-point one below has 3-bit
  // fractions and needs 8.
  Samples9::Transform(planes_, inputDimensions_, outputPlanes_, in, out, offsets);
  return true;
}

void K2_Tetrahedral9::Describe() const { DescribeGrid("(k2_tetrahedral:"); }

K2_Tetrahedral33::K2_Tetrahedral33(const int32_t* const* planes, int grid, int inputDims,
                                   int outputPlanes)
    : GridInterpolator("K2_Tetrahedral33", planes, grid, inputDims, outputPlanes) {
  ok_ = CheckThenCopy({{grid != 33, "table must be dimension 33"},
                       {NotThreeOrFourInputs(inputDims), kThreeOrFourInputs}},
                      "");
}

bool K2_Tetrahedral33::Transform8(const uint8_t* in, uint8_t* out) {
  if (!ok_) return false;
  int32_t offsets[8];
  Samples33::Transform(planes_, inputDimensions_, outputPlanes_, in, out, offsets);
  return true;
}

void K2_Tetrahedral33::Describe() const { DescribeGrid("(k2_tetrahedral:"); }

// Prong / Prong9 -------------------------------------------------------------------

Prong::Prong(const int32_t* const* planes, int grid, int inputDims, int outputPlanes,
             bool passThrough)
    : GridInterpolator("Prong", planes, grid, inputDims, outputPlanes), passThrough_(passThrough) {
  ok_ = CheckThenCopy({{grid != 17, kGrid17}, {inputDims != 3, "input dimension must be 3D"}},
                      "Prong_table_loader");
}

bool Prong::Transform8(const uint8_t* in, uint8_t* out) {
  if (!ok_) return false;
  // With pass-through the caller supplies four input bytes and room for outputPlanes_ + 1 outputs.
  // The byte is saved before the transform because `out` may overlay `in`.
  uint8_t passed = passThrough_ ? in[3] : 0;
  int32_t offsets[16];
  cell_ = Samples17::Transform(planes_, 3, outputPlanes_, in, out, offsets);
  for (int i = 0; i < 15; ++i) vertexOffsets_[i] = offsets[i + 1];
  if (passThrough_) out[outputPlanes_] = passed;
  return true;
}

bool Prong::TransformFloat(const double* in, double* out) {
  if (!ok_) return false;
  if (inputDimensions_ != 3) {
    Fail("floating point interpolator only supports 3 dimensions");
    return false;
  }
  SampleFloat(planes_, outputPlanes_, in, out);
  return true;
}

void Prong::Describe() const { DescribeGrid("(prong:"); }

Prong9::Prong9(const int32_t* const* planes, int grid, int inputDims, int outputPlanes)
    : GridInterpolator("Prong9", planes, grid, inputDims, outputPlanes) {
  ok_ = CheckThenCopy(
      {{grid != 9, "table must be dimension 9"}, {inputDims != 4, "input dimension must be 4"}},
      "Prong_table_loader");
}

bool Prong9::Transform8(const uint8_t* in, uint8_t* out) {
  if (!ok_) return false;
  // The fourth input is the slowest table dimension.
  constexpr int kStrides[4] = {81, 9, 1, 729};
  int q = 0;
  int fractions[4];
  for (int c = 0; c < 4; ++c) {
    // All four channels are raised here, so a fourth input of 255 reaches layer 8 itself instead
    // of being blended towards it. The largest q is 8 * (81 + 9 + 1 + 729) = 6560, the last entry
    // of a 9^4 table.
    int x = in[c] >= 240 ? in[c] + 1 : in[c];
    q += (x >> 5) * kStrides[c];
    fractions[c] = x & 31;
  }
  int offsets[32];
  // The fourth channel shares the sample threshold with the other three. An input of 200 has cell
  // 6 and fraction 8, so 8 of the 32 samples take its upper layer.
  for (int s = 0; s < 32; ++s) {
    offsets[s] = 0;
    for (int c = 0; c < 4; ++c) offsets[s] += fractions[c] > s ? kStrides[c] : 0;
  }
  for (int p = 0; p < outputPlanes_; ++p) {
    const int32_t* t = planes_[p] + q;
    int sum = 0;
    for (int s = 0; s < 32; ++s) sum += t[offsets[s]];
    out[p] = uint8_t((sum + 16) >> 5);
  }
  return true;
}

void Prong9::Describe() const { DescribeGrid("(prong:"); }

// KEY_Tetrahedral ----------------------------------------------------------------

KEY_Tetrahedral::KEY_Tetrahedral(const int32_t* const* planes, int grid, int inputDims,
                                 int outputPlanes)
    : GridInterpolator("KEY_Tetrahedral", planes, grid, inputDims, outputPlanes) {
  ok_ =
      CheckThenCopy({{NotThreeOrFourInputs(inputDims), kThreeOrFourInputs}, {grid != 17, kGrid17}},
                    "KEY_table_loader");
}

bool KEY_Tetrahedral::Transform8(const uint8_t* in, uint8_t* out) {
  if (!ok_) return false;
  if (inputDimensions_ != 3 && inputDimensions_ != 4) {
    WriteDiagnostic("only 3d and 4d input space color tables supported!\n");
    return false;
  }
  int32_t offsets[16];
  if (inputDimensions_ == 3) {
    Samples17::Transform(planes_, 3, outputPlanes_, in, out, offsets);
    return true;
  }
  // Layer breakpoints b_0 = 0, b_n = 16 n - 1: K 255 is the last layer.
  int k = in[3];
  // The first span runs from 0 to 15 and the later ones are 16 wide. K 100 gives layer 6 between
  // 95 and 111, so w is 5/16. For K 255 the quotient is 16; the limit of 15 keeps t1 inside the
  // table, and w = 1 then selects the last layer alone.
  int layer = k < 15 ? 0 : std::min((k + 1) / 16, 15);
  int low = layer == 0 ? 0 : 16 * layer - 1;
  int high = 16 * (layer + 1) - 1;
  double w = double(k - low) / (high - low);
  int q = Samples17::Locate(in, offsets);
  constexpr int kLayer = 17 * 17 * 17;
  for (int p = 0; p < outputPlanes_; ++p) {
    const int32_t* t0 = planes_[p] + q + layer * kLayer;
    const int32_t* t1 = t0 + kLayer;
    int sum = 0;
    for (int s = 0; s < 16; ++s) {
      int a = t0[offsets[s]], b = t1[offsets[s]];
      // Each sample is rounded after its layer blend and before the mean, so results can differ
      // from SampleScheme::Transform, which rounds once.
      sum += int(a + w * (b - a) + 0.5);
    }
    out[p] = uint8_t((sum + 8) >> 4);
  }
  return true;
}

void KEY_Tetrahedral::Describe() const { DescribeGrid("(key_tetrahedral:"); }

}  // namespace imaging
