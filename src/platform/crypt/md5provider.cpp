// The provider's contexts and MD5 hashes; the digest itself is OpenSSL's.
#include <openssl/evp.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/crypt/crypt_testing.h"
#include "platform/crypt/wincrypt.h"

namespace {

constexpr DWORD kMd5Size = 16;

struct MdContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// One running digest. It is move-only because it owns the OpenSSL context; `value` is filled when
// `finished` turns true and serves later reads.
struct Hash {
  std::unique_ptr<EVP_MD_CTX, MdContextFree> ctx;
  bool finished = false;
  BYTE value[kMd5Size] = {};
};

// Contexts and hashes draw their handles from the one counter `next`, so a context handle is not
// also a live hash handle. Being in the set or map is what makes a handle valid.
struct State {
  std::set<ULONG_PTR> contexts;
  std::map<ULONG_PTR, Hash> hashes;
  std::map<crypt_testing::Call, DWORD> failNext;
  ULONG_PTR next = 0x5000;
};

std::mutex g_mutex;

// Callers hold g_mutex for as long as they use the reference.
State& TheState() {
  static State s;
  return s;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A scripted failure of `call`, consumed; 0 when none.  Caller holds the lock.
DWORD TakeFailure(crypt_testing::Call call) {
  auto& fails = TheState().failNext;
  auto it = fails.find(call);
  if (it == fails.end()) return 0;
  const DWORD error = it->second;
  fails.erase(it);
  return error;
}

}  // namespace

namespace crypt_testing {
void FailNext(Call call, DWORD error) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A second script for the same call replaces the first; they do not queue.
  TheState().failNext[call] = error;
}
size_t LiveContextCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return TheState().contexts.size();
}
size_t LiveHashCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return TheState().hashes.size();
}
void Reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Dropping the old map frees the OpenSSL contexts of live hashes. Numbering restarts at 0x5000,
  // so a handle kept from before can match a new one.
  TheState() = State{};
}
}  // namespace crypt_testing

extern "C" {

BOOL CryptAcquireContextW(HCRYPTPROV* prov, LPCWSTR container, LPCWSTR provider, DWORD type,
                          DWORD flags) {
  if (prov == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> lock(g_mutex);
  // Taken after the NULL check but before the other checks: a call with a NULL out pointer leaves
  // the scripted failure pending, while one with, say, a wrong type uses it up.
  if (const DWORD e = TakeFailure(crypt_testing::Call::AcquireContext)) return Fail(e);
  if (type != PROV_RSA_FULL) return Fail(NTE_PROV_TYPE_NOT_DEF);
  if (provider != nullptr) return Fail(NTE_KEYSET_NOT_DEF);
  if ((flags & ~(CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET | CRYPT_SILENT)) != 0)
    return Fail(NTE_BAD_FLAGS);
  if ((flags & CRYPT_VERIFYCONTEXT) == 0) return Fail(NTE_BAD_KEYSET);  // no key containers
  if (container != nullptr) return Fail(NTE_BAD_KEYSET_PARAM);
  State& s = TheState();
  *prov = s.next++;
  s.contexts.insert(*prov);
  return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD flags) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  // Hashes keep no link to their context, so those made from it stay usable and must still be
  // destroyed one by one.
  if (TheState().contexts.erase(prov) == 0) return Fail(NTE_BAD_UID);
  return TRUE;
}

BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTKEY key, DWORD flags, HCRYPTHASH* out) {
  if (out == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> lock(g_mutex);
  State& s = TheState();
  if (const DWORD e = TakeFailure(crypt_testing::Call::CreateHash)) return Fail(e);
  if (s.contexts.count(prov) == 0) return Fail(NTE_BAD_UID);
  if (alg != CALG_MD5) return Fail(NTE_BAD_ALGID);
  if (key != 0) return Fail(NTE_BAD_KEY);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  Hash hash;
  // The local Hash owns the context from here, so a failed initialisation frees it on return and
  // no handle is handed out.
  hash.ctx.reset(EVP_MD_CTX_new());
  if (!hash.ctx || EVP_DigestInit_ex(hash.ctx.get(), EVP_md5(), nullptr) != 1)
    return Fail(NTE_FAIL);
  *out = s.next++;
  s.hashes.emplace(*out, std::move(hash));
  return TRUE;
}

BOOL CryptHashData(HCRYPTHASH handle, const BYTE* data, DWORD length, DWORD flags) {
  std::lock_guard<std::mutex> lock(g_mutex);
  State& s = TheState();
  if (const DWORD e = TakeFailure(crypt_testing::Call::HashData)) return Fail(e);
  auto it = s.hashes.find(handle);
  if (it == s.hashes.end()) return Fail(NTE_BAD_HASH);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  if (data == nullptr && length != 0) return Fail(ERROR_INVALID_PARAMETER);
  if (it->second.finished) return Fail(NTE_BAD_HASH_STATE);
  // An empty chunk is accepted without reaching OpenSSL, even with NULL data, and leaves the
  // digest unchanged.
  if (length != 0 && EVP_DigestUpdate(it->second.ctx.get(), data, length) != 1)
    return Fail(NTE_FAIL);
  return TRUE;
}

BOOL CryptGetHashParam(HCRYPTHASH handle, DWORD param, BYTE* data, DWORD* length, DWORD flags) {
  if (length == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> lock(g_mutex);
  State& s = TheState();
  if (const DWORD e = TakeFailure(crypt_testing::Call::GetHashParam)) return Fail(e);
  auto it = s.hashes.find(handle);
  if (it == s.hashes.end()) return Fail(NTE_BAD_HASH);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  Hash& hash = it->second;
  // `*length` is the buffer size on entry and the needed size on return. With a buffer of 2 bytes
  // nothing is copied, `*length` becomes 4 and the call fails with ERROR_MORE_DATA. Asking for the
  // size does not end the hash.
  if (param == HP_HASHSIZE) {
    const DWORD size = kMd5Size;
    if (data != nullptr && *length >= sizeof(DWORD)) std::memcpy(data, &size, sizeof(DWORD));
    const bool fits = data == nullptr || *length >= sizeof(DWORD);
    *length = sizeof(DWORD);
    return fits ? TRUE : Fail(ERROR_MORE_DATA);
  }
  if (param != HP_HASHVAL) return Fail(NTE_BAD_TYPE);
  // Neither a size query nor a buffer that is too small finishes the digest, so data can still be
  // added after them.
  if (data == nullptr) {
    *length = kMd5Size;
    return TRUE;
  }
  if (*length < kMd5Size) {
    *length = kMd5Size;
    return Fail(ERROR_MORE_DATA);
  }
  // OpenSSL can finalise a context only once per initialisation, so the first full read stores the
  // digest and later reads copy it.
  if (!hash.finished) {
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(hash.ctx.get(), hash.value, &n) != 1 || n != kMd5Size)
      return Fail(NTE_FAIL);
    hash.finished = true;
  }
  std::memcpy(data, hash.value, kMd5Size);
  *length = kMd5Size;
  return TRUE;
}

BOOL CryptDestroyHash(HCRYPTHASH handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Erasing the entry also frees its OpenSSL context, whether or not the digest was read.
  if (TheState().hashes.erase(handle) == 0) return Fail(NTE_BAD_HASH);
  return TRUE;
}
}
