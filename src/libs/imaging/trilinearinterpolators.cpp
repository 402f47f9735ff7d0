/*
 * Blends the eight corners of a grid cell with integer weights made from 4-bit fractions.
 * Transform8 finds the cell once, has Trilinear evaluate it for each output plane and, given a
 * fourth input, blends the results of two neighbouring layers in floating point. The 5b class runs
 * the same transform and then reduces every output byte.
 */
#include "libs/imaging/trilinearinterpolators.h"

namespace imaging {

namespace {

constexpr int kGrid = 17;
constexpr int kLayer = kGrid * kGrid * kGrid;

// 255 becomes 256, which is grid point 16 with fraction 0, so full input meets the last table
// entry exactly.
int Raise(int x) { return x >= 248 ? x + 1 : x; }

// The cell of one plane and layer: `steps` are the offsets of the upper
// corner in each channel (0 on the last grid point, where the fraction is 0,
// so that nothing beyond the grid is read).
int Trilinear(const int32_t* t, const int* steps, int fa, int fb, int fc) {
  auto face = [&](const int32_t* f) {
    return (16 - fb) * (16 - fc) * f[0] + (16 - fb) * fc * f[steps[2]] +
           fb * (16 - fc) * f[steps[1]] + fb * fc * f[steps[1] + steps[2]];
  };
  int b0 = face(t);
  int b1 = face(t + steps[0]);
  // The weights of a face add up to 256 and those along the first channel to 16, hence the shift
  // by 12; 2048 is half a unit for rounding. Faces of 100 and 200 with fa = 4 give 512000 + 2048,
  // which shifts down to 125.
  return (16 * b0 - fa * (b0 - b1) + 2048) >> 12;
}

}  // namespace

K2_Trilinear::K2_Trilinear(const int32_t* const* planes, int grid, int inputDims, int outputPlanes)
    : GridInterpolator("K2_Trilinear", planes, grid, inputDims, outputPlanes) {
  ok_ = CheckThenCopy(
      {{grid != 17, kGrid17}, {NotThreeOrFourInputs(inputDims), kThreeOrFourInputs}}, nullptr);
}

bool K2_Trilinear::Transform8(const uint8_t* in, uint8_t* out) {
  if (!ok_) return false;
  int x0 = Raise(in[0]), x1 = Raise(in[1]), x2 = Raise(in[2]);
  int fa = x0 & 15, fb = x1 & 15, fc = x2 & 15;
  int q = ((x0 >> 4) * kGrid + (x1 >> 4)) * kGrid + (x2 >> 4);
  int steps[3] = {x0 >> 4 < 16 ? kGrid * kGrid : 0, x1 >> 4 < 16 ? kGrid : 0, x2 >> 4 < 16 ? 1 : 0};
  if (inputDimensions_ == 3) {
    for (int p = 0; p < outputPlanes_; ++p)
      out[p] = uint8_t(Trilinear(planes_[p] + q, steps, fa, fb, fc));
    return true;
  }
  int k = in[3];
  int layer = k >> 4;
  double f = LayerFraction(k, 4, kGrid);
  for (int p = 0; p < outputPlanes_; ++p) {
    // Each layer is rounded to an integer before the blend. The fourth input is not raised, so
    // `layer` is at most 15 and layer + 1 exists.
    int p0 = Trilinear(planes_[p] + q + layer * kLayer, steps, fa, fb, fc);
    int p1 = Trilinear(planes_[p] + q + (layer + 1) * kLayer, steps, fa, fb, fc);
    double v = p0 + f * (p1 - p0) + 0.5;
    out[p] = v <= 0 ? 0 : v >= 255 ? 255 : uint8_t(v);
  }
  return true;
}

void K2_Trilinear::Describe() const { DescribeGrid("(k2_trilinear:"); }

// Takes 3 or 4 inputs like its base, and is registered under the base's name.
K2_Trilinear5b::K2_Trilinear5b(const int32_t* const* planes, int grid, int inputDims,
                               int outputPlanes)
    : K2_Trilinear(planes, grid, inputDims, outputPlanes) {}

bool K2_Trilinear5b::Transform8(const uint8_t* in, uint8_t* out) {
  if (!K2_Trilinear::Transform8(in, out)) return false;
  for (int p = 0; p < outputPlanes_; ++p) out[p] = ReduceTo5Bits(out[p]);
  return true;
}

void K2_Trilinear5b::Describe() const { DescribeGrid("(k2_trilinear5b:"); }

}  // namespace imaging
