// The radial interpolators: the cell's own entry plus one corner per
// fraction bit, corner k weighted 2^k, so only shifts and adds per output.
// K2_Radial is the one the image pipeline uses (grid 17, 3 or 4 inputs).
#pragma once

#include "libs/imaging/gridinterpolator.h"

namespace imaging {

class K2_Radial : public GridInterpolator {
 public:
  K2_Radial(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  ~K2_Radial() override;
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  void Describe() const override;

 protected:
  K2_Radial(const char* name, const int32_t* const* planes, int grid, int inputDims,
            int outputPlanes);

 private:
  // For 3 inputs and 3 outputs: the three planes' entries side by side, four
  // words a grid point, so that each corner is one 16-byte read.
  int32_t* interleaved_ = nullptr;
};

class K2_Radial5b : public K2_Radial {
 public:
  K2_Radial5b(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  void Describe() const override;
};

class K2_Radial9 : public GridInterpolator {
 public:
  K2_Radial9(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  void Describe() const override;
};

class K2_Radial33 : public GridInterpolator {
 public:
  K2_Radial33(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  void Describe() const override;
};

class K4_Radial : public GridInterpolator {
 public:
  K4_Radial(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  void Describe() const override;
};

class Radial : public GridInterpolator {
 public:
  Radial(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  void Describe() const override;
};

// Grids 2, 9, 17, 33, 65, 129 and 256.
class Radial2 : public GridInterpolator {
 public:
  Radial2(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  void Describe() const override;
};

}  // namespace imaging
