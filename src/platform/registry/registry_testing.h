// Scene-setting for the stand-in registry: tests and the host fill the hives,
// make keys or connections fail, and check afterwards what was opened and
// that every handle was closed.
//
// `machine` names a remote machine ("srv" or "\\srv", compared without
// regard to case); empty is this machine.  Paths are relative to the root
// key given (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_USERS).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry/typedvalue.h"
#include "platform/registry/winreg.h"

namespace registry_testing {

// Empties every hive, forgets remote machines, rules and the open log,
// turns the open log off, and invalidates every open handle.
QV_PLATFORM_API void Reset();

// Turns the open log (OpenLog) on or off.  It is off at start and after
// Reset, so that a process that plays job after job keeps nothing of its
// calls; a test that reads the log turns it on first.
QV_PLATFORM_API void RecordCalls(bool on);

// Creates the key (and the keys above it) when missing.
QV_PLATFORM_API void CreateKey(HKEY root, const std::u16string& path, bool isVolatile = false,
                               const std::u16string& machine = u"");
// Creates the key when missing and stores the value.
QV_PLATFORM_API void SetValue(HKEY root, const std::u16string& path, const std::u16string& name,
                              const TypedValue& value, const std::u16string& machine = u"");

QV_PLATFORM_API bool KeyExists(HKEY root, const std::u16string& path,
                               const std::u16string& machine = u"");
QV_PLATFORM_API bool IsVolatileKey(HKEY root, const std::u16string& path,
                                   const std::u16string& machine = u"");
QV_PLATFORM_API std::optional<TypedValue> GetValue(HKEY root, const std::u16string& path,
                                                   const std::u16string& name,
                                                   const std::u16string& machine = u"");

// Opening or creating exactly this key with any of the rights in `mask`
// answers ERROR_ACCESS_DENIED; with KEY_CREATE_SUB_KEY in the mask no new
// key can be created below it either.  The rule holds whether or not the
// key exists yet.
QV_PLATFORM_API void DenyAccess(HKEY root, const std::u16string& path, REGSAM mask = ~REGSAM{0},
                                const std::u16string& machine = u"");

// Makes a remote machine reachable with empty hives.  Setting a value on a
// machine makes it reachable too.
QV_PLATFORM_API void AddMachine(const std::u16string& machine);
// RegConnectRegistryW to this machine answers `status`.
QV_PLATFORM_API void FailConnect(const std::u16string& machine, LSTATUS status);
// RegConnectRegistryW to this machine throws a std::runtime_error, as a
// remote call that faults inside the system would.
QV_PLATFORM_API void ThrowOnConnect(const std::u16string& machine);

// Handles opened by RegOpenKeyExW, RegCreateKeyExW and RegConnectRegistryW
// that are not closed yet.
QV_PLATFORM_API size_t OpenHandleCount();

// One RegOpenKeyExW, RegCreateKeyExW or RegConnectRegistryW call, recorded
// while the open log is on.
struct OpenRecord {
  std::u16string machine;  // empty: this machine
  std::u16string path;     // from the root: "HKEY_CURRENT_USER\Software\x"
  REGSAM access = 0;
  bool create = false;
  DWORD options = 0;  // RegCreateKeyExW's dwOptions
  LSTATUS status = 0;
};
QV_PLATFORM_API std::vector<OpenRecord> OpenLog();

}  // namespace registry_testing
