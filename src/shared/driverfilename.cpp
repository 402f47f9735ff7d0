/*
 * Compares and searches driver file names by upper-casing copies of both sides with CharUpperW.
 */
#include "shared/driverfilename.h"

#include "platform/nls/charcase.h"

std::u16string UpperDriverFileName(std::u16string_view name) {
  std::u16string upper(name);
  // CharUpperW stops at a NUL; a name holds none.
  CharUpperW(upper.data());
  return upper;
}

bool DriverFileNamesEqual(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && UpperDriverFileName(a) == UpperDriverFileName(b);
}

// An empty `part` is found in every name, because find then answers position 0.
bool DriverFileNameContains(std::u16string_view name, std::u16string_view part) {
  return UpperDriverFileName(name).find(UpperDriverFileName(part)) != std::u16string::npos;
}
