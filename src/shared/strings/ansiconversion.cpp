/*
 * Converts through a terminated block that the core allocates, and writes the output string after
 * success alone.
 */
#include "shared/strings/ansiconversion.h"

#include "core/common/codepageconversion.h"
#include "platform/nls/winnls.h"
#include "shared/memory/scopedblock.h"

BOOL AnsiToWide(const std::string& narrow, std::u16string& wide) {
  if (narrow.empty()) {
    wide.clear();
    return TRUE;
  }
  WCHAR* block = nullptr;
  const BOOL converted = ToWideString(&block, narrow.c_str(), CP_ACP);
  const TrackedBlock owner(block);  // freed on every exit
  if (!converted) return FALSE;
  // The length comes from the terminator and not from the source size, since a double-byte
  // character is two bytes but one WCHAR.
  wide.assign(block);
  return TRUE;
}

BOOL WideToAnsi(const std::u16string& wide, std::string& narrow) {
  if (wide.empty()) {
    narrow.clear();
    return TRUE;
  }
  char* block = nullptr;
  const BOOL converted = ToNarrowString(wide.c_str(), &block, CP_ACP);
  const TrackedBlock owner(block);  // freed on every exit
  if (!converted) return FALSE;
  narrow.assign(block);
  return TRUE;
}
