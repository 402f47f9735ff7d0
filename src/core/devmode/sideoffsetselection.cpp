/*
 * Picks the offsets for manual duplex printing and tells whether the pages of an n-up sheet are
 * turned. The selection is switched on by either the private record or the device block, and the
 * offsets come from the record alone. Both functions only read their inputs and accept null ones.
 */
#include "core/devmode/sideoffsetselection.h"

#include <cstring>

#include "platform/gdi/wingdi.h"

void VSelectSideOffsets(SideOffsetSelection* out, BOOL rotate, const OEMPDEV* pdev,
                        const PrivateDevmode* record) {
  if (out == nullptr) return;
  // Every early return below leaves a fully zeroed, disabled selection.
  std::memset(out, 0, sizeof *out);
  const bool recordOn = record != nullptr && record->Dword(kPdmManualDuplex) == 1;
  const bool blockOn = pdev != nullptr && pdev->bManualDuplexOn;
  if (!recordOn && !blockOn) return;
  out->bEnabled = TRUE;
  if (pdev != nullptr) {
    out->bDialogModal = pdev->bManualDuplexDialogModal;
    out->dwPageOrder = pdev->dwManualDuplexPageOrder;
  }
  // Enabled by the device block alone, the offsets stay 0.
  if (record == nullptr) return;
  const bool faceUp =
      record->Dword(kPdmFaceUpSideOffsets) == 1 || record->Dword(kPdmFaceUpSideOffsetsToo) != 0;
  const SideOffsetMode mode = faceUp ? (rotate ? kFaceUpRotate : kFaceUpNoRotate)
                                     : (rotate ? kFaceDownRotate : kFaceDownNoRotate);
  for (size_t i = 0; i < 3; ++i) {
    out->aptOffsets[i].x = record->Long(PdmSideOffsetX(i, mode));
    out->aptOffsets[i].y = record->Long(PdmSideOffsetY(i, mode));
  }
}

BOOL BIsNupPageRotated(const OEMPDEV* pdev, const PrivateDevmode* record) {
  if (pdev == nullptr || record == nullptr) return FALSE;
  const DWORD pages = PagesPerSheetFromCode(record->Long(kPdmPagesPerSheetCode));
  if (pages == 2 && record->Dword(kPdmBooklet) != 0) return FALSE;
  // Two pages in portrait give FALSE, four give TRUE; flipping up or landscape reverses this, and
  // both together cancel out.
  const bool turned = pages == 2 || pages == 6;
  const bool flipUp = record->Dword(kPdmFlipPagesUp) != 0;
  switch (static_cast<SHORT>(pdev->wManualDuplexOrientation)) {
    case DMORIENT_PORTRAIT:
      return (flipUp ? turned : !turned) ? TRUE : FALSE;
    case DMORIENT_LANDSCAPE:
      return (flipUp ? !turned : turned) ? TRUE : FALSE;
    default:
      return FALSE;
  }
}
