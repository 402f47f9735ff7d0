// The process token: a kernel object that carries the user's SID as it was
// when the token was opened.
#include <cstring>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/kernelobjects.h"
#include "platform/security/security.h"
#include "platform/security/securitystate.h"
#include "platform/sysinfo/sysinfo.h"

namespace {

class Token : public kernelobjects::KernelObject {
 public:
  Token(sidcodec::Bytes user, DWORD access) : user_(std::move(user)), access_(access) {}
  const sidcodec::Bytes& user() const { return user_; }
  DWORD access() const { return access_; }

 private:
  sidcodec::Bytes user_;
  DWORD access_;
};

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
  if (const DWORD failure = securitystate::OpenTokenFailure(); failure != 0) {
    SetLastError(failure);
    return FALSE;
  }
  *token = kernelobjects::Insert(std::make_shared<Token>(securitystate::ProcessUserSid(), access));
  return TRUE;
}

BOOL GetTokenInformation(HANDLE tokenHandle, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                         DWORD length, PDWORD returnLength) {
  const auto token = kernelobjects::Find<Token>(tokenHandle);
  if (token == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (infoClass != TokenUser || returnLength == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((token->access() & TOKEN_QUERY) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const DWORD needed = static_cast<DWORD>(sizeof(TOKEN_USER) + token->user().size());
  *returnLength = needed;
  if (info == nullptr || length < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = static_cast<BYTE*>(info);
  std::memcpy(out + sizeof(TOKEN_USER), token->user().data(), token->user().size());
  TOKEN_USER user{};
  user.User.Sid = out + sizeof(TOKEN_USER);
  user.User.Attributes = 0;
  std::memcpy(out, &user, sizeof(user));
  return TRUE;
}
}
