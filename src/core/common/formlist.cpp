#include "core/common/formlist.h"

#include <cmath>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/globalmem.h"

BYTE* EnumFormsList(HANDLE printer, DWORD level, DWORD* count) {
  if (count == nullptr) return nullptr;
  *count = 0;
  DWORD needed = 0, returned = 0;
  if (EnumFormsW(printer, level, nullptr, 0, &needed, &returned) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0 || needed > kMaxFormListBytes) {
    return nullptr;
  }
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, needed));
  if (block == nullptr) return nullptr;
  if (!EnumFormsW(printer, level, block, needed, &needed, &returned)) {
    GlobalFree(block);
    return nullptr;
  }
  const DWORD fits = level == 1 ? needed / static_cast<DWORD>(sizeof(FORM_INFO_1W)) : returned;
  *count = returned < fits ? returned : fits;
  return block;
}

float CeilFloat(float value) { return std::ceil(value); }
