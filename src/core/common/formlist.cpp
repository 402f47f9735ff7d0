/*
 * Fetches a printer's whole form list into one global block and passes that block to the caller,
 * after checking the name pointers of level-1 records.
 */
#include "core/common/formlist.h"

#include <cmath>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/globalmem.h"
#include "shared/spoolerinfoblock.h"

BYTE* EnumFormsList(HANDLE printer, DWORD level, DWORD* count) {
  if (count == nullptr) return nullptr;
  *count = 0;
  SpoolerInfoBlock forms(SpoolerBlockHeap::kGlobal);
  if (!forms.Read(
          [&](BYTE* block, DWORD size, DWORD* needed, DWORD* returned) {
            return EnumFormsW(printer, level, block, size, needed, returned);
          },
          SpoolerBlockSize{1, 0, kMaxFormListBytes})) {
    return nullptr;
  }
  *count = level == 1 ? forms.FittingCount<FORM_INFO_1W>() : forms.Count();
  // Only level 1 has its record layout known here; for other levels the count comes from Count and
  // embedded pointers stay unchecked.
  if (level == 1) {
    // A name that does not lie inside the block is no name.
    FORM_INFO_1W* records = forms.Get<FORM_INFO_1W>();
    for (DWORD i = 0; i < *count; ++i) {
      // Callers must therefore expect a NULL pName in a counted record.
      if (forms.Text(records[i].pName) == nullptr) records[i].pName = nullptr;
    }
  }
  return forms.Release();
}

float CeilFloat(float value) { return std::ceil(value); }
