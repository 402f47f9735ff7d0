// Scene-setting for the directory services: the users and their groups,
// and what the open-object calls were given.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/windef.h"

namespace adsi_testing {

// One member of a user's Groups collection: a group with its name, or an
// object that is no group (it answers IADs only).
struct Member {
  std::u16string name;
  bool isGroup = true;
};

// The user "WinNT://<domain>/<user>" with these members, in this order
// (added or replaced).
QV_PLATFORM_API void SetUserGroups(const std::u16string& domain, const std::u16string& user,
                                   const std::vector<Member>& members);

// One ADsOpenObject call as it was made, recorded while the call log is on;
// a NULL text is recorded as none.
struct OpenCall {
  std::u16string path;
  std::optional<std::u16string> userName;
  std::optional<std::u16string> password;
  DWORD flags = 0;
};
QV_PLATFORM_API std::vector<OpenCall> OpenCalls();

// Directory objects (users, collections, enumerators, groups) alive now.
QV_PLATFORM_API long LiveObjectCount();

// No users, no calls recorded, the call log off.
QV_PLATFORM_API void Reset();

// Turns the call log (OpenCalls) on or off.  It is off at start and after
// Reset, so that a process that plays job after job keeps nothing of its
// calls; a test that reads the log turns it on first.
QV_PLATFORM_API void RecordCalls(bool on);

}  // namespace adsi_testing
