/*
 * Finds the registry key that holds the current user's settings for a printer, and answers small
 * questions about a printer, its port, the process and an address text. OpenPerUserPrinterKey ties
 * the pieces together: ReadPerUserGuid supplies the key name, IsSpoolerHostProcess decides whether
 * a key may be created, and IsClientRedirectedPort decides whether it lasts. The remaining readers
 * stand alone and turn a failed read into a status or a default answer. No state is kept between
 * calls.
 */
#include "shared/printeraccess.h"

#include <string_view>

#include "platform/base/winerror.h"
#include "platform/loader/libloader.h"
#include "platform/spooler/winspool.h"
#include "platform/winsock/winsock2.h"
#include "shared/memory/scopedblock.h"
#include "shared/printerport.h"
#include "shared/storedtext.h"
#include "shared/widetext.h"

namespace {

constexpr WCHAR kVendorKey[] = u"Software\\Quorvel-Tandris";
constexpr WCHAR kPresetRootKey[] = u"QVPresetRoot";
constexpr WCHAR kUserGuidValue[] = u"QVRestrictedUserGuid";
constexpr DWORD kUserGuidMaxBytes = 520;
// Key paths are kept below this many characters, terminator included.
constexpr size_t kKeyPathUnits = 520;
constexpr REGSAM kPerUserAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

// The process image path is read into 520 characters.
constexpr DWORD kImagePathUnits = 520;
constexpr size_t kImagePathBufferBytes = 1040;

bool IsHexDigit(WCHAR c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Hex digits and dashes, optionally in a pair of braces; never empty.  The
// text becomes a key name, so nothing that could name another key passes.
bool IsGuidShaped(std::u16string_view text) {
  // front() and back() need a character, hence the tests for empty; an empty text passes the brace
  // comparison and is refused further down.
  const bool opens = !text.empty() && text.front() == u'{';
  const bool closes = !text.empty() && text.back() == u'}';
  if (opens != closes) return false;
  // "{1A-2B}" has 7 characters, so 5 are kept from position 1: "1A-2B". "{}" leaves nothing and
  // fails the next test.
  if (opens) text = text.substr(1, text.size() >= 2 ? text.size() - 2 : 0);
  if (text.empty()) return false;
  for (WCHAR c : text)
    if (!IsHexDigit(c) && c != u'-') return false;
  return true;
}

}  // namespace

BOOL ReadPerUserGuid(HANDLE printer, std::u16string& guid) {
  if (printer == nullptr) return FALSE;
  std::u16string text;
  if (ReadPrinterDataText(printer, kPresetRootKey, kUserGuidValue, kUserGuidMaxBytes, text) !=
          ERROR_SUCCESS ||
      !IsGuidShaped(text)) {
    return FALSE;
  }
  guid = text;
  return TRUE;
}

HKEY OpenPerUserPrinterKey(HANDLE printer, BOOL create, DWORD* disposition, const WCHAR* subkey) {
  if (disposition != nullptr) *disposition = 0;
  std::u16string guid;
  if (!ReadPerUserGuid(printer, guid)) return nullptr;
  std::u16string path = std::u16string(kVendorKey) + u"\\" + guid;
  if (subkey != nullptr && subkey[0] != 0) path += u"\\" + std::u16string(subkey);
  // A cut path would name another key.
  if (path.size() >= kKeyPathUnits) return nullptr;

  HKEY key = nullptr;
  // The process is looked up only when creation is asked for. In the spooler host a create request
  // becomes a plain open.
  if (!create || IsSpoolerHostProcess()) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, kPerUserAccess, &key) != ERROR_SUCCESS) {
      return nullptr;
    }
    if (disposition != nullptr) *disposition = REG_OPENED_EXISTING_KEY;
    return key;
  }

  DWORD options = REG_OPTION_NON_VOLATILE;
  if (IsClientRedirectedPort(printer)) {
    // The vendor key outlives the session; only the printer's key is
    // volatile.
    HKEY vendor = nullptr;
    // RegCreateKeyExW makes missing parent keys with the same options, so without this step a
    // volatile printer key could bring a volatile vendor key, and no lasting key can be made below
    // one. A failure here is left for the main create call to meet.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kVendorKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        kPerUserAccess, nullptr, &vendor, nullptr) == ERROR_SUCCESS) {
      RegCloseKey(vendor);
    }
    options = REG_OPTION_VOLATILE;
  }
  DWORD created = 0;
  // The options count only for a new key; an existing one is opened and keeps the kind it was
  // created with.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, options, kPerUserAccess, nullptr,
                      &key, &created) != ERROR_SUCCESS) {
    return nullptr;
  }
  if (disposition != nullptr) *disposition = created;
  return key;
}

