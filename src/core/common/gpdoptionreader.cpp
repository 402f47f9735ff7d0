#include "core/common/gpdoptionreader.h"

#include "platform/base/wstr.h"

bool IsGpdKeyword(const WCHAR* option, const WCHAR* keyword) {
  return option != nullptr && keyword != nullptr && wstr::CompareNoCaseAscii(option, keyword) == 0;
}

bool IsNotInstalledKeyword(const WCHAR* option) {
  return IsGpdKeyword(option, u"NOTINSTALLED") || IsGpdKeyword(option, u"FALSE");
}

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
  return Read(feature, option) && IsGpdKeyword(option, keyword) ? TRUE : FALSE;
}

BOOL GpdOptionReader::NotInstalled(const WCHAR* feature) {
  WCHAR option[kGPDOptionUnits];
  return !Read(feature, option) || IsNotInstalledKeyword(option) ? TRUE : FALSE;
}

BOOL GpdOptionReader::ReadMapped(const WCHAR* feature, const GpdKeywordValue* table, size_t count,
                                 LONG other, LONG* value) {
  WCHAR option[kGPDOptionUnits];
  if (!Read(feature, option)) return FALSE;
  *value = other;
  for (size_t i = 0; i < count; ++i) {
    if (IsGpdKeyword(option, table[i].keyword)) {
      *value = table[i].value;
      break;
    }
  }
  return TRUE;
}
