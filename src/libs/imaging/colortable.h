// A planar colour look-up table sampled on a regular grid, loaded from the
// planar bytes of a table into one array of 32-bit entries per output plane.
#pragma once

#include <cstdint>

namespace imaging {

constexpr int kMaxOutputPlanes = 12;

class ColorTable {
 public:
  ColorTable() = default;
  ColorTable(const ColorTable&) = delete;
  ColorTable& operator=(const ColorTable&) = delete;
  virtual ~ColorTable();

  // Stores the numbers, computes grid^dims entries a plane and fills plane j
  // from bytes [j x count, (j + 1) x count).  False (with the library's
  // message) when a plane cannot be allocated, the size is out of range or
  // more than kMaxOutputPlanes planes are asked for.
  bool load(const uint8_t* bytes, int grid, int dims, int tableParameter, int outputPlanes);

  int inputDimensions() const { return inputDimensions_; }
  int outputPlanes() const { return outputPlanes_; }
  int tableParameter() const { return tableParameter_; }
  int entryCount() const { return entryCount_; }
  int grid() const { return grid_; }
  bool perChannelCurves() const { return perChannelCurves_ != 0; }
  const int32_t* plane(int j) const { return planes_[j]; }

 private:
  void FreePlanes();

  int32_t inputDimensions_ = -1;
  int32_t outputPlanes_ = -1;
  int32_t tableParameter_ = -1;
  int32_t entryCount_ = -1;
  int32_t grid_ = -1;
  uint8_t perChannelCurves_ = 0;
  int32_t* planes_[kMaxOutputPlanes] = {};
  int32_t* secondPlanes_[kMaxOutputPlanes] = {};  // never filled; released with the first set
};

}  // namespace imaging
