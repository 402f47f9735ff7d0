/*
 * Widens a table's planar bytes into one 32-bit array per output plane, which the object owns
 * until it is destroyed. The shape numbers are stored before they are checked, so after a failed
 * load the getters may describe planes that do not exist; only a load that returned true makes the
 * table usable.
 */
#include "libs/imaging/colortable.h"

#include "libs/imaging/diagnostics.h"
#include "libs/imaging/imagesize.h"
#include "shared/memory/memory.h"

namespace imaging {

ColorTable::~ColorTable() { FreePlanes(); }

void ColorTable::FreePlanes() {
  for (int j = 0; j < kMaxOutputPlanes; ++j) {
    FreeAndNull(&planes_[j]);
    FreeAndNull(&secondPlanes_[j]);
  }
}

bool ColorTable::load(const uint8_t* bytes, int grid, int dims, int tableParameter,
                      int outputPlanes) {
  grid_ = grid;
  inputDimensions_ = dims;
  tableParameter_ = tableParameter;
  outputPlanes_ = outputPlanes;
  perChannelCurves_ = 0;

  // Checked first because the plane arrays have a fixed length that the loop below would overrun.
  if (outputPlanes > kMaxOutputPlanes) {
    WriteDiagnostic("ColorTable::load() - too many output planes\n");
    return false;
  }
  // grid^dims entries, and all planes' bytes together, within the cap.
  uint64_t count = 1;
  bool fits = grid >= 1 && dims >= 1 && outputPlanes >= 1 && bytes != nullptr;
  // Multiplies one dimension at a time so that growth is stopped at the cap: grid 17 with 4 inputs
  // gives 83,521 entries, and three planes of them 1,002,252 bytes.
  for (int d = 0; fits && d < dims; ++d) fits = CappedProduct({count, uint64_t(grid)}, &count);
  uint64_t total = 0;
  if (fits) fits = CappedProduct({count, uint64_t(outputPlanes), sizeof(int32_t)}, &total);
  if (!fits) {
    entryCount_ = -1;
    WriteDiagnostic("ColorTable::load() - unable to allocate memory\n");
    return false;
  }
  entryCount_ = int32_t(count);

  for (int j = 0; j < outputPlanes; ++j) {
    // Releases the plane of an earlier load, so loading again does not leak it.
    FreeAndNull(&planes_[j]);
    planes_[j] = static_cast<int32_t*>(TrackedMalloc(count * sizeof(int32_t)));
    if (planes_[j] == nullptr) {
      WriteDiagnostic("ColorTable::load() - unable to allocate memory\n");
      return false;
    }
    const uint8_t* source = bytes + uint64_t(j) * count;
    for (uint64_t k = 0; k < count; ++k) planes_[j][k] = source[k];
  }
  return true;
}

}  // namespace imaging
