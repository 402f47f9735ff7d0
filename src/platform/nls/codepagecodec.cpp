#include "platform/nls/codepagecodec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "platform/nls/winnls.h"

namespace nls {
namespace {

constexpr UINT kCodePage1252 = 1252;
constexpr UINT kCodePage932 = 932;

// Code page 1252, bytes 0x80-0x9F; 0 marks the five bytes that the code
// page leaves undefined, which stand for the C1 control of the same value.
constexpr char16_t k1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char16_t Decode1252(unsigned char b) {
  if (b >= 0x80 && b < 0xA0 && k1252High[b - 0x80] != 0) return k1252High[b - 0x80];
  return b;
}

bool Encode1252(char16_t u, unsigned char& b) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
    b = static_cast<unsigned char>(u);
    return true;
  }
  for (unsigned i = 0; i < 32; ++i) {
    const char16_t mapped = k1252High[i] != 0 ? k1252High[i] : static_cast<char16_t>(0x80 + i);
    if (mapped == u) {
      b = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

// The character that stands for an undecodable byte.
char16_t ReplacementOf(UINT codePage) {
  if (codePage == CP_UTF8) return 0xFFFD;
  if (codePage == kCodePage932) return 0x30FB;
  return u'?';
}

std::string IconvName(UINT codePage) {
  if (codePage == CP_UTF8) return "UTF-8";
  char name[16];
  std::snprintf(name, sizeof name, "CP%u", codePage);
  return name;
}

// One iconv conversion descriptor, closed on every exit.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (ok()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole input into out.  At input that iconv cannot convert
  // (or that ends inside a character) onInvalid is called with the input
  // position; it answers how many input bytes to skip, 0 to give up.
  template <typename OnInvalid>
  bool Run(const char* in, size_t inLeft, std::string& out, OnInvalid onInvalid) {
    char* src = const_cast<char*>(in);
    char chunk[1024];
    while (inLeft > 0) {
      char* dst = chunk;
      size_t dstLeft = sizeof chunk;
      const size_t rc = iconv(cd_, &src, &inLeft, &dst, &dstLeft);
      out.append(chunk, dst - chunk);
      if (rc != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      const size_t skip = onInvalid(src, inLeft);
      if (skip == 0 || skip > inLeft) return false;
      src += skip;
      inLeft -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = chunk;
    size_t dstLeft = sizeof chunk;
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);  // end any shift state
    out.append(chunk, dst - chunk);
    return true;
  }

 private:
  iconv_t cd_;
};

void AppendUtf16Le(std::string& bytes, char16_t unit) {
  bytes.push_back(static_cast<char>(unit & 0xFF));
  bytes.push_back(static_cast<char>(unit >> 8));
}

}  // namespace

bool IsKnownCodePage(UINT codePage) {
  if (codePage == kCodePage1252) return true;
  if (codePage == CP_ACP) return false;
  return IconvHandle("UTF-16LE", IconvName(codePage).c_str()).ok();
}

CodecStatus Decode(UINT codePage, const char* bytes, size_t count, bool strict,
                   std::u16string& out) {
  out.clear();
  if (codePage == kCodePage1252) {
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
      out.push_back(Decode1252(static_cast<unsigned char>(bytes[i])));
    return CodecStatus::Ok;
  }
  if (codePage == CP_ACP) return CodecStatus::Unknown;
  IconvHandle cd("UTF-16LE", IconvName(codePage).c_str());
  if (!cd.ok()) return CodecStatus::Unknown;
  const char16_t replacement = ReplacementOf(codePage);
  std::string le;
  const bool done = cd.Run(bytes, count, le, [&](const char*, size_t) -> size_t {
    if (strict) return 0;
    AppendUtf16Le(le, replacement);
    return 1;
  });
  if (!done) return CodecStatus::Invalid;
  out.reserve(le.size() / 2);
  for (size_t i = 0; i + 1 < le.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(le[i]) |
                                        (static_cast<unsigned char>(le[i + 1]) << 8)));
  return CodecStatus::Ok;
}

CodecStatus Encode(UINT codePage, const WCHAR* units, size_t count, char defaultChar,
                   std::string& out, bool& usedDefault) {
  out.clear();
  usedDefault = false;
  if (codePage == kCodePage1252) {
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      unsigned char b = 0;
      if (Encode1252(units[i], b)) {
        out.push_back(static_cast<char>(b));
      } else {
        out.push_back(defaultChar);
        usedDefault = true;
      }
    }
    return CodecStatus::Ok;
  }
  if (codePage == CP_ACP) return CodecStatus::Unknown;
  IconvHandle cd(IconvName(codePage).c_str(), "UTF-16LE");
  if (!cd.ok()) return CodecStatus::Unknown;
  std::string le;
  le.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) AppendUtf16Le(le, units[i]);
  const bool utf8 = codePage == CP_UTF8;
  // One unit is skipped at a time: a pair that the code page cannot carry
  // gives two default characters, as a lone surrogate gives one.
  const bool done = cd.Run(le.data(), le.size(), out, [&](const char*, size_t left) -> size_t {
    if (left < 2) return 0;
    if (utf8) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.push_back(defaultChar);
      usedDefault = true;
    }
    return 2;
  });
  return done ? CodecStatus::Ok : CodecStatus::Invalid;
}

}  // namespace nls
