/*
 * Converts between UTF-16 and narrow text in the code page that GetACP names, through the nls
 * codec; a conversion that does not end with Ok gives an empty result, not a partial one.
 */
#include "platform/kernel/ansitext.h"

#include <cstring>

#include "platform/nls/codepagecodec.h"
#include "platform/nls/winnls.h"

namespace ansitext {

std::u16string ToWide(const char* text) {
  if (text == nullptr) return {};
  // The terminator is left out of the bytes to convert.
  return ToWide(std::string(text, std::strlen(text)));
}

std::u16string ToWide(const std::string& bytes) {
  std::u16string out;
  if (nls::Decode(GetACP(), bytes.data(), bytes.size(), false, out) != nls::CodecStatus::Ok)
    out.clear();
  return out;
}

std::string FromWide(const WCHAR* text, size_t units) {
  std::string out;
  bool usedDefault = false;
  if (text == nullptr ||
      nls::Encode(GetACP(), text, units, '?', out, usedDefault) != nls::CodecStatus::Ok)
    out.clear();
  return out;
}

std::string FromWide(const std::u16string& text) { return FromWide(text.data(), text.size()); }

}  // namespace ansitext
