// The process token: a kernel object that carries the user's SID as it was
// when the token was opened.
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/kernelobjects.h"
#include "platform/security/security.h"
#include "platform/security/securitystate.h"
#include "platform/sysinfo/sysinfo.h"

namespace {

// Owns its SID bytes, so a later change of the process user or groups does not reach a token that
// is already open. The access mask is the one passed to OpenProcessToken, and GetTokenInformation
// checks it on each query.
class Token : public kernelobjects::KernelObject {
 public:
  Token(sidcodec::Bytes user, std::vector<sidcodec::Bytes> groups, DWORD access)
      : user_(std::move(user)), groups_(std::move(groups)), access_(access) {}
  const sidcodec::Bytes& user() const { return user_; }
  const std::vector<sidcodec::Bytes>& groups() const { return groups_; }
  DWORD access() const { return access_; }

 private:
  sidcodec::Bytes user_;
  std::vector<sidcodec::Bytes> groups_;
  DWORD access_;
};

// Lays out one TOKEN_USER with the SID bytes right behind it. The needed size is stored before the
// buffer is checked, so a call without a buffer fails but learns the size: in a 64-bit build a
// 28-byte SID needs 16 + 28 = 44 bytes.
BOOL AnswerUser(const Token& token, LPVOID info, DWORD length, PDWORD returnLength) {
  const DWORD needed = static_cast<DWORD>(sizeof(TOKEN_USER) + token.user().size());
  *returnLength = needed;
  if (info == nullptr || length < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = static_cast<BYTE*>(info);
  std::memcpy(out + sizeof(TOKEN_USER), token.user().data(), token.user().size());
  // Built in a local and copied as bytes, so the caller's buffer need not be aligned. Sid points
  // into that same buffer and is valid only as long as the buffer is.
  TOKEN_USER user{};
  user.User.Sid = out + sizeof(TOKEN_USER);
  user.User.Attributes = 0;
  std::memcpy(out, &user, sizeof(user));
  return TRUE;
}

BOOL AnswerGroups(const Token& token, LPVOID info, DWORD length, PDWORD returnLength) {
  const size_t count = token.groups().size();
  // Room for one entry is kept even without groups, as TOKEN_GROUPS declares an array of one. In a
  // 64-bit build two groups take 8 + 2 * 16 = 40 bytes, so the first SID starts at byte 40.
  const size_t arrayBytes =
      offsetof(TOKEN_GROUPS, Groups) + (count == 0 ? 1 : count) * sizeof(SID_AND_ATTRIBUTES);
  size_t needed = arrayBytes;
  for (const sidcodec::Bytes& sid : token.groups()) needed += sid.size();
  *returnLength = static_cast<DWORD>(needed);
  if (info == nullptr || length < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = static_cast<BYTE*>(info);
  const DWORD groupCount = static_cast<DWORD>(count);
  std::memcpy(out, &groupCount, sizeof groupCount);
  // The SIDs are packed one after another behind the array, in the order of the entries that point
  // to them.
  size_t at = arrayBytes;
  for (size_t i = 0; i < count; ++i) {
    const sidcodec::Bytes& sid = token.groups()[i];
    std::memcpy(out + at, sid.data(), sid.size());
    SID_AND_ATTRIBUTES entry{};
    entry.Sid = out + at;
    entry.Attributes = SE_GROUP_ENABLED;
    std::memcpy(out + offsetof(TOKEN_GROUPS, Groups) + i * sizeof entry, &entry, sizeof entry);
    at += sid.size();
  }
  return TRUE;
}

}  // namespace

extern "C" {

BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
  if (token == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Asked only after the arguments pass, so a null pointer or a wrong process handle keeps its own
  // error even while a failure is scripted.
  if (const DWORD failure = securitystate::OpenTokenFailure(); failure != 0) {
    SetLastError(failure);
    return FALSE;
  }
  *token = kernelobjects::Insert(std::make_shared<Token>(
      securitystate::ProcessUserSid(), securitystate::ProcessGroupSids(), access));
  return TRUE;
}

BOOL GetTokenInformation(HANDLE tokenHandle, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                         DWORD length, PDWORD returnLength) {
  const auto token = kernelobjects::Find<Token>(tokenHandle);
  if (token == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // returnLength is required because both answers write through it unconditionally. This check
  // precedes the access check, so an unsupported class gives ERROR_INVALID_PARAMETER even on a
  // token opened without TOKEN_QUERY.
  if ((infoClass != TokenUser && infoClass != TokenGroups) || returnLength == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((token->access() & TOKEN_QUERY) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (infoClass == TokenUser) return AnswerUser(*token, info, length, returnLength);
  return AnswerGroups(*token, info, length, returnLength);
}
}
