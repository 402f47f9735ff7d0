// Scene-setting for the XML DOM: the registration of its document classes
// in the COM class table, counts of live DOM objects, so that tests can show
// that every interface handed out was released, and a switch that makes
// loadXML fail the way a broken DOM server would.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

namespace xml_testing {

// Puts the three document classes of msxmldom.h into the class table
// behind CoCreateInstance (again: a class a test took out comes back).
// Their objects cannot be aggregated: an outer object answers
// CLASS_E_NOAGGREGATION.
QV_PLATFORM_API void RegisterDocumentClasses();

// Documents, nodes, node lists and attribute maps alive in this process.
QV_PLATFORM_API size_t LiveObjectCount();

enum class LoadFault {
  None,   // loadXML parses
  Fail,   // loadXML answers E_FAIL with VARIANT_FALSE
  Throw,  // loadXML throws a C++ exception
};
// What every document's loadXML does from now on (until set back to None).
QV_PLATFORM_API void SetLoadFault(LoadFault fault);

}  // namespace xml_testing
