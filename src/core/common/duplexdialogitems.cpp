/*
 * Splits configuration texts at underscores, on local copies because the split writes into its
 * input. The record number and mode that ParseDuplexDialogItem takes from an option text are in
 * the form that ApplyDuplexDialogItemOffsets needs to choose the DEVMODE fields for a value text.
 */
#include "core/common/duplexdialogitems.h"

#include "core/common/textparts.h"
#include "platform/base/wstr.h"

namespace {

struct ModePair {
  const char16_t* text;
  SideOffsetMode mode;
};

constexpr ModePair kModes[] = {
    {u"FACEDOWN-NOROTATE", kFaceDownNoRotate},
    {u"FACEDOWN-ROTATE", kFaceDownRotate},
    {u"FACEUP-NOROTATE", kFaceUpNoRotate},
    {u"FACEUP-ROTATE", kFaceUpRotate},
};

constexpr int kSideOffsetRecords = 3;

}  // namespace

int ParseDuplexDialogItem(WCHAR* const* options, int index, WCHAR* mode) {
  // Emptied first, so every early return leaves a mode that matches no entry of kModes and
  // therefore changes no offset.
  if (mode != nullptr) mode[0] = 0;
  // The answer 0 lies outside records 1 to 3, so applying it does nothing.
  if (options == nullptr || index < 0 || options[index] == nullptr) return 0;
  WCHAR text[kDialogItemUnits];
  wstr::Copy(text, kDialogItemUnits, options[index]);
  WCHAR* parts[3] = {};
  const size_t found = SplitTextInPlace(text, u"_", parts, 3);
  if (found < 2) return 1;
  if (found == 3 && mode != nullptr) wstr::Copy(mode, kDialogItemUnits, parts[2]);
  return wstr::ToInt(parts[1]);
}

void ApplyDuplexDialogItemOffsets(WCHAR* const* values, PrivateDevmode* record, int index,
                                  int recordNumber, const WCHAR* mode) {
  if (recordNumber < 1 || recordNumber > kSideOffsetRecords) return;
  if (values == nullptr || record == nullptr || mode == nullptr || index < 0 ||
      values[index] == nullptr) {
    return;
  }
  const ModePair* pair = nullptr;
  for (const ModePair& m : kModes) {
    if (wstr::CompareNoCaseAscii(mode, m.text) == 0) pair = &m;
  }
  if (pair == nullptr) return;
  WCHAR text[kDialogItemUnits];
  wstr::Copy(text, kDialogItemUnits, values[index]);
  WCHAR* parts[4] = {};
  // All four parts must be there before either offset is written: a_12_b_5 sets x to 12 and y to
  // 5.
  if (SplitTextInPlace(text, u"_", parts, 4) < 4) return;
  const size_t r = static_cast<size_t>(recordNumber - 1);
  record->SetLong(PdmSideOffsetX(r, pair->mode), wstr::ToInt(parts[1]));
  record->SetLong(PdmSideOffsetY(r, pair->mode), wstr::ToInt(parts[3]));
}
