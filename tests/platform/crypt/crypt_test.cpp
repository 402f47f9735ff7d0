/*
 * Tests MD5 hashing through the CryptoAPI calls: acquire a context, create a hash in it, feed
 * data, read size and value, then destroy the hash and release the context. Md5 runs that whole
 * path and turns any failure into a marker text, which the known digests and the scripted failures
 * build on. The other tests call the functions one by one to pin down error codes, buffer lengths
 * and the state of a hash after it has been read. The fixture checks after each test that no
 * context or hash is left.
 */
#include "platform/crypt/wincrypt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/crypt/crypt_testing.h"

namespace {

class CryptTest : public ::testing::Test {
 protected:
  void SetUp() override { crypt_testing::Reset(); }
  void TearDown() override {
    // The counts are checked before Reset, so a handle left open fails the test that left it.
    EXPECT_EQ(crypt_testing::LiveContextCount(), 0u);
    EXPECT_EQ(crypt_testing::LiveHashCount(), 0u);
    crypt_testing::Reset();
  }
};

std::string Hex(const BYTE* bytes, size_t n) {
  std::string out;
  // Two hex digits and the terminator that snprintf writes.
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof(two), "%02x", bytes[i]);
    out += two;
  }
  return out;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The digest of the model name: context, hash, data, size, value, release.
std::string Md5(const std::string& data) {
  HCRYPTPROV prov = 0;
  HCRYPTHASH hash = 0;
  // Stays in place unless the calls up to the value read succeed; no hex digest can equal it.
  std::string result = "<failed>";
  if (CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL,
                           CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET)) {
    if (CryptCreateHash(prov, CALG_MD5, 0, 0, &hash)) {
      DWORD size = 0;
      BYTE value[16];
      // The size query passes a null buffer and must report 16 before the value is read into the
      // array of that size. The && chain stops at the first failure, leaving the marker in result
      // while the hash and the context are still released.
      if (CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size()), 0) &&
          CryptGetHashParam(hash, HP_HASHVAL, nullptr, &size, 0) && size == 16 &&
          CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0))
        result = Hex(value, size);
      // The scripted failure test reads GetLastError after Md5 returns, so this call and the
      // release below must leave the failed call's code in place.
      CryptDestroyHash(hash);
    }
    CryptReleaseContext(prov, 0);
  }
  return result;
}

// The repeated digits make 80 bytes, more than one 64-byte MD5 block. The last row gives
// std::string a length of 4, because without it the text would end at the zero and only three
// bytes would be hashed.
TEST_F(CryptTest, DigestsOfKnownTexts) {
  struct Case {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {Repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
      // A terminating zero byte is part of the data when it is passed.
      {std::string("abc\0", 4), "147a664a2ca9410911e61986d3f0d52a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5(c.data), c.digest) << c.data.size();
}

TEST_F(CryptTest, DataInPiecesAndTheHashSize) {
  HCRYPTPROV prov = 0;
  ASSERT_TRUE(CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  HCRYPTHASH hash = 0;
  ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
  // The 4 bytes here and the 10 below make the 14 bytes of "message digest", so the result must
  // equal the digest of that text in the table above.
  const BYTE a[] = {'m', 'e', 's', 's'};
  const BYTE b[] = {'a', 'g', 'e', ' ', 'd', 'i', 'g', 'e', 's', 't'};
  ASSERT_TRUE(CryptHashData(hash, a, sizeof(a), 0));
  // An empty piece may have a null pointer and must not change the digest; null with a size of 4
  // is refused in HashErrors.
  ASSERT_TRUE(CryptHashData(hash, nullptr, 0, 0));
  ASSERT_TRUE(CryptHashData(hash, b, sizeof(b), 0));

  DWORD hashSize = 0;
  DWORD length = sizeof(hashSize);
  ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&hashSize), &length, 0));
  EXPECT_EQ(hashSize, 16u);
  EXPECT_EQ(length, 4u);

  BYTE value[16];
  // One byte too few: the call fails and writes the needed 16 into length.
  length = 15;
  SetLastError(0);
  EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(length, 16u);
  // The short read did not end the hash: more data still counts.
  length = 16;
  ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0));
  EXPECT_EQ(Hex(value, 16), "f96b697d7cb7938d525a2f31aaf161d0");

  // Once read, the value stays and the hash takes no more data.
  EXPECT_FALSE(CryptHashData(hash, a, sizeof(a), 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
  BYTE again[16];
  // length is still 16 from the successful read, so the buffer is described correctly.
  ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, again, &length, 0));
  EXPECT_EQ(Hex(again, 16), Hex(value, 16));

  EXPECT_TRUE(CryptDestroyHash(hash));
  // A destroyed hash handle is refused with an error instead of being destroyed twice; the context
  // below behaves the same way.
  EXPECT_FALSE(CryptDestroyHash(hash));
  EXPECT_EQ(GetLastError(), NTE_BAD_HASH);
  EXPECT_TRUE(CryptReleaseContext(prov, 0));
  EXPECT_FALSE(CryptReleaseContext(prov, 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_UID);
}

