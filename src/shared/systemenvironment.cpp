/*
 * Answers questions about the host process, its user and the operating system, working each one
 * out on first demand. The OS version and the application flags are built under m_cs behind an
 * atomic marker, while the domain and the two process-name answers are computed without that lock
 * and published by compare-and-swap. The process-name checks depend on the application flags, and
 * the domain lookup depends on the OS class. User names and model-name digests are not cached: the
 * caller receives a new block each time and must free it.
 */
#include "shared/systemenvironment.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "core/common/codepageconversion.h"
#include "core/velkoappflags.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/crypt/wincrypt.h"
#include "platform/kernel/handleapi.h"
#include "platform/nls/winnls.h"
#include "platform/profile/profile.h"
#include "platform/registry/winreg.h"
#include "platform/security/security.h"
#include "shared/memory/memory.h"
#include "shared/sizedvalue.h"
#include "shared/staticorder.h"
#include "shared/strings/textblock.h"
#include "shared/systemenvironment_testing.h"

namespace {

std::atomic<CSystemEnvironment*> g_environment{nullptr};

constexpr char kSpoolerFileName[] = "spoolsv.exe";
constexpr char kPrintIsolationHostFileName[] = "PrintIsolationHost.exe";

// The NetWare user-name file is read into 256 bytes, at most 127
// characters.
constexpr size_t kNetWareNameBytes = 256;
constexpr DWORD kNetWareNameChars = 127;
// GetUserNameW's buffer: 256 characters and the terminator.
constexpr DWORD kAccountNameUnits = 257;
// LookupAccountSidW's name and domain buffers.
constexpr DWORD kLookupUnits = 128;
// A TOKEN_USER with the longest SID is well below this.
constexpr DWORD kTokenUserMaxBytes = 1024;
// The Winlogon domain values are read into 256 bytes.
constexpr DWORD kWinlogonValueBytes = 256;
constexpr WCHAR kWinlogonKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

constexpr size_t kMd5Bytes = 16;

// Only major version 5 is split by minor number: 5.1 gives kOSClass51 (2), while 6.1 and 6.3 both
// give kOSClass6x (4). Version 10.0 falls through to kOSClassOther (6), as does a major below 5.
// GetUserDomainName compares these values as a range, so their numeric order matters.
DWORD OSClassOf(DWORD major, DWORD minor) {
  if (major == 5) {
    switch (minor) {
      case 0:
        return kOSClass50;
      case 1:
        return kOSClass51;
      case 2:
        return kOSClass52;
      default:
        return kOSClass5Other;
    }
  }
  return major == 6 ? kOSClass6x : kOSClassOther;
}

// Publishes a computed answer unless another thread was first; answers the
// one that stays.  The loser's block is freed.
template <typename T>
T* PublishOnce(std::atomic<T*>& slot, T* block) {
  // A failed exchange overwrites expected with the pointer already in the slot, which is why it
  // can be returned after the loser's block is freed. Callers must go on with the returned pointer
  // and not with the block they passed in.
  T* expected = nullptr;
  if (slot.compare_exchange_strong(expected, block, std::memory_order_acq_rel)) return block;
  FreeAndNull(&block);
  return expected;
}

// MD5 of `length` bytes through the cryptographic provider.
BOOL DigestMd5(const BYTE* data, DWORD length, BYTE (&digest)[kMd5Bytes]) {
  // Each handle is released on every path that obtained it, the hash before its provider. The
  // digest array is meaningful only when the answer is TRUE.
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL,
                            CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET)) {
    return FALSE;
  }
  BOOL ok = FALSE;
  HCRYPTHASH hash = 0;
  if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
    DWORD size = 0;
    // The first HP_HASHVAL query passes no buffer and only learns the size, so a digest that is
    // not exactly 16 bytes is refused before anything is written into the fixed array.
    if (CryptHashData(hash, data, length, 0) &&
        CryptGetHashParam(hash, HP_HASHVAL, nullptr, &size, 0) && size == kMd5Bytes) {
      ok = CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == kMd5Bytes;
    }
    CryptDestroyHash(hash);
  }
  CryptReleaseContext(provider, 0);
  return ok;
}

}  // namespace

__attribute__((init_priority(QV_STATIC_ORDER_SYSTEM_ENVIRONMENT)))
CSystemEnvironment g_systemEnvironment;

CSystemEnvironment::CSystemEnvironment() {
  InitializeCriticalSection(&m_cs);
  g_environment.store(this, std::memory_order_release);
}

