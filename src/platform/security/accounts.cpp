// The machine's account table (SID -> name, domain, kind) and the process
// user, with the account lookups that read them.
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/textout.h"
#include "platform/security/security.h"
#include "platform/security/security_testing.h"
#include "platform/security/securitystate.h"

namespace {

// Keeps one process-wide account table and the identity of the process user, and answers name
// lookups from them. Tests change the state through security_testing, securitystate hands out
// copies of the user, groups and scripted token failure, and both lookups go through Find. SIDs
// are parsed to binary form before they are stored or compared, so the table is keyed by bytes,
// not text. Access to the state is serialized by g_mutex, which is not recursive: a function
// holding it must not call another that locks it.
struct Entry {
  std::u16string name;
  std::u16string domain;
  SID_NAME_USE use;
};

struct State {
  sidcodec::Bytes processUser;
  std::vector<sidcodec::Bytes> processGroups;
  std::map<sidcodec::Bytes, Entry> accounts;
  DWORD openTokenFailure = 0;
};

std::mutex g_mutex;

State Defaults() {
  State s;
  // Dereferenced without a check, so kDefaultUserSid must remain a text that Parse accepts.
  s.processUser = *sidcodec::Parse(security_testing::kDefaultUserSid);
  s.accounts[s.processUser] = Entry{u"qvuser", u"QVDOMAIN", SidTypeUser};
  return s;
}

State& TheState() {
  static State s = Defaults();
  return s;
}

// Copies the entry out under the lock, so callers can go on using it after the table changes. When
// the SID is unknown, *entry is left as it was.
bool Find(const sidcodec::Bytes& sid, Entry* entry) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = TheState().accounts.find(sid);
  if (it == TheState().accounts.end()) return false;
  *entry = it->second;
  return true;
}

}  // namespace

namespace securitystate {
sidcodec::Bytes ProcessUserSid() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return TheState().processUser;
}
std::vector<sidcodec::Bytes> ProcessGroupSids() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return TheState().processGroups;
}
DWORD OpenTokenFailure() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return TheState().openTokenFailure;
}
}  // namespace securitystate

namespace security_testing {

bool SetProcessUser(const std::u16string& sidText) {
  const auto sid = sidcodec::Parse(sidText);
  if (!sid) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Changes the SID only. Unless the table has an account for it, GetUserNameW then answers
  // ERROR_NONE_MAPPED.
  TheState().processUser = *sid;
  return true;
}

bool SetProcessGroups(const std::vector<std::u16string>& sidTexts) {
  std::vector<sidcodec::Bytes> groups;
  for (const std::u16string& text : sidTexts) {
    const auto sid = sidcodec::Parse(text);
    // The list is built aside first, so one malformed text leaves the previous groups fully in
    // place.
    if (!sid) return false;
    groups.push_back(*sid);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().processGroups = std::move(groups);
  return true;
}

bool AddAccount(const Account& account) {
  const auto sid = sidcodec::Parse(account.sid);
  if (!sid) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Assignment replaces the account already stored under this SID, including the default user's.
  TheState().accounts[*sid] = Entry{account.name, account.domain, account.use};
  return true;
}

void RemoveAccount(const std::u16string& sidText) {
  const auto sid = sidcodec::Parse(sidText);
  if (!sid) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().accounts.erase(*sid);
}

void FailOpenProcessToken(DWORD error) {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().openTokenFailure = error;
}

void Reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState() = Defaults();
}

}  // namespace security_testing

extern "C" {

BOOL LookupAccountSidW(LPCWSTR /*lpSystemName*/, PSID sid, LPWSTR name, LPDWORD cchName,
                       LPWSTR domain, LPDWORD cchDomain, PSID_NAME_USE use) {
  if (cchName == nullptr || cchDomain == nullptr || use == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto bytes = sidcodec::Read(sid);
  if (!bytes) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  Entry entry;
  if (!Find(*bytes, &entry)) {
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
  }
  // Both capacities are checked before either buffer is written, and both sizes are reported
  // together. For "qvuser" and "QVDOMAIN", capacities 6 and 20 fail because the name needs a
  // terminator, and come back as 7 and 9.
  if (*cchName <= entry.name.size() || *cchDomain <= entry.domain.size()) {
    *cchName = static_cast<DWORD>(entry.name.size() + 1);
    *cchDomain = static_cast<DWORD>(entry.domain.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (!textout::CopyWithSize(entry.name, name, cchName, ERROR_INSUFFICIENT_BUFFER, false) ||
      !textout::CopyWithSize(entry.domain, domain, cchDomain, ERROR_INSUFFICIENT_BUFFER, false))
    return FALSE;
  *use = entry.use;
  return TRUE;
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
  Entry entry;
  // ProcessUserSid has released the lock by the time Find takes it again.
  if (!Find(securitystate::ProcessUserSid(), &entry)) {
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
  }
  return textout::CopyWithSize(entry.name, buffer, size, ERROR_INSUFFICIENT_BUFFER, true);
}
}
