// The common part of every grid interpolator: the table's shape and one
// owned plane of 32-bit entries per output plane, each entry the low byte of
// the table's entry.
#pragma once

#include <cstdint>

#include "libs/imaging/colortable.h"
#include "libs/imaging/colortransformation.h"

namespace imaging {

class GridInterpolator : public ColorTransformation {
 public:
  ~GridInterpolator() override;

  int inputDimensions() const override { return inputDimensions_; }
  int outputPlanes() const override { return outputPlanes_; }
  int grid() const { return grid_; }

 protected:
  // `planes` holds `outputPlanes` planes of grid^inputDims entries.
  GridInterpolator(const char* name, const int32_t* const* planes, int grid, int inputDims,
                   int outputPlanes);

  // Copies the planes (low bytes); false after "unable to allocate memory"
  // (no message when `quiet`).
  bool CopyPlanes(bool quiet = false);

  // Writes "<prefix>G, DD -> OD)".
  void DescribeGrid(const char* prefix) const;

  int32_t inputDimensions_;
  int32_t outputPlanes_;
  int32_t* planes_[kMaxOutputPlanes] = {};
  int32_t grid_;

 private:
  const int32_t* const* sourcePlanes_;  // only during construction
};

// The reduction of the "5b" classes: 0..255 to 0..32.
inline uint8_t ReduceTo5Bits(uint8_t v) { return uint8_t((v + 3) >> 3); }

// The blend weight of a 4-input table's fourth byte K between layer
// K >> bits and the next: the last interval spans 2^bits - 1 steps so that
// K 255 lands on the last layer exactly.
inline double LayerFraction(int k, int bits, int grid) {
  if (bits == 0) return 0.0;
  int mask = (1 << bits) - 1;
  int layer = k >> bits;
  return layer == grid - 2 ? double(k & mask) / mask : double(k & mask) / (1 << bits);
}

}  // namespace imaging
