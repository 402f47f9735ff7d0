/*
 * Tests BSTR allocation and lengths, and that VariantCopy gives the copy a string of its own that
 * VariantClear frees.
 */
#include "platform/com/oleauto.h"

#include <gtest/gtest.h>

namespace {

TEST(Bstr, LengthsAndTerminator) {
  BSTR s = SysAllocString(u"abc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  // Three UTF-16 units of two bytes each; the terminator counts in neither length.
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  BSTR z = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(z), 4u);
  EXPECT_EQ(z[0], 0);
  SysFreeString(z);
}

TEST(Variant, ClearFreesTheString) {
  const long before = oleauto_testing::LiveStringCount();
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"value");
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
  // The buffers differ, so both variants must be cleared.
  EXPECT_NE(copy.bstrVal, v.bstrVal);
  EXPECT_EQ(std::u16string(copy.bstrVal), u"value");
  VariantClear(&v);
  VariantClear(&copy);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(oleauto_testing::LiveStringCount(), before);
}

}  // namespace
