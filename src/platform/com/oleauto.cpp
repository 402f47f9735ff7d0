/*
 * Allocates length-prefixed texts and manages the ownership of tagged values that may hold them.
 * Each text comes from AllocateBytes, which keeps the byte length just before the returned
 * pointer; the length queries read it there, and SysFreeString steps back over it to reach the
 * malloc block, so they accept only pointers made here or NULL. The variant functions build on
 * this: clearing gives up what a value owns, copying clears the target and then gives it its own
 * text or reference.
 */
#include "platform/com/oleauto.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/base/winerror.h"
#include "platform/base/wstr.h"

namespace {
std::atomic<long> g_liveStrings{0};

// Layout: [DWORD byte length][units...][WCHAR 0]; the BSTR points at the units.
BSTR AllocateBytes(const void* src, UINT byteLength) {
  // The spare byte lets an odd length still end in a whole zero unit: 3 text bytes take 4 + 3 + 2
  // + 1 = 10, and the unit at text bytes 4 and 5 is zero.
  const size_t total = sizeof(DWORD) + static_cast<size_t>(byteLength) + sizeof(WCHAR) + 1;
  auto* block = static_cast<unsigned char*>(std::malloc(total));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &byteLength, sizeof(DWORD));
  if (src != nullptr)
    std::memcpy(block + sizeof(DWORD), src, byteLength);
  else
    std::memset(block + sizeof(DWORD), 0, byteLength);
  std::memset(block + sizeof(DWORD) + byteLength, 0, sizeof(WCHAR) + 1);
  g_liveStrings.fetch_add(1);
  return reinterpret_cast<BSTR>(block + sizeof(DWORD));
}
}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(wstr::Length(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT units) {
  // Keeps the byte count from wrapping in 32 bits: at most 0x3FFFFFFF units, which make 0x7FFFFFFE
  // bytes.
  if (units > 0x7FFFFFFFu / sizeof(WCHAR)) return nullptr;
  return AllocateBytes(text, units * static_cast<UINT>(sizeof(WCHAR)));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
  if (length > 0x7FFFFFF0u) return nullptr;
  return AllocateBytes(bytes, length);
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  g_liveStrings.fetch_sub(1);
  std::free(reinterpret_cast<unsigned char*>(text) - sizeof(DWORD));
}

UINT SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  DWORD length = 0;
  std::memcpy(&length, reinterpret_cast<unsigned char*>(text) - sizeof(DWORD), sizeof(DWORD));
  return length;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(WCHAR); }

void VariantInit(VARIANT* value) {
  if (value == nullptr) return;
  std::memset(value, 0, sizeof(VARIANT));
  value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  // A by-reference value owns nothing, so it is only reset.
  if ((value->vt & VT_BYREF) == 0) {
    switch (value->vt) {
      case VT_BSTR:
        SysFreeString(value->bstrVal);
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (value->punkVal != nullptr) value->punkVal->Release();
        break;
      default:
        break;
    }
  }
  VariantInit(value);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  if (dest == src) return S_OK;
  VariantClear(dest);
  *dest = *src;
  if ((src->vt & VT_BYREF) == 0) {
    if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
      // Copying by byte length keeps embedded zero units, at which a copy up to the terminator
      // would stop.
      dest->bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal),
                                            SysStringByteLen(src->bstrVal));
      if (dest->bstrVal == nullptr) {
        VariantInit(dest);
        return E_OUTOFMEMORY;
      }
    } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal != nullptr) {
      src->punkVal->AddRef();
    }
  }
  return S_OK;
}
}

namespace oleauto_testing {
long LiveStringCount() { return g_liveStrings.load(); }
}  // namespace oleauto_testing
