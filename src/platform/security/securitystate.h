// The process user and the token's scripted failure, shared by the token
// and the account lookups.  Internal to the platform library.
#pragma once

#include <vector>

#include "platform/security/sidcodec.h"

namespace securitystate {

sidcodec::Bytes ProcessUserSid();
std::vector<sidcodec::Bytes> ProcessGroupSids();
// 0 when OpenProcessToken is to succeed.
DWORD OpenTokenFailure();

}  // namespace securitystate
