// The tetrahedral interpolators (K2_Tetrahedral, Prong, KEY_Tetrahedral
// families): with n-bit fractions the output is the mean of 2^n samples, sample s taken at the cell
// corner that is the upper one in exactly the channels whose fraction exceeds s.
#pragma once

#include "libs/imaging/gridinterpolator.h"

namespace imaging {

// Grid 17; 3 or 4 inputs (12 inputs, four 3-input tables side by side, are
// accepted by the checks but no loaded table has that shape).
class K2_Tetrahedral : public GridInterpolator {
 public:
  K2_Tetrahedral(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  bool Transform16(const uint16_t* in, uint16_t* out) override;
  bool TransformFloat(const double* in, double* out) override;
  void Describe() const override;

 protected:
  // With `checked` the derived class makes its own checks and copy.
  K2_Tetrahedral(const char* name, const int32_t* const* planes, int grid, int inputDims,
                 int outputPlanes, bool checked);

  // Work area: the cell and vertex offsets of the last input.
  int32_t cell_ = 0;
  int32_t vertexOffsets_[15] = {};
};

class K2_Tetrahedral5b : public K2_Tetrahedral {
 public:
  K2_Tetrahedral5b(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  void Describe() const override;
};

class K2_Tetrahedral9 : public GridInterpolator {
 public:
  K2_Tetrahedral9(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  void Describe() const override;
};

class K2_Tetrahedral33 : public GridInterpolator {
 public:
  K2_Tetrahedral33(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  void Describe() const override;
};

// Grid 17, 3 inputs; with `passThrough` a fourth input byte is copied to an
// added last output.
class Prong : public GridInterpolator {
 public:
  Prong(const int32_t* const* planes, int grid, int inputDims, int outputPlanes,
        bool passThrough = false);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  bool TransformFloat(const double* in, double* out) override;
  void Describe() const override;

 private:
  bool passThrough_;
  int32_t cell_ = 0;
  int32_t vertexOffsets_[15] = {};
};

// Grid 9, 4 inputs: 32 samples over all four channels.
class Prong9 : public GridInterpolator {
 public:
  Prong9(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  void Describe() const override;
};

// Grid 17, 3 or 4 inputs, up to 4 outputs.  With 4 inputs the cell's
// corners are first blended between two layers of the fourth input.
class KEY_Tetrahedral : public GridInterpolator {
 public:
  KEY_Tetrahedral(const int32_t* const* planes, int grid, int inputDims, int outputPlanes);
  bool Transform8(const uint8_t* in, uint8_t* out) override;
  void Describe() const override;
};

}  // namespace imaging
