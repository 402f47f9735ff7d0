/*
 * Gives an interpolator its own checked copy of the table. The constructor only remembers the
 * caller's planes; CheckThenCopy later validates the shape, allocates and copies, then drops the
 * borrowed pointer. The source planes must therefore stay alive until that call returns, and once
 * a copy has been tried a further call cannot succeed.
 */
#include "libs/imaging/gridinterpolator.h"

#include <string>

#include "libs/imaging/diagnostics.h"
#include "libs/imaging/imagesize.h"
#include "shared/memory/memory.h"

namespace imaging {

GridInterpolator::GridInterpolator(const char* name, const int32_t* const* planes, int grid,
                                   int inputDims, int outputPlanes)
    : ColorTransformation(name),
      inputDimensions_(inputDims),
      outputPlanes_(outputPlanes),
      grid_(grid),
      sourcePlanes_(planes) {}

GridInterpolator::~GridInterpolator() {
  // Also covers a copy that failed halfway, since the planes made before the failure stay in the
  // array.
  for (int32_t*& plane : planes_) FreeAndNull(&plane);
}

bool GridInterpolator::CheckThenCopy(std::initializer_list<ShapeCheck> checks, const char* loader) {
  for (const ShapeCheck& check : checks) {
    if (check.failed) {
      Fail(check.message);
      return false;
    }
  }
  uint64_t count = 1;
  bool fits = outputPlanes_ >= 1 && outputPlanes_ <= kMaxOutputPlanes && grid_ >= 1 &&
              sourcePlanes_ != nullptr;
  for (int d = 0; fits && d < inputDimensions_; ++d) {
    // The entry size joins the product so that the cap applies to bytes, and is divided out again
    // afterwards. Grid 17 with 3 inputs ends at 4913 entries, or 19652 bytes.
    fits = CappedProduct({count, uint64_t(grid_), sizeof(int32_t)}, &count);
    count /= sizeof(int32_t);
  }
  for (int j = 0; fits && j < outputPlanes_; ++j) {
    const int32_t* source = sourcePlanes_[j];
    planes_[j] = source != nullptr ? static_cast<int32_t*>(TrackedMalloc(count * 4)) : nullptr;
    if (planes_[j] == nullptr) {
      fits = false;
      break;
    }
    for (uint64_t k = 0; k < count; ++k) planes_[j][k] = source[k] & 0xFF;
  }
  sourcePlanes_ = nullptr;
  if (!fits && loader == nullptr) Fail("unable to allocate memory");
  if (!fits && loader != nullptr && *loader != '\0') {
    WriteDiagnostic(std::string(loader) + "() - unable to allocate memory\n");
  }
  return fits;
}

void GridInterpolator::DescribeGrid(const char* prefix) const {
  WriteDiagnostic(std::string(prefix) + std::to_string(grid_) + ", " +
                  std::to_string(inputDimensions_) + "D -> " + std::to_string(outputPlanes_) +
                  "D)");
}

}  // namespace imaging
