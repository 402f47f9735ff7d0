// The common part of every grid interpolator: the table's shape and one
// owned plane of 32-bit entries per output plane, each entry the low byte of
// the table's entry.
#pragma once

#include <cstdint>
#include <initializer_list>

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

  struct ShapeCheck {
    bool failed;
    const char* message;
  };
  // Makes the checks in order, the first that fails reported through Fail,
  // then copies the planes (low bytes, so every entry is within 0..255).
  // When memory runs out: with `loader` null "unable to allocate memory"
  // through Fail, with an empty `loader` nothing, else
  // "<loader>() - unable to allocate memory".
  bool CheckThenCopy(std::initializer_list<ShapeCheck> checks, const char* loader);

  // Writes "<prefix>G, DD -> OD)".
  void DescribeGrid(const char* prefix) const;

  int32_t inputDimensions_;
  int32_t outputPlanes_;
  int32_t* planes_[kMaxOutputPlanes] = {};
  int32_t grid_;

 private:
  const int32_t* const* sourcePlanes_;  // only during construction
};

// The check most classes make first or second.
inline bool NotThreeOrFourInputs(int dims) { return dims != 3 && dims != 4; }
constexpr const char kThreeOrFourInputs[] = "input dimension must be 3 or 4";
constexpr const char kGrid17[] = "table must be dimension 17";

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
