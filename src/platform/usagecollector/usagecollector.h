// The usage collector as the plug-in calls it: a COM server installed with
// the printing system that takes a small usage record item by item.
//
// Only the slots the plug-in calls are known; the others keep their places
// as Unused*.  No answer of the collector is read.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/windef.h"
#include "platform/com/oleauto.h"

// {877a5d52-5f6f-4175-907d-a6ac4e8f1171}
inline constexpr CLSID CLSID_QVUsageCollector = {
    0x877a5d52, 0x5f6f, 0x4175, {0x90, 0x7d, 0xa6, 0xac, 0x4e, 0x8f, 0x11, 0x71}};
// {079b9b31-2097-4ddf-9834-bd689a752414}
inline constexpr IID IID_IQVUsageCollector = {
    0x079b9b31, 0x2097, 0x4ddf, {0x98, 0x34, 0xbd, 0x68, 0x9a, 0x75, 0x24, 0x14}};

struct IQVUsageCollector : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
  // 7: the text of the record's key item.
  virtual HRESULT STDMETHODCALLTYPE SetKeyText(LONG item, BSTR text) = 0;
  // 8: hands the finished record on.
  virtual HRESULT STDMETHODCALLTYPE Submit() = 0;
  // 9: closes the record; *flags holds its options.
  virtual HRESULT STDMETHODCALLTYPE Complete(LONG* flags) = 0;
  // 10: the text of a further item.
  virtual HRESULT STDMETHODCALLTYPE SetItemText(LONG item, BSTR text) = 0;
  // 11: the number of an item.
  virtual HRESULT STDMETHODCALLTYPE SetItemValue(LONG item, LONG value) = 0;

 protected:
  ~IQVUsageCollector() = default;
};
