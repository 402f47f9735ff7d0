// Scene-setting for the process token and the account table.
#pragma once

#include <string>
#include <vector>

#include "platform/base/windef.h"
#include "platform/security/security.h"

namespace security_testing {

// The default user: "qvuser" in domain "QVDOMAIN".
inline constexpr char16_t kDefaultUserSid[] = u"S-1-5-21-1111111111-2222222222-3333333333-1001";

// The SID of the process token's user; false (nothing changed) for a
// malformed text.
QV_PLATFORM_API bool SetProcessUser(const std::u16string& sidText);

// The SIDs of the process token's groups (none by default); false
// (nothing changed) when a text is malformed.
QV_PLATFORM_API bool SetProcessGroups(const std::vector<std::u16string>& sidTexts);

struct Account {
  std::u16string sid;
  std::u16string name;
  std::u16string domain;
  SID_NAME_USE use = SidTypeUser;
};
// Adds or replaces an account; false for a malformed SID text.
QV_PLATFORM_API bool AddAccount(const Account& account);
QV_PLATFORM_API void RemoveAccount(const std::u16string& sidText);

// OpenProcessToken answers FALSE with `error` until called again with 0.
QV_PLATFORM_API void FailOpenProcessToken(DWORD error);

// Default user and account table, no scripted failure.
QV_PLATFORM_API void Reset();

}  // namespace security_testing
