#include "platform/kernel/ansitext.h"

namespace ansitext {
namespace {

// Windows-1252 0x80-0x9F; 0 marks the five bytes the code page leaves
// undefined, which map to the C1 control of the same value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char16_t ByteToUnit(unsigned char b) {
  if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] != 0) return kHigh[b - 0x80];
  return b;
}

bool UnitToByte(char16_t u, unsigned char* b) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
    *b = static_cast<unsigned char>(u);
    return true;
  }
  for (unsigned i = 0; i < 32; ++i) {
    if ((kHigh[i] != 0 && kHigh[i] == u) || (kHigh[i] == 0 && u == 0x80 + i)) {
      *b = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

}  // namespace

std::u16string ToWide(const char* text) {
  std::u16string out;
  if (text == nullptr) return out;
  for (; *text; ++text) out.push_back(ByteToUnit(static_cast<unsigned char>(*text)));
  return out;
}

std::u16string ToWide(const std::string& bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char c : bytes) out.push_back(ByteToUnit(static_cast<unsigned char>(c)));
  return out;
}

std::string FromWide(const WCHAR* text, size_t units, bool* lossy) {
  std::string out;
  bool lost = false;
  for (size_t i = 0; text != nullptr && i < units; ++i) {
    unsigned char b = '?';
    if (!UnitToByte(text[i], &b)) {
      b = '?';
      lost = true;
    }
    out.push_back(static_cast<char>(b));
  }
  if (lossy != nullptr) *lossy = lost;
  return out;
}

std::string FromWide(const std::u16string& text, bool* lossy) {
  return FromWide(text.data(), text.size(), lossy);
}

}  // namespace ansitext
