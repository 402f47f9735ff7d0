// The dialog items of manual duplex in the XML configuration: where the
// manual-duplex dialog puts each side of the sheet.  An option text
// "prefix_record_mode" names one of the private DEVMODE's three side-offset
// records (1 to 3) and the pair of it that a paper face and rotation use;
// its value "part_x_part_y" gives that pair.
#pragma once

#include <cstddef>

#include "core/devmode/privatedevmode.h"
#include "platform/base/windef.h"

// Units of the copies of option texts and of the mode, terminator included.
constexpr size_t kDialogItemUnits = 256;

// The record number of option text `index`, its mode part copied into
// `mode` (WCHAR[kDialogItemUnits]; empty when there is none).  A text
// without a record part answers record 1, a missing text record 0.
int ParseDuplexDialogItem(WCHAR* const* options, int index, WCHAR* mode);

// Sets the pair that `mode` names (FACEDOWN-NOROTATE, FACEDOWN-ROTATE,
// FACEUP-NOROTATE, FACEUP-ROTATE, in any case) of side-offset record
// `recordNumber` to the second (x) and fourth (y) part of value text
// `index`.  Changes nothing for a record number outside 1 to 3, another
// mode, or a value text missing or with fewer than four parts.
void ApplyDuplexDialogItemOffsets(WCHAR* const* values, PrivateDevmode* record, int index,
                                  int recordNumber, const WCHAR* mode);
