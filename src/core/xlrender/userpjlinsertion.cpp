/*
 * Copies the bytes of a user's chosen file into the spool of the current job. The printer's name
 * leads to a per-user GUID, the GUID to a registry key, and the insertion name below that key to
 * the file's location. Open has to succeed before OpenInsertionFile, which needs the key path it
 * builds. A failed step means that the job goes on without the insertion.
 */
#include "core/xlrender/userpjlinsertion.h"

#include <string>

#include "core/common/cqvcommon.h"
#include "core/common/printerhelper.h"
#include "core/devmode/privatedevmode.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/handleapi.h"
#include "platform/spooler/winspool.h"
#include "shared/memory/memory.h"
#include "shared/printeraccess.h"
#include "shared/storedtext.h"

namespace {

constexpr WCHAR kKeyRoot[] = u"Software\\Quorvel-Tandris\\";
constexpr WCHAR kInsertionSubkey[] = u"BCM";
constexpr WCHAR kLocationValue[] = u"PJLLocation";
constexpr DWORD kLocationBytes = 256;
constexpr size_t kGuidPathUnits = 260;
// The file goes to the spool in pieces of this size.
constexpr DWORD kCopyChunkBytes = 4096;

}  // namespace

UserPJLInsertionStore::UserPJLInsertionStore() : m_keyPath{}, m_key(nullptr) {}

UserPJLInsertionStore::~UserPJLInsertionStore() {
  if (m_key != nullptr) RegCloseKey(m_key);
}

BOOL UserPJLInsertionStore::Open(const WCHAR* printerName, const PrivateDevmode* /*settings*/) {
  if (printerName == nullptr) return FALSE;
  HANDLE printer = nullptr;
  std::u16string guid;
  if (OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) {
    if (!ReadPerUserGuid(printer, guid)) guid.clear();
    ClosePrinter(printer);
  }
  const std::u16string root(kKeyRoot);
  // The 2 stands for the backslash after the GUID and a terminator. The root has 25 units, so a
  // GUID of 38 units gives 65 here, and a full path of 67 with the subkey.
  if (guid.empty() || root.size() + guid.size() + 2 > kGuidPathUnits) return FALSE;
  const std::u16string path = root + guid + u"\\" + kInsertionSubkey;
  if (path.size() >= kInsertionKeyPathUnits) return FALSE;
  wstr::Copy(m_keyPath, kInsertionKeyPathUnits, path.c_str());
  return TRUE;
}

BOOL UserPJLInsertionStore::OpenInsertionFile(const WCHAR* insertionName, HANDLE* file,
                                              DWORD* size) {
  if (insertionName == nullptr || insertionName[0] == 0 || file == nullptr || size == nullptr ||
      m_keyPath[0] == 0)
    return FALSE;
  // The key opened first is kept until the store ends, so one store serves one insertion name.
  if (m_key == nullptr) {
    const std::u16string keyName = std::u16string(m_keyPath) + u"\\" + insertionName;
    if (keyName.size() >= kInsertionKeyPathUnits) return FALSE;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, KEY_READ, &m_key) != ERROR_SUCCESS) {
      m_key = nullptr;
      return FALSE;
    }
  }
  std::u16string location;
  if (ReadRegistryText(m_key, kLocationValue, kLocationBytes, location) != ERROR_SUCCESS ||
      location.empty())
    return FALSE;
  // Sharing for reading only makes the open fail while another process is writing the file, and
  // keeps writers out until it is closed, so the size read below stays true.
  HANDLE opened = CreateFileW(location.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return FALSE;
  DWORD high = 0;
  const DWORD low = GetFileType(opened) == FILE_TYPE_DISK ? GetFileSize(opened, &high) : 0;
  // INVALID_FILE_SIZE is also the low half of a genuine size of 4 GiB less one byte; such a file
  // is refused as well.
  if (low == INVALID_FILE_SIZE || high != 0 || GetFileType(opened) != FILE_TYPE_DISK) {
    CloseHandle(opened);
    return FALSE;
  }
  *file = opened;
  *size = low;
  return TRUE;
}

void CQVCommon::WriteUserPJLInsertion(PDEVOBJ pdevobj, const PrivateDevmode* settings,
                                      BOOL bWrapped) {
  if (pdevobj == nullptr || settings == nullptr) return;
  WCHAR* printerName = PrinterHelper::GetPrinterName(pdevobj->hPrinter);
  if (printerName == nullptr) return;
  UserPJLInsertionStore store;
  // The name may fill its DEVMODE field without a terminator, so its length is bounded by the
  // field's units.
  const std::u16string insertion(settings->Text(kPdmPJLInsertionName),
                                 wstr::Length(settings->Text(kPdmPJLInsertionName),
                                              kPdmPJLInsertionName.units));
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD size = 0;
  if (store.Open(printerName, settings) && store.OpenInsertionFile(insertion.c_str(), &file, &size)) {
    if (size > 0 && size <= kMaxInsertionBytes) {
      BYTE chunk[kCopyChunkBytes];
      DWORD left = size;
      // A file of 10,000 bytes goes out as 4,096, 4,096 and 1,808. A short read only lowers `left`
      // by what came.
      while (left > 0) {
        DWORD got = 0;
        const DWORD want = left < kCopyChunkBytes ? left : kCopyChunkBytes;
        // A successful read of no bytes means the end of the file; without this test the loop
        // would not end if the data ran out early.
        if (!ReadFile(file, chunk, want, &got, nullptr) || got == 0) break;
        WriteToSpool(pdevobj, chunk, got, bWrapped);
        left -= got;
      }
    }
    CloseHandle(file);
  }
  FreeAndNull(&printerName);
}
