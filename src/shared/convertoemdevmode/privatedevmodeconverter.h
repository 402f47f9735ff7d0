// Converters of private DEVMODE records of the earlier layouts (versions
// 0x10014 to 0x10018) into the current one.
//
// The layouts differ only in where their sections lie, so one class chain
// shares every copy; each class names its version, and the old offsets of
// each version live in one table.  A converter copies every section of the
// old record into a new record that already holds the defaults; fields the
// old layouts lack keep them.
#pragma once

#include <cstddef>

#include "core/devmode/privatedevmode.h"
#include "platform/base/windef.h"
#include "platform/gdi/wingdi.h"

class CPrivateDevmodeConverter {
 public:
  virtual ~CPrivateDevmodeConverter() = default;
  CPrivateDevmodeConverter(const CPrivateDevmodeConverter&) = delete;
  CPrivateDevmodeConverter& operator=(const CPrivateDevmodeConverter&) = delete;

  // Copies the `oldSize` bytes at `oldRecord` into `newRecord`.  FALSE when
  // a pointer is null, the old record is not an expanded record of this
  // converter's version or is shorter than that layout, or `newRecord` does
  // not carry the current version (the caller writes the defaults first).
  // The public DEVMODE takes no part in the copies; it must be present.
  virtual BOOL Convert(const void* oldRecord, size_t oldSize, const DEVMODEW* pub,
                       PrivateDevmode* newRecord) = 0;

  // The version that the factory made this converter for.
  DWORD GetSourceVersion() const { return m_dwSourceVersion; }
  // The layout version of the class.
  DWORD GetVersion() const { return m_dwVersion; }

 protected:
  explicit CPrivateDevmodeConverter(DWORD sourceVersion) : m_dwSourceVersion(sourceVersion) {}
  void SetVersion(DWORD version) { m_dwVersion = version; }

 private:
  DWORD m_dwSourceVersion;
  DWORD m_dwVersion = 0;
};

class CPrivateDevmodeConverter10014 : public CPrivateDevmodeConverter {
 public:
  explicit CPrivateDevmodeConverter10014(DWORD sourceVersion);
  BOOL Convert(const void* oldRecord, size_t oldSize, const DEVMODEW* pub,
               PrivateDevmode* newRecord) override;
};

class CPrivateDevmodeConverter10015 : public CPrivateDevmodeConverter10014 {
 public:
  explicit CPrivateDevmodeConverter10015(DWORD sourceVersion);
};

class CPrivateDevmodeConverter10016 : public CPrivateDevmodeConverter10015 {
 public:
  explicit CPrivateDevmodeConverter10016(DWORD sourceVersion);
};

class CPrivateDevmodeConverter10017 : public CPrivateDevmodeConverter10016 {
 public:
  explicit CPrivateDevmodeConverter10017(DWORD sourceVersion);
};

class CPrivateDevmodeConverter10018 : public CPrivateDevmodeConverter10017 {
 public:
  explicit CPrivateDevmodeConverter10018(DWORD sourceVersion);
};

// A converter for the `size` bytes at `record` when they begin with the
// header of an expanded record ('QVED', size field 5096) of version 0x10014
// to 0x10018; null otherwise or when memory is short.  The caller owns it.
CPrivateDevmodeConverter* CreatePrivateDevmodeConverter(const void* record, size_t size);
