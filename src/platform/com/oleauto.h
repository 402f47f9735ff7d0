// OLE Automation basics: BSTR texts and VARIANT values.
//
// A BSTR points at UTF-16 units preceded by a 32-bit byte length and
// followed by a terminator; NULL is a valid empty BSTR.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/windef.h"

using OLECHAR = WCHAR;
using BSTR = OLECHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};

struct IDispatch;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    PVOID byref;
  };
};
using VARIANTARG = VARIANT;
static_assert(sizeof(VARIANT) == 16 || sizeof(VARIANT) == 24);

extern "C" {
QV_PLATFORM_API BSTR SysAllocString(const OLECHAR* text);
QV_PLATFORM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT units);
QV_PLATFORM_API BSTR SysAllocStringByteLen(const char* bytes, UINT length);
QV_PLATFORM_API void SysFreeString(BSTR text);
QV_PLATFORM_API UINT SysStringLen(BSTR text);
QV_PLATFORM_API UINT SysStringByteLen(BSTR text);

QV_PLATFORM_API void VariantInit(VARIANT* value);
QV_PLATFORM_API HRESULT VariantClear(VARIANT* value);
QV_PLATFORM_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
}

namespace oleauto_testing {
// BSTRs allocated and not yet freed in this process.
QV_PLATFORM_API long LiveStringCount();
}  // namespace oleauto_testing
