// The side offsets that the manual-duplex dialog receives: one (x, y) pair
// of each of the record's three side-offset records, chosen by the paper
// face and the page rotation, with the dialog's own settings.
#pragma once

#include <cstddef>

#include "core/devmode/privatedevmode.h"
#include "core/xlrender/oempdev.h"

// The side-offset part of the component dialog record, its offsets 1536
// to 1571.
struct SideOffsetSelection {
  POINTL aptOffsets[3];
  BOOL bEnabled;
  BOOL bDialogModal;
  DWORD dwPageOrder;
};
static_assert(sizeof(SideOffsetSelection) == 36);
static_assert(offsetof(SideOffsetSelection, bEnabled) == 24);
static_assert(offsetof(SideOffsetSelection, bDialogModal) == 28);
static_assert(offsetof(SideOffsetSelection, dwPageOrder) == 32);

// Clears `out`; then, when manual duplex is on in the record or in the
// block, enables it, copies the block's dialog settings and picks the
// face-up or face-down pair of each record, rotated or not by `rotate`.
void VSelectSideOffsets(SideOffsetSelection* out, BOOL rotate, const OEMPDEV* pdev,
                        const PrivateDevmode* record);

// Whether the dialog shows the logical pages turned.  With R meaning 2 or
// 6 pages per sheet: portrait answers R with flip-pages-up and not R
// without it, landscape the reverse; any other orientation of the block,
// and a two-page booklet, answer FALSE.
BOOL BIsNupPageRotated(const OEMPDEV* pdev, const PrivateDevmode* record);
