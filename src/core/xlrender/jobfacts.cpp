/*
 * Gathers facts for a job header from the RPC runtime, a file's version resource, the registry and
 * plain arithmetic. The public functions keep no state between calls and can run in any order;
 * only the time and CRC texts build on smaller helpers here. Where a function hands out a block,
 * the caller owns it, and the pointer is NULL after a failure.
 */
#include "core/xlrender/jobfacts.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/codepageconversion.h"
#include "core/common/printerhelper.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/registry/winreg.h"
#include "platform/rpc/rpcuuid.h"
#include "platform/spooler/winspool.h"
#include "platform/version/verinfo.h"
#include "shared/memory/memory.h"
#include "shared/printeraccess.h"

namespace {

constexpr WCHAR kUninstallRoot[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr size_t kUninstallPathUnits = 260;
constexpr DWORD kMaxValueBytes = 0x7FFDEF00;

// Pads by choice of format: 7 appends "07", 12 appends "12".
void AppendTwoDigits(std::string& text, int value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, value < 10 ? "0%d" : "%d", value);
  text += digits;
}

}  // namespace

BOOL GetNewUuidText(char** text) {
  if (text == nullptr) return FALSE;
  *text = nullptr;
  UUID uuid{};
  // Any status but RPC_S_OK counts as failure, so a UUID reported as unique only on this computer
  // is refused too.
  if (UuidCreate(&uuid) != RPC_S_OK) return FALSE;
  RPC_WSTR wide = nullptr;
  if (UuidToStringW(&uuid, &wide) != RPC_S_OK || wide == nullptr) return FALSE;
  const BOOL made = ToNarrowString(wide, text, 0);
  if (!made) FreeAndNull(text);
  // The RPC runtime allocated this string, so it goes back through RpcStringFreeW whether or not
  // the conversion worked.
  RpcStringFreeW(&wide);
  return made;
}

BOOL GetFileVersionText(const WCHAR* path, char* text, DWORD* found) {
  if (text == nullptr) return FALSE;
  text[0] = 0;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) return FALSE;
  // Set before the block is read: a caller can get FALSE and an empty text with `found` at 1,
  // meaning version information exists but could not be used.
  if (found != nullptr) *found = 1;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path, handle, size, block.data())) return FALSE;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\", &value, &length) || value == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO))
    return FALSE;
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, value, sizeof info);
  // Each DWORD holds two 16-bit parts, high part first: 0x00060001 and 0x1DB10000 give
  // "6.1.7601.0".
  std::snprintf(text, kFileVersionTextBytes, "%u.%u.%u.%u", info.dwFileVersionMS >> 16,
                info.dwFileVersionMS & 0xFFFF, info.dwFileVersionLS >> 16,
                info.dwFileVersionLS & 0xFFFF);
  return TRUE;
}

// 5 March 2024, 09:07:02 appends "20240305090702"; a NULL time appends nothing.
void FormatSystemTimeDigits(std::string& text, const SYSTEMTIME* time) {
  if (time == nullptr) return;
  text += std::to_string(time->wYear);
  AppendTwoDigits(text, time->wMonth);
  AppendTwoDigits(text, time->wDay);
  AppendTwoDigits(text, time->wHour);
  AppendTwoDigits(text, time->wMinute);
  AppendTwoDigits(text, time->wSecond);
}

// Each round compares the lowest bits of CRC and byte, shifts both right and applies the
// polynomial if they differed. From CRC 0, byte 0x01 with 0xA001 gives 0xA001 after the first
// round and 0xC0C1 after the eighth.
WORD Crc16AddByte(WORD crc, BYTE byte, WORD polynomial) {
  for (int bit = 0; bit < 8; ++bit) {
    const bool low = ((crc ^ byte) & 1) != 0;
    crc = static_cast<WORD>(crc >> 1);
    if (low) crc = static_cast<WORD>(crc ^ polynomial);
    byte = static_cast<BYTE>(byte >> 1);
  }
  return crc;
}

WORD ComputeTextCrc16(const char* text, size_t length) {
  if (text == nullptr || length == 0) return 0xFFFF;
  WORD crc = 0;
  for (size_t i = 0; i < length; ++i)
    crc = Crc16AddByte(crc, static_cast<BYTE>(text[i]), kCrc16Polynomial);
  // Callers never see 0: a text of NUL bytes alone keeps the CRC at 0 and answers 0xFFFF, like an
  // empty one.
  return crc == 0 ? 0xFFFF : crc;
}

DWORD GetDriverInstallType(HANDLE printer) {
  BYTE* info = nullptr;
  if (!PrinterHelper::GetPrinterDriverInfo(printer, 3, &info) || info == nullptr) {
    FreeAndNull(&info);
    return 0;
  }
  const auto* driver = reinterpret_cast<const DRIVER_INFO_3W*>(info);
  WCHAR path[kUninstallPathUnits];
  wstr::Copy(path, kUninstallPathUnits, kUninstallRoot);
  wstr::Append(path, kUninstallPathUnits, driver->pName);
  // `driver` points into this block, so the name has to be in `path` before the block is freed.
  FreeAndNull(&info);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
  RegCloseKey(key);
  return 2;
}

BOOL ReadPerUserDataValue(HANDLE printer, const WCHAR* subkey, const WCHAR* valueName, BYTE** data,
                          DWORD* size) {
  if (data == nullptr || size == nullptr) return FALSE;
  *data = nullptr;
  *size = 0;
  DWORD disposition = 0;
  HKEY key = OpenPerUserPrinterKey(printer, TRUE, &disposition, subkey);
  if (key == nullptr) return FALSE;
  DWORD type = 0;
  DWORD bytes = 0;
  if (disposition == REG_CREATED_NEW_KEY ||
      RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) {
    const BYTE one = 0x01;
    RegSetValueExW(key, valueName, 0, REG_BINARY, &one, sizeof one);
  }
  BOOL read = FALSE;
  bytes = 0;
  // The size is asked again because the value may just have been written. An existing value
  // without data is not seeded above and ends here as FALSE.
  if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      bytes > 0 && bytes <= kMaxValueBytes) {
    auto* block = static_cast<BYTE*>(TrackedMalloc(bytes));
    if (block != nullptr) {
      ZeroFillBlock(block, bytes);
      DWORD got = bytes;
      if (RegQueryValueExW(key, valueName, nullptr, &type, block, &got) == ERROR_SUCCESS &&
          got <= bytes) {
        *data = block;
        *size = got;
        read = TRUE;
      } else {
        FreeAndNull(&block);
      }
    }
  }
  RegCloseKey(key);
  return read;
}
