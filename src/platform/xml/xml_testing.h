// Scene-setting for the XML DOM: counts of live DOM objects, so that tests
// can show that every interface handed out was released, and a switch that
// makes loadXML fail the way a broken DOM server would.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

namespace xml_testing {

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
