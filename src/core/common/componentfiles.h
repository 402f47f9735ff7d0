// The driver's component INI file and the component file names it records.
//
// The INI file is one of the driver's dependent files; its section
// "ComponentFiles" names the file of each component (at most 29
// characters).  A missing file or key gives the component's default name.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

// Units of a component file name buffer, terminator included.
constexpr size_t kComponentNameUnits = 30;

// A component: its key in "ComponentFiles" and the name used without one.
struct ComponentKey {
  const WCHAR* key;
  const WCHAR* defaultName;
};

inline constexpr ComponentKey kRenderComponent{u"Component_F_C", u"QVK6R507.DLL"};
inline constexpr ComponentKey kEventComponent{u"Component_F_E", u"QVKEV507.DLL"};
inline constexpr ComponentKey kStringComponent{u"Component_R_B", u"QVKST507.DLL"};
inline constexpr ComponentKey kUIComponent{u"Component_R_A", u"QVKUR507.DLL"};
inline constexpr ComponentKey kHelpComponent{u"Component_R_D", u"QVKST507.DLL"};
inline constexpr ComponentKey kPrintProcessorComponent{u"Component_F_B", u"QVKPP507.DLL"};

// Lives on the stack of the function that needs a component name.
class CVelkoIniHelper {
 public:
  CVelkoIniHelper();
  virtual ~CVelkoIniHelper();
  CVelkoIniHelper(const CVelkoIniHelper&) = delete;
  CVelkoIniHelper& operator=(const CVelkoIniHelper&) = delete;

  // The first dependent file of the printer's driver whose path (each
  // entry's first 259 characters, upper-cased) contains ".INI" becomes the
  // INI path, upper-cased.  FALSE when there is none or the driver
  // information cannot be read.
  BOOL FindDriverIniFile(HANDLE printer);

  // The component name of `key` into `out` (WCHAR[30]): the INI value, or
  // `defaultName` when the key is missing (TRUE).  A value of 29 characters
  // or more may have been cut: `out` is then the default and the answer
  // FALSE.  FALSE with `out` untouched for a missing argument or when no
  // INI path is held.
  BOOL ReadComponentFileName(WCHAR* out, const WCHAR* defaultName, const WCHAR* key);

  const WCHAR* IniPath() const { return m_szIniPath; }

 private:
  WCHAR m_szIniPath[MAX_PATH];
};

// The component's file name into `out` (WCHAR[30]) from the printer's INI
// file, or its default name when the driver has no INI file.
void GetComponentFileName(HANDLE printer, const ComponentKey& component, WCHAR* out);
