// The trilinear interpolators: the cell's eight corners blended in integers
// with 4-bit fractions on the 17-point grid.
#pragma once

#include "libs/imaging/gridinterpolator.h"

namespace imaging {

class K2_Trilinear : public GridInterpolator {
 public:
  K2_Trilinear(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  void Describe() const override;
};

class K2_Trilinear5b : public K2_Trilinear {
 public:
  K2_Trilinear5b(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  void Describe() const override;
};

}  // namespace imaging
