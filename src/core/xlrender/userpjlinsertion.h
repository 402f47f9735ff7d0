// The per-user PJL insertion: a file whose bytes a user has every job carry.
// The settings name the insertion; the printer's per-user key maps the name
// to the file ("BCM\<name>" value "PJLLocation").  One store lives on the
// stack of each callback.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"
#include "platform/registry/winreg.h"

struct PrivateDevmode;

constexpr size_t kInsertionKeyPathUnits = 256;
// Insertion files above this size are not sent.
constexpr DWORD kMaxInsertionBytes = 0x7FFDEF00;

class UserPJLInsertionStore {
 public:
  UserPJLInsertionStore();
  ~UserPJLInsertionStore();
  UserPJLInsertionStore(const UserPJLInsertionStore&) = delete;
  UserPJLInsertionStore& operator=(const UserPJLInsertionStore&) = delete;

  // Builds "Software\Quorvel-Tandris\<restricted-user GUID>\BCM" from the
  // printer opened by name.  FALSE without a GUID (no insertion then).
  BOOL Open(const WCHAR* printerName, const PrivateDevmode* settings);

  // Opens the insertion's file for reading: only a regular file (no
  // folder, device or pipe) named by the insertion's "PJLLocation".  On
  // TRUE *file is open (close with CloseHandle) and *size its size; FALSE
  // for a missing key, value or file and a file of 4 GiB or more.
  BOOL OpenInsertionFile(const WCHAR* insertionName, HANDLE* file, DWORD* size);

  const WCHAR* KeyPath() const { return m_keyPath; }

 private:
  WCHAR m_keyPath[kInsertionKeyPathUnits];
  HKEY m_key;
};