CSystemEnvironment::~CSystemEnvironment() {
  CSystemEnvironment* self = this;
  // The exchange clears the global pointer only if it still names this object, so another instance
  // that registered itself later stays published.
  g_environment.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  FreeCaches();
  DeleteCriticalSection(&m_cs);
}

CSystemEnvironment* CSystemEnvironment::Current() {
  return g_environment.load(std::memory_order_acquire);
}

// Each pointer is swapped out before its block is freed, so a later load finds NULL and computes
// afresh. Texts handed out earlier by GetUserDomainName dangle after this call. It takes no lock,
// and it leaves the OS version alone because that owns no memory.
void CSystemEnvironment::FreeCaches() {
  WCHAR* domain = m_pwszDomain.exchange(nullptr);
  FreeAndNull(&domain);
  DWORD* spooler = m_pbIsSpooler.exchange(nullptr);
  FreeAndNull(&spooler);
  DWORD* isolationHost = m_pbIsPrintIsolationHost.exchange(nullptr);
  FreeAndNull(&isolationHost);
  // Cleared before the object is deleted, since GetAppFlags hands out m_pAppFlags whenever this
  // marker is TRUE.
  m_bAppFlagsCreated.store(FALSE);
  DeleteOwnedObject(&m_pAppFlags);
}

const OSVERSIONINFOW* CSystemEnvironment::GetOSVersionInfo() {
  // Double-checked: once the class is known, callers skip the lock. The second test, under the
  // lock, keeps a thread that waited there from refilling blocks that others may already be
  // reading.
  if (m_dwOSClass.load(std::memory_order_acquire) == kOSClassNotComputed) {
    EnterCriticalSection(&m_cs);
    if (m_dwOSClass.load(std::memory_order_relaxed) == kOSClassNotComputed) {
      m_osvi = {};
      m_osvi.dwOSVersionInfoSize = sizeof m_osvi;
      GetVersionExW(&m_osvi);
      m_osviEx = {};
      m_osviEx.dwOSVersionInfoSize = sizeof m_osviEx;
      GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&m_osviEx));
      // Stored last, with release order: a thread that sees a computed class through the acquire
      // load also sees both version blocks filled. Moving it up would expose half-written data.
      m_dwOSClass.store(OSClassOf(m_osvi.dwMajorVersion, m_osvi.dwMinorVersion),
                        std::memory_order_release);
    }
    LeaveCriticalSection(&m_cs);
  }
  return &m_osvi;
}

DWORD CSystemEnvironment::GetOSClass() {
  GetOSVersionInfo();
  return m_dwOSClass.load(std::memory_order_acquire);
}

BOOL CSystemEnvironment::ReadNetWareUserName(WCHAR** holder) {
  // A filled holder is refused rather than overwritten, because overwriting would leak its text.
  if (holder == nullptr || *holder != nullptr) return FALSE;
  WCHAR* name = AllocTextBlock(kNetWareNameBytes / sizeof(WCHAR));
  if (name == nullptr) return FALSE;
  GetPrivateProfileStringW(kNetWareUserNameSection, kNetWareUserNameKey, u"", name,
                           kNetWareNameChars, kNetWareUserNameFile);
  // The empty default makes a missing file, section or key look the same as an empty value, so
  // this one test covers them all.
  if (name[0] == 0) {
    FreeAndNull(&name);
    return FALSE;
  }
  *holder = name;
  return TRUE;
}

BOOL CSystemEnvironment::DetermineUserName(WCHAR** holder) {
  if (holder == nullptr) return FALSE;
  // The variable's size with its terminator; 0 when it is not set.
  const DWORD needed = GetEnvironmentVariableW(kNetWareUserNameVariable, nullptr, 0);
  // The upper bound keeps needed + 1 from wrapping to 0. For the value "abc", needed is 4, units
  // is 5 and the second call returns 3.
  if (needed != 0 && needed < UINT32_MAX) {
    FreeAndNull(holder);
    const DWORD units = needed + 1;
    WCHAR* name = AllocTextBlock(units);
    if (name != nullptr) {
      const DWORD read = GetEnvironmentVariableW(kNetWareUserNameVariable, name, units);
      // The variable can change between the two calls. A result of 0 means it is now gone or
      // empty, and one of units or more means it has outgrown the block; either way the account
      // name is tried instead.
      if (read != 0 && read < units) {
        *holder = name;
        return TRUE;
      }
      FreeAndNull(&name);
    }
  }

  FreeAndNull(holder);
  WCHAR* name = AllocTextBlock(kAccountNameUnits);
  if (name == nullptr) return FALSE;
  DWORD size = kAccountNameUnits;
  if (!GetUserNameW(name, &size)) {
    FreeAndNull(&name);
    return FALSE;
  }
  *holder = name;
  return TRUE;
}