BOOL IsSpoolerHostProcess() {
  TrackedBlock buffer = ZeroedTrackedBlock(kImagePathBufferBytes);
  if (!buffer) return FALSE;
  WCHAR* path = buffer.get<WCHAR>();
  const DWORD length = GetModuleFileNameW(nullptr, path, kImagePathUnits);
  if (length == 0) return FALSE;
  const std::u16string lower =
      widetext::LowerAscii(std::u16string_view(path, wstr::Length(path, kImagePathUnits)));
  return widetext::Contains(lower, u"printisolationhost.exe") ||
         widetext::Contains(lower, u"spoolsv.exe");
}

DWORD GetPrinterDataDword(HANDLE printer, const WCHAR* valueName, DWORD* value) {
  return ReadDwordValue(PrinterDataValue(printer, nullptr, valueName), value);
}

DWORD GetPDLTypeValue(HANDLE printer, DWORD* value) {
  return GetPrinterDataDword(printer, u"QVPDLType", value);
}

BOOL IsCalvoriaPrinter(HANDLE printer) {
  DWORD value = 0;
  return GetPrinterDataDword(printer, u"CalvoriaPrinter", &value) == ERROR_SUCCESS && value != 0;
}

BOOL GetPrinterDataExString(HANDLE printer, const WCHAR* key, const WCHAR* value,
                            std::u16string& text) {
  // A null key would select the plain printer data, so it is refused here instead of reading from
  // another place.
  if (printer == nullptr || key == nullptr || key[0] == 0 || value == nullptr || value[0] == 0) {
    return FALSE;
  }
  return ReadPrinterDataText(printer, key, value, kStoredTextAnySize, text) == ERROR_SUCCESS;
}

BOOL IsMakerModelName(const WCHAR* name) {
  if (name == nullptr) return FALSE;
  const std::u16string_view text(name);
  // The blank is part of the first two: "QV 500" matches, "QV500" does not.
  for (const char16_t* part :
       {u"qv ", u"QV ", u"Quorvel-Tandris", u"QUORVEL-TANDRIS", u"Tessalin"}) {
    if (widetext::Contains(text, part)) return TRUE;
  }
  return FALSE;
}

BOOL IsAutoConfigEnabled(const HANDLE* printer) {
  // Without a printer the answer is the same as for a setting that does not read: on.
  if (printer == nullptr || *printer == nullptr) return TRUE;
  std::u16string setting;
  return !(
      GetPrinterDataExString(*printer, u"DMCDriverData\\Physical", u"PRINT_AUTO_CONFIG", setting) &&
      setting == u"Disabled");
}

BOOL IsClientRedirectedPort(HANDLE printer) {
  if (printer == nullptr) return FALSE;
  // No name is passed, so the port name comes from the printer. FALSE in the next call leaves a
  // client port unresolved; resolving could replace its kind with that of the port behind it, and
  // the test would miss it.
  PrinterPort port(printer, nullptr);
  if (!port.guessPortAddress(FALSE)) return FALSE;
  const int kind = port.getPortKind();
  return kind == PrinterPort::kCitrixClientPort || kind == PrinterPort::kTerminalServerPort;
}

int GetIPAddressFamily(const WCHAR* text) {
  if (text == nullptr) return 0;
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  int family = 0;
  // Another version gives 0 but still needs the WSACleanup below, because the startup itself
  // succeeded.
  if (data.wVersion == MAKEWORD(2, 2)) {
    for (int candidate : {AF_INET, AF_INET6}) {
      SOCKADDR_STORAGE address{};
      INT length = sizeof address;
      if (WSAStringToAddressW(const_cast<LPWSTR>(text), candidate, nullptr,
                              reinterpret_cast<LPSOCKADDR>(&address), &length) == 0) {
        family = address.ss_family;
        break;
      }
    }
  }
  WSACleanup();
  return family;
}
