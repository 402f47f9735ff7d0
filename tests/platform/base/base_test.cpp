/*
 * Checks the base layer that stands in for Windows: last error and interlocked calls, GUIDs,
 * HRESULT mapping, the wstr string helpers and the spool sink. The string tests concentrate on
 * limits: null pointers, full buffers, missing terminators and characters outside ASCII. The sink
 * test drives writes through the device's procedure table, as a driver would.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/base/guid.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/unidrv/spoolsink.h"

namespace {

TEST(Kernel, LastErrorIsPerThread) {
  SetLastError(ERROR_INVALID_DATA);
  DWORD other = 99;
  std::thread t([&] {
    other = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
  });
  // The join makes reading other here well defined.
  t.join();
  // A new thread starts with no error, and the value it sets must not reach this one.
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

TEST(Kernel, InterlockedCountsAcrossThreads) {
  volatile LONG counter = 0;
  std::thread a([&] {
    for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
  });
  std::thread b([&] {
    for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
  });
  a.join();
  b.join();
  // Plain increments from two threads could lose updates; the exact total shows that each one
  // counted.
  EXPECT_EQ(counter, 20000);
  EXPECT_EQ(InterlockedDecrement(&counter), 19999);
  // The arguments are target, new value, expected value. The old value is returned either way, so
  // the swap took place only if it equals the expected one, as 19999 does here and 5 against 1
  // below doesn't.
  EXPECT_EQ(InterlockedCompareExchange(&counter, 5, 19999), 19999);
  EXPECT_EQ(counter, 5);
  EXPECT_EQ(InterlockedCompareExchange(&counter, 7, 1), 5);
  EXPECT_EQ(counter, 5);
}

TEST(Guid, Comparison) {
  GUID a = IID_IUnknown;
  EXPECT_TRUE(IsEqualGUID(a, IID_IUnknown));
  EXPECT_FALSE(IsEqualGUID(IID_IUnknown, IID_IClassFactory));
  // Changes only the last of the 16 bytes, so a comparison that stops early would miss it.
  a.Data4[7] = 0;
  EXPECT_TRUE(a != IID_IUnknown);
}

TEST(HResult, FromWin32) {
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
  // Failure codes map to 0x80070000 plus the Win32 code: 14 gives 0x8007000E, which is
  // E_OUTOFMEMORY. Zero is the exception and stays S_OK.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY), E_OUTOFMEMORY);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
  EXPECT_TRUE(FAILED(E_FAIL));
  // S_FALSE is a success code, so SUCCEEDED isn't the same as a comparison with S_OK.
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(WStr, LengthAndCopyAreBounded) {
  const WCHAR text[] = u"abcdef";
  EXPECT_EQ(wstr::Length(text), 6u);
  EXPECT_EQ(wstr::Length(text, 3), 3u);
  EXPECT_EQ(wstr::Length(nullptr), 0u);

  WCHAR dest[4] = {1, 1, 1, 1};
  // The capacity includes the terminator: four units hold three characters, and the number copied
  // is returned.
  EXPECT_EQ(wstr::Copy(dest, 4, text), 3u);
  EXPECT_EQ(std::u16string(dest), u"abc");
  // A null source counts as an empty string and still terminates the buffer.
  EXPECT_EQ(wstr::Copy(dest, 4, nullptr), 0u);
  EXPECT_EQ(dest[0], 0);
  // With capacity 0 there is no room even for the terminator.
  EXPECT_EQ(wstr::Copy(dest, 0, text), 0u);
  // A source without a terminator is read within its stated size.
  const WCHAR unterminated[2] = {u'x', u'y'};
  EXPECT_EQ(wstr::Copy(dest, 4, unterminated, 2), 2u);
  EXPECT_EQ(std::u16string(dest), u"xy");
}

TEST(WStr, AppendReportsCuts) {
  WCHAR dest[6] = u"ab";
  EXPECT_TRUE(wstr::Append(dest, 6, u"cd"));
  EXPECT_EQ(std::u16string(dest), u"abcd");
  // Six units hold five characters, so "abcd" takes the "e" and loses the "f". The result stays
  // terminated, and false reports the cut.
  EXPECT_FALSE(wstr::Append(dest, 6, u"ef"));
  EXPECT_EQ(std::u16string(dest), u"abcde");
}

TEST(WStr, CompareNoCaseFoldsAsciiOnly) {
  // The brackets lie 0x20 apart like upper and lower case letters, so folding by that bit alone
  // would wrongly make them equal. The accented pair shows that letters beyond ASCII aren't
  // folded.
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int sign;
  } cases[] = {
      {u"TRUE", u"true", 0}, {u"Installed", u"INSTALLED", 0},
      {u"On", u"Off", 1},    {u"\u00C4", u"\u00E4", -1},
      {u"abc", u"ab", 1},    {nullptr, u"", 0},
      {u"[", u"{", -1},
  };
  for (const Case& c : cases) {
    const int r = wstr::CompareNoCaseAscii(c.a, c.b);
    // Only the sign of the result is promised, so it is reduced to -1, 0 or 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
  // The first 7 characters, "POSTER_", match; the differing digit is the eighth.
  EXPECT_EQ(wstr::CompareNoCaseAsciiN(u"POSTER_2", u"poster_3", 7), 0);
  EXPECT_NE(wstr::Compare(u"a", u"A"), 0);
}

TEST(WStr, UpperAsciiChangesOnlyLowerCaseAsciiLetters) {
  char16_t text[] = u"qv-p4200 series \u00E9z";
  // Works in place and returns its argument.
  EXPECT_EQ(wstr::UpperAscii(text), text);
  EXPECT_EQ(std::u16string(text), u"QV-P4200 SERIES \u00E9Z");
  EXPECT_EQ(wstr::UpperAscii(nullptr), nullptr);
}

TEST(WStr, FindAnswersTheFirstOccurrence) {
  const char16_t* text = u"ABC 1; ABC 12";
  EXPECT_EQ(wstr::Find(text, u"ABC 1"), text);
  // The match at 0 breaks off at the semicolon, and the search has to go on to offset 7.
  EXPECT_EQ(wstr::Find(text, u"ABC 12"), text + 7);
  EXPECT_EQ(wstr::Find(text, u"12"), text + 11);
  EXPECT_EQ(wstr::Find(text, u""), text);
  EXPECT_EQ(wstr::Find(text, u"abc"), nullptr);
  EXPECT_EQ(wstr::Find(text, u"ABC 123"), nullptr);  // runs past the end
  EXPECT_EQ(wstr::Find(u"", u"A"), nullptr);
  EXPECT_EQ(wstr::Find(nullptr, u"A"), nullptr);
  EXPECT_EQ(wstr::Find(text, nullptr), nullptr);
}

TEST(WStr, ToIntReadsTheLeadingDecimalValue) {
  // Leading white space and one sign are accepted, and reading stops at the first non-digit.
  // Values outside the int range stop at its limits, and leading zeros don't count as overflow.
  // The minimum is written as -2147483647 - 1 because 2147483648 doesn't fit an int.
  struct Case {
    const char16_t* text;
    int value;
  } cases[] = {
      {u"51", 51},
      {u"  \t\n-40", -40},
      {u"+7x", 7},
      {u"12_34", 12},
      {u"", 0},
      {u"x1", 0},
      {u"- 5", 0},
      {u"2147483647", 2147483647},
      {u"2147483648", 2147483647},
      {u"-2147483648", -2147483647 - 1},
      {u"-99999999999999999999", -2147483647 - 1},
      {u"00000000000000000000042", 42},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "NULL" : wstr::ToAscii(c.text));
    EXPECT_EQ(wstr::ToInt(c.text), c.value);
  }
}

TEST(WStr, AsciiConversions) {
  EXPECT_EQ(wstr::FromAscii("QVED"), u"QVED");
  // Each character outside ASCII becomes one question mark.
  EXPECT_EQ(wstr::ToAscii(u"A\u00E9B"), "A?B");
}

TEST(WStr, FileNameOffsetIsAfterTheLastBackslash) {
  // "C:\", "Windows\" and "System32\" take 3 + 8 + 9 = 20 characters. A slash doesn't separate,
  // and a path ending in a backslash gives its full length.
  EXPECT_EQ(wstr::FileNameOffset(u"C:\\Windows\\System32\\spoolsv.exe"), 20u);
  EXPECT_EQ(wstr::FileNameOffset(u"spoolsv.exe"), 0u);
  EXPECT_EQ(wstr::FileNameOffset(u"C:\\drivers\\"), 11u);
  EXPECT_EQ(wstr::FileNameOffset(u"C:/drivers/x.dll"), 0u);
  EXPECT_EQ(wstr::FileNameOffset(nullptr), 0u);
}

TEST(SpoolSink, RecordsWritesAndFailures) {
  DEVOBJ devobj{};
  unidrv::SpoolSink sink;
  sink.Attach(devobj);
  ASSERT_NE(devobj.pDrvProcs, nullptr);
  BYTE a[2] = {1, 2};
  BYTE b[1] = {3};
  EXPECT_EQ(devobj.pDrvProcs->DrvWriteSpoolBuf(&devobj, a, 2), 2u);
  sink.FailNextWrites(1);
  EXPECT_EQ(devobj.pDrvProcs->DrvWriteSpoolBuf(&devobj, b, 1), 0u);
  EXPECT_EQ(devobj.pDrvProcs->DrvWriteSpoolBuf(&devobj, b, 1), 1u);
  // Only successful writes count here and add bytes; the failed one returned 0 and has its own
  // counter.
  EXPECT_EQ(sink.WriteCount(), 2u);
  EXPECT_EQ(sink.FailedWriteCount(), 1u);
  EXPECT_EQ(sink.Bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
  sink.FailWrites(true);
  EXPECT_EQ(devobj.pDrvProcs->DrvWriteSpoolBuf(&devobj, a, 2), 0u);
  sink.Detach(devobj);
  sink.FailWrites(false);
  // Failing is switched off first, so the 0 can only come from the missing sink. The procedure
  // table stays callable after Detach.
  EXPECT_EQ(devobj.pDrvProcs->DrvWriteSpoolBuf(&devobj, a, 2), 0u);  // no sink attached
}

}  // namespace