BOOL CSystemEnvironment::GetPrintingUserName(WCHAR** holder) {
  if (holder == nullptr) return FALSE;
  // Freed first because ReadNetWareUserName rejects a holder that is not empty. DetermineUserName
  // runs only when that read fails.
  FreeAndNull(holder);
  return ReadNetWareUserName(holder) || DetermineUserName(holder);
}

WCHAR* CSystemEnvironment::ReadDomainFromToken() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  WCHAR* domain = nullptr;
  DWORD needed = 0;
  // This call is expected to fail; it only reports the size needed. The range test that follows
  // rejects a size left at 0 as well as an implausibly large one.
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  if (needed >= sizeof(TOKEN_USER) && needed <= kTokenUserMaxBytes) {
    void* info = ZeroFillBlock(TrackedMalloc(needed), needed);
    DWORD written = 0;
    if (info != nullptr && GetTokenInformation(token, TokenUser, info, needed, &written)) {
      WCHAR name[kLookupUnits] = {};
      WCHAR domainName[kLookupUnits] = {};
      DWORD nameUnits = kLookupUnits;
      DWORD domainUnits = kLookupUnits;
      SID_NAME_USE use = SidTypeUnknown;
      if (LookupAccountSidW(nullptr, static_cast<TOKEN_USER*>(info)->User.Sid, name, &nameUnits,
                            domainName, &domainUnits, &use)) {
        domain = DuplicateTextBlock(domainName, kLookupUnits - 1);
      }
    }
    // The SID that LookupAccountSidW reads lies inside this block, so the block may be freed only
    // after the lookup.
    FreeAndNull(&info);
  }
  CloseHandle(token);
  return domain;
}

WCHAR* CSystemEnvironment::ReadDomainFromWinlogon() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogonKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return nullptr;
  // The block has room for a terminator behind the value, so that a value
  // stored without its own still ends.
  SizedValue value;
  DWORD status = ReadBoundedValue(RegistryValue(key, u"DefaultDomainName"), kWinlogonValueBytes,
                                  &value);
  // The read status alone decides on the second value: CachePrimaryDomain is consulted only when
  // DefaultDomainName could not be read within the limit.
  if (status != ERROR_SUCCESS) {
    status = ReadBoundedValue(RegistryValue(key, u"CachePrimaryDomain"), kWinlogonValueBytes,
                              &value);
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return nullptr;
  return DuplicateTextBlock(value.Text().c_str());
}

const WCHAR* CSystemEnvironment::GetUserDomainName() {
  WCHAR* cached = m_pwszDomain.load(std::memory_order_acquire);
  if (cached != nullptr) return cached;
  const DWORD osClass = GetOSClass();
  WCHAR* found = nullptr;
  // Classes 0 to 3 are the 5.x systems, which go straight to the registry. Version 10.0 has class
  // 6 and so asks the token first.
  if (osClass >= kOSClass6x && osClass <= kOSClassOther) found = ReadDomainFromToken();
  if (found == nullptr) found = ReadDomainFromWinlogon();
  // Failure is not cached, so the next call searches again. Threads that search at the same time
  // may each find a text, but PublishOnce keeps one and all of them return it.
  if (found == nullptr) return nullptr;
  return PublishOnce(m_pwszDomain, found);
}

void CSystemEnvironment::CreateAppFlags() {
  if (m_bAppFlagsCreated.load(std::memory_order_acquire)) return;
  EnterCriticalSection(&m_cs);
  if (!m_bAppFlagsCreated.load(std::memory_order_relaxed)) {
    CVelkoAppFlags* flags = new (std::nothrow) CVelkoAppFlags();
    if (flags != nullptr) {
      // Init and the pointer assignment must both come before the release store, because readers
      // outside the lock rely on the marker alone. If the allocation fails, the marker stays FALSE
      // and a later call tries again.
      flags->Init();
      m_pAppFlags = flags;
      m_bAppFlagsCreated.store(TRUE, std::memory_order_release);
      // Fetches the domain early while m_cs is still held. GetOSVersionInfo may enter m_cs again
      // on this thread, which works because a critical section is recursive; a non-recursive lock
      // would deadlock here.
      GetUserDomainName();
    }
  }
  LeaveCriticalSection(&m_cs);
}

CVelkoAppFlags* CSystemEnvironment::GetAppFlags() {
  CreateAppFlags();
  return m_bAppFlagsCreated.load(std::memory_order_acquire) ? m_pAppFlags : nullptr;
}

