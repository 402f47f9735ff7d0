/*
 * Gives every pixel operation a default that reports itself as undefined and answers false, so a
 * derived class overrides just the ones it can perform. A new object counts as not ok until a
 * derived class sets ok_ or overrides IsOk. Messages carry the object's name, or 'unknown' when it
 * has none.
 */
#include "libs/imaging/colortransformation.h"

#include <cstring>
#include <string>

#include "libs/imaging/diagnostics.h"

namespace imaging {

// Keeps its own copy, terminator included, so the caller's text need not outlive the object.
ColorTransformation::ColorTransformation(const char* name) {
  if (name == nullptr) return;
  size_t length = std::strlen(name);
  name_ = new char[length + 1];
  if (name_ != nullptr) std::memcpy(name_, name, length + 1);
}

ColorTransformation::~ColorTransformation() { delete[] name_; }

bool ColorTransformation::IsOk() const { return ok_; }

bool ColorTransformation::TransformFloat(const double*, double*) {
  Fail("Floating point transformation not defined");
  return false;
}

bool ColorTransformation::Transform16WithOT(const uint16_t*, uint16_t*, const void*) {
  Fail("16 bit transformation with OT not defined");
  return false;
}

bool ColorTransformation::Transform16(const uint16_t*, uint16_t*) {
  Fail("16 bit transformation not defined");
  return false;
}

bool ColorTransformation::Transform8WithOT(const uint8_t*, uint8_t*, const void*) {
  Fail("8 bit transformation witn OT not defined");
  return false;
}

bool ColorTransformation::Transform8(const uint8_t*, uint8_t*) {
  Fail("8 bit transformation not defined");
  return false;
}

// The shape comes from virtual getters, so a class that does not override them is described as "0
// to 0".
void ColorTransformation::Describe() const {
  std::string text = name_ != nullptr ? name_ : "'unknown'";
  text += " " + std::to_string(inputDimensions()) + " to " + std::to_string(outputPlanes()) +
          " transformation";
  WriteDiagnostic(text);
}

void ColorTransformation::Fail(const char* message, const char* t1, const char* t2, const char* t3,
                               const char* t4, const char* t5) const {
  std::string text = "ColorTransformation::";
  text += name_ != nullptr ? name_ : "'unknown'";
  text += " - ";
  text += message;
  // Null texts are skipped one by one, so a gap does not cut off later ones; they are joined
  // without separators.
  for (const char* t : {t1, t2, t3, t4, t5}) {
    if (t != nullptr) text += t;
  }
  text += "\n";
  WriteDiagnostic(text);
}

// Two null texts do not count as equal, and the comparison is case-sensitive.
bool StringsEqual(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

}  // namespace imaging
