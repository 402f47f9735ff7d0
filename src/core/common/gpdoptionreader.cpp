/*
 * Wraps the services object's render-side option read in simple questions. Read is the one place
 * that calls it; the other methods give it a local buffer and compare the result with keywords.
 */
#include "core/common/gpdoptionreader.h"

#include "platform/base/wstr.h"

BOOL GpdOptionReader::Read(const WCHAR* feature, WCHAR* option) {
  CHAR scratch[kGPDOptionUnits];
  option[0] = 0;
  if (common_.IReadConcealUIGPDOptionFromRender(pdevobj_, feature, option, scratch, wrapped_) ==
      1)
    return TRUE;
  // Clears again, since a failed call may have left text behind.
  option[0] = 0;
  return FALSE;
}

BOOL GpdOptionReader::Present(const WCHAR* feature) {
  WCHAR option[kGPDOptionUnits];
  return Read(feature, option);
}

BOOL GpdOptionReader::Is(const WCHAR* feature, const WCHAR* keyword) {
  WCHAR option[kGPDOptionUnits];
  return Read(feature, option) && wstr::CompareNoCaseAscii(option, keyword) == 0 ? TRUE : FALSE;
}

BOOL GpdOptionReader::ReadMapped(const WCHAR* feature, const GpdKeywordValue* table, size_t count,
                                 LONG other, LONG* value) {
  WCHAR option[kGPDOptionUnits];
  if (!Read(feature, option)) return FALSE;
  *value = other;
  // The first matching row wins; without a match the value stays at other, and the answer is still
  // TRUE.
  for (size_t i = 0; i < count; ++i) {
    if (wstr::CompareNoCaseAscii(option, table[i].keyword) == 0) {
      *value = table[i].value;
      break;
    }
  }
  return TRUE;
}