// Each row differs in one argument from the acquire call that succeeds in the other tests, so its
// error belongs to that argument.
TEST_F(CryptTest, ContextsThatAreNotOffered) {
  struct Case {
    LPCWSTR container;
    LPCWSTR provider;
    DWORD type;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {nullptr, nullptr, 24, CRYPT_VERIFYCONTEXT, NTE_PROV_TYPE_NOT_DEF},
      {nullptr, u"Some Provider", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, NTE_KEYSET_NOT_DEF},
      {nullptr, nullptr, PROV_RSA_FULL, 0, NTE_BAD_KEYSET},
      {nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | 0x8, NTE_BAD_FLAGS},
      {u"container", nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, NTE_BAD_KEYSET_PARAM},
  };
  for (const Case& c : cases) {
    HCRYPTPROV prov = 0;
    SetLastError(0);
    EXPECT_FALSE(CryptAcquireContextW(&prov, c.container, c.provider, c.type, c.flags));
    EXPECT_EQ(GetLastError(), c.error);
    // A refused call leaves no handle behind in the out variable.
    EXPECT_EQ(prov, 0u);
  }
  EXPECT_FALSE(CryptAcquireContextW(nullptr, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(CryptTest, HashErrors) {
  HCRYPTPROV prov = 0;
  ASSERT_TRUE(CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  HCRYPTHASH hash = 0;
  EXPECT_FALSE(CryptCreateHash(prov, 0x8004, 0, 0, &hash));  // SHA-1 is not offered
  EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
  // A context value that was not handed out, made by an offset from the real one.
  EXPECT_FALSE(CryptCreateHash(prov + 1000, CALG_MD5, 0, 0, &hash));
  EXPECT_EQ(GetLastError(), NTE_BAD_UID);
  EXPECT_FALSE(CryptCreateHash(prov, CALG_MD5, 7, 0, &hash));
  EXPECT_EQ(GetLastError(), NTE_BAD_KEY);
  // None of the three refused creations wrote a handle.
  EXPECT_EQ(hash, 0u);

  ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
  BYTE buffer[16];
  DWORD length = 16;
  EXPECT_FALSE(CryptGetHashParam(hash, 1, buffer, &length, 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_TYPE);
  EXPECT_FALSE(CryptGetHashParam(hash + 1000, HP_HASHVAL, buffer, &length, 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_HASH);
  EXPECT_FALSE(CryptHashData(hash, nullptr, 4, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, buffer, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CryptDestroyHash(hash);
  CryptReleaseContext(prov, 0);
}

TEST_F(CryptTest, ScriptedFailuresHitOneCallEach) {
  using crypt_testing::Call;
  // FailNext arms one failure. Md5 calls CryptGetHashParam twice, so there the size query is the
  // call that fails. The second Md5 in each round shows that the failure has been used up.
  for (Call call : {Call::AcquireContext, Call::CreateHash, Call::HashData, Call::GetHashParam}) {
    crypt_testing::FailNext(call, NTE_FAIL);
    EXPECT_EQ(Md5("abc"), "<failed>") << static_cast<int>(call);
    EXPECT_EQ(GetLastError(), NTE_FAIL);
    EXPECT_EQ(Md5("abc"), "900150983cd24fb0d6963f7d28e17f72");  // one call only
  }
}

}  // namespace
