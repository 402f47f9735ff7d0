// The factory of colour transformations: an interpolator word plus the
// table's grid and input dimensions choose the class.  The image pipeline
// asks for "k2_radial" on a built-in 17-point table.
#pragma once

#include <cstdint>

#include "libs/imaging/colortransformation.h"

namespace imaging {

// A new transformation owned by the caller (delete through the base), or
// null when the word, grid or dimensions are not supported, the table cannot
// be loaded or the object cannot be built; the reason goes to the image
// libraries' message stream.  `tableBytes` holds outputPlanes planes of
// grid^inputDims bytes each.
ColorTransformation* CreateInterpolator(const uint8_t* tableBytes, int grid, int inputDims,
                                        int tableParameter, int outputPlanes, const char* name);

// The identifier of an interpolator word: 1 for no word, 0 for a word not
// in the list.
int InterpolatorIdentifier(const char* name);

}  // namespace imaging
