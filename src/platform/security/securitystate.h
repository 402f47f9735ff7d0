// The process user and the token's scripted failure, shared by the token
// and the account lookups.  Internal to the platform library.
#pragma once

#include "platform/security/sidcodec.h"

namespace securitystate {

sidcodec::Bytes ProcessUserSid();
// 0 when OpenProcessToken is to succeed.
DWORD OpenTokenFailure();

}  // namespace securitystate
