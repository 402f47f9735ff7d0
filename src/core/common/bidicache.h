// Reader of the facts that the driver's bidirectional-communication layer
// caches about the device: the model name and whether the device takes group
// names in the job header.
//
// A value is looked for in a fixed chain of stores, the first that answers
// wins: the printer data "PrinterDriverData\BidiCache", the per-user key
// "Software\Quorvel-Tandris\<guid>[\<group>]" under HKEY_CURRENT_USER, the
// plain printer data, and the same per-user path of the default user under
// HKEY_USERS.  The GUID is the printer's QVRestrictedUserGuid; a printer
// without a usable one answers from the first store only.  Nothing here
// writes a value.
#pragma once

#include "platform/base/windef.h"

class BidiCache {
 public:
  // The handle is copied from the caller's variable and stays the caller's.
  explicit BidiCache(const HANDLE& printer);
  virtual ~BidiCache();
  BidiCache(const BidiCache&) = delete;
  BidiCache& operator=(const BidiCache&) = delete;

  BOOL IsOpen() const;

  // Reads `valueName` from the first store that has it.  On TRUE, *ppValue
  // is a fresh zero-filled TrackedMalloc block that the caller frees with
  // TrackedFree: the value's bytes, followed for a text type by a zero byte
  // when their count is odd and two more, so that a text always ends in a
  // terminator.  *pcbSize answers the
  // bytes read and *pType (optional) the value's type.  FALSE leaves
  // *ppValue alone and allocates nothing.  `group` names the per-user
  // subkey and may be NULL.
  BOOL QueryValue(const WCHAR* group, const WCHAR* valueName, BYTE** ppValue, DWORD* pcbSize,
                  DWORD* pType);

  // CAC-GROUP-NAME-SUPPORT is non-zero.
  BOOL AreGroupNamesSupported();

  // MODEL_NAME as a non-empty text.  Whatever block the read produced is
  // handed to the caller through *ppText, also when the answer is FALSE.
  BOOL GetModelName(WCHAR** ppText);

 private:
  HANDLE m_hPrinter;
};
