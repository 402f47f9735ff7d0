/*
 * Finds the driver's INI file among its dependent files and reads component file names from it,
 * with a built-in name to fall back on. FindDriverIniFile has to succeed first, because
 * ReadComponentFileName refuses to work while the stored path is empty.
 */
#include "core/common/componentfiles.h"

#include "core/common/dependentfiles.h"
#include "platform/base/wstr.h"
#include "platform/profile/profile.h"

namespace {

constexpr WCHAR kComponentFilesSection[] = u"ComponentFiles";
constexpr WCHAR kIniExtension[] = u".INI";

}  // namespace

CVelkoIniHelper::CVelkoIniHelper() : m_szIniPath{} {}

CVelkoIniHelper::~CVelkoIniHelper() = default;

BOOL CVelkoIniHelper::FindDriverIniFile(HANDLE printer) {
  return FindDependentFileContaining(printer, kIniExtension, m_szIniPath);
}

BOOL CVelkoIniHelper::ReadComponentFileName(WCHAR* out, const WCHAR* defaultName,
                                            const WCHAR* key) {
  if (out == nullptr || defaultName == nullptr || key == nullptr || m_szIniPath[0] == 0)
    return FALSE;
  WCHAR value[kComponentNameUnits] = {};
  // The call returns the length without the terminator and, for a value that was cut, the buffer
  // size less one, here 29.
  const DWORD length = GetPrivateProfileStringW(kComponentFilesSection, key, defaultName, value,
                                                kComponentNameUnits, m_szIniPath);
  // A value that filled the buffer may have been cut: it names no file.
  if (length == kComponentNameUnits - 1) {
    wstr::Copy(out, kComponentNameUnits, defaultName);
    return FALSE;
  }
  wstr::Copy(out, kComponentNameUnits, value);
  return TRUE;
}

void GetComponentFileName(HANDLE printer, const ComponentKey& component, WCHAR* out) {
  CVelkoIniHelper ini;
  if (ini.FindDriverIniFile(printer)) {
    // The answer can be dropped: with a path held and the arguments set, `out` receives either the
    // INI value or the default name.
    ini.ReadComponentFileName(out, component.defaultName, component.key);
  } else {
    wstr::Copy(out, kComponentNameUnits, component.defaultName);
  }
}