// The cache has three states: NULL for not yet known, a block holding 0 for no, and a block
// holding 1 for yes. The comparison is case-sensitive. Without application flags the answer is
// FALSE but is not stored, so it can still change later.
BOOL CSystemEnvironment::IsProcessNamed(std::atomic<DWORD*>& cache, const char* fileName) {
  const DWORD* cached = cache.load(std::memory_order_acquire);
  if (cached != nullptr) return *cached != 0;
  CVelkoAppFlags* flags = GetAppFlags();
  if (flags == nullptr) return FALSE;
  const char* appName = flags->GetAppName();
  const DWORD answer = appName != nullptr && std::strcmp(appName, fileName) == 0 ? 1 : 0;
  DWORD* block = static_cast<DWORD*>(ZeroFillBlock(TrackedMalloc(sizeof(DWORD)), sizeof(DWORD)));
  if (block == nullptr) return answer;  // answered, only not kept
  *block = answer;
  return *PublishOnce(cache, block) != 0;
}

BOOL CSystemEnvironment::IsSpoolerProcess() {
  return IsProcessNamed(m_pbIsSpooler, kSpoolerFileName);
}

BOOL CSystemEnvironment::IsPrintIsolationHostProcess() {
  return IsProcessNamed(m_pbIsPrintIsolationHost, kPrintIsolationHostFileName);
}

WCHAR* CSystemEnvironment::HashModelName(WCHAR* modelName) {
  if (modelName == nullptr) return nullptr;
  // Done before the search so that "Default" is recognised too, and so that names differing only
  // in ASCII case give the same digest. The caller's own buffer is changed.
  wstr::UpperAscii(modelName);
  const std::u16string_view name(modelName);
  if (name.find(u"DEFAULT") != std::u16string_view::npos) return DuplicateTextBlock(modelName);

  char* narrow = nullptr;
  if (!ToNarrowString(modelName, &narrow, CP_ACP)) return nullptr;
  // Room for the prefix, the name and the suffix as long as the ANSI name
  // has no more bytes than the UTF-16 name has units.
  const size_t prefixLength = std::strlen(kModelNameSalt.prefix);
  const size_t suffixLength = std::strlen(kModelNameSalt.suffix);
  const size_t narrowLength = std::strlen(narrow);
  // Sized by UTF-16 units, not ANSI bytes. A three-letter name gives 3 + 3 + 3 + 1 = 10 bytes. If
  // its ANSI form took 4 bytes, the test below would compare 10 < 10 and the answer would be NULL.
  // If it took 2, the zero-filled tail would be digested as well, so changing this length changes
  // the result.
  const size_t bytes = name.size() + prefixLength + suffixLength + 1;
  WCHAR* answer = nullptr;
  BYTE* salted = nullptr;
  if (prefixLength + narrowLength + suffixLength < bytes && bytes <= UINT32_MAX) {
    salted = static_cast<BYTE*>(ZeroFillBlock(TrackedMalloc(bytes), bytes));
  }
  if (salted != nullptr) {
    std::memcpy(salted, kModelNameSalt.prefix, prefixLength);
    std::memcpy(salted + prefixLength, narrow, narrowLength);
    std::memcpy(salted + prefixLength + narrowLength, kModelNameSalt.suffix, suffixLength);
    // The whole buffer is digested, its terminating zero included.
    BYTE digest[kMd5Bytes];
    if (DigestMd5(salted, static_cast<DWORD>(bytes), digest)) {
      char hex[2 * kMd5Bytes + 1];
      // Each pass writes two digits and a terminator that the next pass overwrites; the last one
      // lands in hex[32], the final element.
      for (size_t i = 0; i < kMd5Bytes; ++i)
        std::snprintf(hex + 2 * i, sizeof hex - 2 * i, "%02x", digest[i]);
      ToWideString(&answer, hex, CP_ACP);
    }
  }
  FreeAndNull(&salted);
  FreeAndNull(&narrow);
  return answer;
}

namespace systemenvironment_testing {

void ResetCaches() {
  CSystemEnvironment* environment = CSystemEnvironment::Current();
  if (environment == nullptr) return;
  environment->FreeCaches();
  environment->m_osvi = {};
  environment->m_osviEx = {};
  // FreeCaches does not touch this marker. Without resetting it, GetOSVersionInfo would keep
  // returning the blocks just zeroed instead of querying the system again.
  environment->m_dwOSClass.store(kOSClassNotComputed);
}

}  // namespace systemenvironment_testing
