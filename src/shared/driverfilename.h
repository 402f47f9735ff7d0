// The one case rule for driver file names: the driver's dependent files and
// the names looked up among them compare by the system's character
// upper-casing (CharUpperW), so that a name with letters beyond ASCII is
// found, or missed, alike by every lookup.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/windef.h"

// The name upper-cased by the rule.
std::u16string UpperDriverFileName(std::u16string_view name);

// Whether two names are the same file name under the rule.
bool DriverFileNamesEqual(std::u16string_view a, std::u16string_view b);

// Whether `name` holds `part` under the rule.
bool DriverFileNameContains(std::u16string_view name, std::u16string_view part);
