// Shared scene and checks of the spooler tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"

namespace spoolertest {

// Every test starts from an empty spooler and must close what it opened.
class SpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override { spooler_testing::Reset(); }
  void TearDown() override { EXPECT_EQ(spooler_testing::OpenPrinterHandleCount(), 0u); }

  HANDLE Open(const std::u16string& name, ACCESS_MASK access = 0) {
    std::u16string n = name;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(n.data(), &h, access != 0 ? &defaults : nullptr)) << GetLastError();
    return h;
  }
};

// An information block read the way callers read one: a size query, a try
// one byte short, then the read into a block of exactly the size asked.
struct Block {
  std::vector<BYTE> bytes;
  DWORD returned = 0;
  template <typename T>
  const T& At(size_t i = 0) const {
    return *reinterpret_cast<const T*>(bytes.data() + i * sizeof(T));
  }
};

// `call(buffer, size, &needed, &returned)` is one information-block call.
template <typename Call>
Block ReadBlock(Call call) {
  Block b;
  DWORD needed = 0xDEAD, returned = 77;
  SetLastError(0);
  EXPECT_FALSE(call(nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(returned, 0u);
  if (needed == 0xDEAD || needed == 0) return b;
  std::vector<BYTE> shorter(needed - 1, 0xCD);
  DWORD again = 0;
  EXPECT_FALSE(call(shorter.data(), needed - 1, &again, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(again, needed);
  EXPECT_EQ(shorter[0], 0xCD) << "a short buffer is left untouched";
  b.bytes.assign(needed, 0xCD);  // exactly the size asked: ASan sees any write beyond
  EXPECT_TRUE(call(b.bytes.data(), needed, &again, &b.returned)) << GetLastError();
  EXPECT_EQ(again, needed);
  return b;
}

// A text pointer of a block is NULL or lies, with its terminator, inside it.
inline std::u16string TextInside(const Block& b, const WCHAR* text) {
  if (text == nullptr) return u"<null>";
  const BYTE* begin = b.bytes.data();
  const BYTE* end = begin + b.bytes.size();
  const BYTE* at = reinterpret_cast<const BYTE*>(text);
  EXPECT_TRUE(at >= begin && at < end) << "text outside its block";
  if (at < begin || at >= end) return u"<outside>";
  const size_t units = static_cast<size_t>(end - at) / sizeof(WCHAR);
  const size_t len = wstr::Length(text, units);
  EXPECT_LT(len, units) << "text not terminated inside its block";
  return std::u16string(text, len);
}

inline std::u16string S(const char16_t* text) { return text; }

}  // namespace spoolertest
