/*
 * Answers questions about a spooler printer handle by reading spooler, printer-data and per-user
 * registry values afresh on each call. Spooler records pass through one shared block reader, and
 * the name, port and server helpers copy texts out of that block before it is released. The higher
 * questions build on the lower ones: port type and model name start from GetPrinterPort, and
 * HasPrintServerName from GetPrintServerName. Results handed out as pointers belong to the caller,
 * while the blocks and keys used on the way are released by their scope objects.
 */
#include "core/common/printerhelper.h"

#include <string>
#include <string_view>

#include "core/common/bidicache.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/registry/winreg.h"
#include "platform/spooler/winspool.h"
#include "shared/memory/memory.h"
#include "shared/memory/scopedblock.h"
#include "shared/printeraccess.h"
#include "shared/sizedvalue.h"
#include "shared/spoolerinfoblock.h"
#include "shared/storedtext.h"
#include "shared/strings/textblock.h"
#include "shared/systemenvironment.h"
#include "shared/trace/trace.h"

namespace {

// The longest port name that is classified.
constexpr size_t kPortTypeNameUnits = 256;
// QVEWSIPAddress holds an address, a comma and a flag.
constexpr DWORD kEWSAddressBytes = 260;

// One PRINTER_INFO block of a printer, read for the life of the object.
// Texts are taken only when they lie, with their terminator, inside the
// block the spooler filled.
class PrinterInfo : public SpoolerInfoBlock {
 public:
  // The constructor drops the read's result. A failed read shows up later, as IsRead() being false
  // or Get() giving NULL, so users of the class must test one of them first.
  PrinterInfo(HANDLE printer, DWORD level) : SpoolerInfoBlock(SpoolerBlockHeap::kTracked) {
    PrinterHelper::ReadPrinterInfo(printer, level, *this);
  }

  // A new text block with at most `maxUnits` units of a text of the block;
  // NULL when the text is absent.
  WCHAR* Copy(const WCHAR* text, size_t maxUnits) const {
    const WCHAR* inside = Text(text);
    if (inside == nullptr) return nullptr;
    // Longer texts are cut rather than refused: with maxUnits 260, a text of 300 units gives 260
    // units in a block of 261.
    const size_t length = wstr::Length(inside, maxUnits);
    WCHAR* copy = AllocTextBlock(length + 1);
    if (copy != nullptr) wstr::Copy(copy, length + 1, inside, length);
    return copy;
  }
};

// A printer-data text of the plain printer data in a new text block, NULL
// when it is missing or no text.
WCHAR* ReadDataTextBlock(HANDLE printer, const WCHAR* valueName) {
  std::u16string text;
  if (ReadPrinterDataText(printer, nullptr, valueName, kStoredTextAnySize, text) != ERROR_SUCCESS) {
    return nullptr;
  }
  // Only the pointer is passed on, so the copy ends at the first zero unit even if the stored text
  // goes on behind it.
  return DuplicateTextBlock(text.c_str());
}

// The next run of characters other than ',' at or after *pos.
bool NextToken(std::u16string_view text, size_t* pos, std::u16string_view* token) {
  // Leading and repeated commas are skipped, so an empty field is never a token: "a,,1" gives "a"
  // and then "1". *pos is left on the comma behind the token, which the next call skips. The token
  // is a view into the caller's text and must not outlive it.
  const size_t start = text.find_first_not_of(u',', *pos);
  if (start == std::u16string_view::npos) return false;
  size_t end = text.find(u',', start);
  if (end == std::u16string_view::npos) end = text.size();
  *token = text.substr(start, end - start);
  *pos = end;
  return true;
}

// Windows XP (5.1) or later, from the process's OS version block.  Without
// the environment object (outside the module's lifetime) the system counts
// as a current one.
bool IsXPOrLater() {
  CSystemEnvironment* environment = CSystemEnvironment::Current();
  const OSVERSIONINFOW* v = environment != nullptr ? environment->GetOSVersionInfo() : nullptr;
  if (v == nullptr) return true;
  if (v->dwPlatformId > VER_PLATFORM_WIN32_NT) return true;
  // 5.0 is refused by the minor number, 5.1 passes, and 6.0 passes on the major number alone.
  return v->dwPlatformId == VER_PLATFORM_WIN32_NT &&
         (v->dwMajorVersion > 5 || (v->dwMajorVersion == 5 && v->dwMinorVersion >= 1));
}

// "major.minor" above 2.0.  The major number is every digit right before
// the first dot, so "10.0" is version 10 and ".5" has none.
bool IsVersionAbove20(const std::u16string& text) {
  // Text in front of the digits does not matter, because the scan walks back from the dot. "2.0"
  // fails on the minor number, "2.1" passes on it, and "3.0" passes on the major number.
  const size_t dot = text.find(u'.');
  if (dot == std::u16string::npos) return false;
  size_t start = dot;
  while (start > 0 && text[start - 1] >= u'0' && text[start - 1] <= u'9') --start;
  if (start == dot) return false;
  const int major = wstr::ToInt(text.c_str() + start);
  const int minor = wstr::ToInt(text.c_str() + dot + 1);
  return major > 2 || (major == 2 && minor > 0);
}

// Owner of an open per-user key.
class UserKey {
 public:
  // The open can fail, above all with `create` FALSE when the key does not exist, so get() has to
  // be tested for NULL before use.
  UserKey(HANDLE printer, BOOL create, const WCHAR* subkey)
      : key_(OpenPerUserPrinterKey(printer, create, nullptr, subkey)) {}
  ~UserKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // A copy would close the same key handle twice.
  UserKey(const UserKey&) = delete;
  UserKey& operator=(const UserKey&) = delete;

  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

}  // namespace

namespace PrinterHelper {

BOOL GetPrinterInfo(HANDLE printer, DWORD level, BYTE** ppBuffer) {
  if (ppBuffer == nullptr) return FALSE;
  PrinterInfo info(printer, level);
  // The result is taken before Release() gives the block away, because the block goes to the
  // caller after a failed read too.
  const BOOL read = info.IsRead() ? TRUE : FALSE;
  *ppBuffer = info.Release();
  return read;
}

DWORD GetPrinterDataBuffer(HANDLE printer, const WCHAR* valueName, BYTE** ppBuffer) {
  if (ppBuffer == nullptr) return ERROR_INVALID_PARAMETER;
  SizedValue value;
  const DWORD status = ReadSizedValue(PrinterDataValue(printer, nullptr, valueName), &value);
  // The block made for the value is handed out also when its read failed.
  *ppBuffer = static_cast<BYTE*>(value.block.release());
  return status;
}

BOOL ReadPrinterInfo(HANDLE printer, DWORD level, SpoolerInfoBlock& info) {
  // Read() calls this once to learn the size and again to fill the block, so the lambda must pass
  // its arguments through unchanged and keep no state.
  return info.Read([&](BYTE* block, DWORD size, DWORD* needed, DWORD*) {
    return GetPrinterW(printer, level, block, size, needed);
  });
}

BOOL ReadPrinterDriverInfo(HANDLE printer, DWORD level, SpoolerInfoBlock& info) {
  return info.Read([&](BYTE* block, DWORD size, DWORD* needed, DWORD*) {
    return GetPrinterDriverW(printer, nullptr, level, block, size, needed);
  });
}

BOOL GetPrinterDriverInfo(HANDLE printer, DWORD level, BYTE** ppBuffer) {
  if (ppBuffer == nullptr) return FALSE;
  *ppBuffer = nullptr;
  SpoolerInfoBlock info(SpoolerBlockHeap::kTracked);
  // Unlike in GetPrinterInfo, a block whose read failed stays with `info` and is freed there,
  // which keeps *ppBuffer NULL.
  if (!ReadPrinterDriverInfo(printer, level, info)) return FALSE;
  *ppBuffer = info.Release();
  return TRUE;
}

WCHAR* GetPrinterName(HANDLE printer) {
  PrinterInfo info(printer, 1);
  const auto* record = info.Get<PRINTER_INFO_1W>();
  return record != nullptr ? info.Copy(record->pName, MAX_PATH) : nullptr;
}

// Level 5 is asked first. Level 2 follows only for a connection or when level 5 gave no record,
// and its port then replaces the first one.
WCHAR* GetPrinterPort(HANDLE printer) {
  CTraceScope scope(__FILE__, __LINE__, "PrinterHelper::GetPrinterPort(%X)", printer);
  WCHAR* port = nullptr;
  bool connection = false;
  {
    PrinterInfo info(printer, 5);
    if (const auto* record = info.Get<PRINTER_INFO_5W>()) {
      port = info.Copy(record->pPortName, MAX_PATH);
      // The name must be tested here, while the level 5 block that holds it is still alive.
      connection = IsPrinterConnection(info.Text(record->pPrinterName)) != FALSE;
    } else {
      connection = true;  // level 2 is the only source left
    }
  }
  if (connection) {
    PrinterInfo info(printer, 2);
    if (const auto* record = info.Get<PRINTER_INFO_2W>()) {
      TraceLogF(" PRINTER_INFO_2 found a port of (%S)", info.Text(record->pPortName));
      // The level 5 port is freed only once level 2 has been read, so it remains the answer when
      // level 2 fails. After a successful read the level 2 text decides alone, and the result is
      // NULL if it has none.
      FreeAndNull(&port);
      port = info.Copy(record->pPortName, MAX_PATH);
    }
  }
  TraceLogF("Using port name (%S) for handle (%X)", port, printer);
  return port;
}

DWORD GetPrinterPortType(HANDLE printer) {
  WCHAR* port = GetPrinterPort(printer);
  const DWORD type = GetPortTypeFromName(port);
  FreeAndNull(&port);
  return type;
}

DWORD GetPortTypeFromName(const WCHAR* portName) {
  if (portName == nullptr) return kPortTypeNone;
  WCHAR upper[kPortTypeNameUnits + 1];
  // The name is copied because the upper-casing works in place and the caller's text is const. The
  // buffer has one unit more than the longest name, for the terminator.
  wstr::Copy(upper, kPortTypeNameUnits + 1, portName);
  wstr::UpperAscii(upper);
  static constexpr struct {
    const char16_t* text;
    DWORD type;
  } kPortTexts[] = {
      {u"LPT1:", kPortTypeLpt1},   {u"LPT2:", kPortTypeLpt2}, {u"LPT3:", kPortTypeLpt3},
      {u"USB", kPortTypeUsb},      {u"DOT4", kPortTypeDot4},  {u"FILE:", kPortTypeFile},
      {u":\\", kPortTypeFilePath},
  };
  // The texts are searched anywhere in the name and the table order decides between several hits.
  // "usb001" becomes "USB001" and matches "USB", while "C:\OUT.PRN" matches none of the earlier
  // entries and ends at ":\".
  for (const auto& entry : kPortTexts) {
    if (wstr::Find(upper, entry.text) != nullptr) return entry.type;
  }
  return kPortTypeNone;
}

BOOL IsLocalPrinter(HANDLE printer) {
  PrinterInfo info(printer, 4);
  const auto* record = info.Get<PRINTER_INFO_4W>();
  // A failed read, an absent name and an empty name all count as local.
  const WCHAR* server = record != nullptr ? info.Text(record->pServerName) : nullptr;
  return server == nullptr || server[0] == 0 ? TRUE : FALSE;
}

WCHAR* GetPrintServerName(HANDLE printer) {
  PrinterInfo info(printer, 4);
  const auto* record = info.Get<PRINTER_INFO_4W>();
  const WCHAR* server = record != nullptr ? info.Text(record->pServerName) : nullptr;
  if (server == nullptr || server[0] == 0) return nullptr;
  // No limit is needed, since Text() has already shown that the name ends inside the block.
  WCHAR* copy = info.Copy(server, SIZE_MAX);
  TraceLogF("PrinterHelper::GetPrintServerName() - Found server name of (%S) for handle (0x%X)",
            copy, printer);
  return copy;
}

BOOL HasPrintServerName(HANDLE printer) {
  // The name is copied only to be tested, so the copy has to be freed here.
  WCHAR* server = GetPrintServerName(printer);
  const BOOL has = server != nullptr ? TRUE : FALSE;
  FreeAndNull(&server);
  return has;
}

BOOL IsPrinterConnection(const WCHAR* printerName) {
  const BOOL connection = printerName != nullptr && printerName[0] == u'\\' ? TRUE : FALSE;
  TraceLogF("PrinterHelper::IsPrinterConnection() - For printer (~%S) returning (%D)", printerName,
            connection);
  return connection;
}

WCHAR* GetModelNameFromPrinterPort(HANDLE printer, BOOL askBidiCache) {
  WCHAR* port = GetPrinterPort(printer);
  if (port == nullptr) return nullptr;
  // A value named "" would be the key's default value, not a port's.
  WCHAR* model = port[0] != 0 ? ReadDataTextBlock(printer, port) : nullptr;
  // The bidi cache is built only when the printer data gave nothing. On success its text becomes
  // the result, which the caller frees; on failure whatever it stored is freed here.
  if (model == nullptr && askBidiCache) {
    BidiCache cache(printer);
    WCHAR* cached = nullptr;
    if (cache.GetModelName(&cached)) {
      model = cached;
    } else {
      FreeAndNull(&cached);
    }
  }
  TraceLogF(
      "PrinterHelper::GetModelNameFromPrinterPort() - Port name is (%S) and using model name (%S) "
      "for handle (%X)",
      port, model, printer);
  FreeAndNull(&port);
  return model;
}

BOOL ReadUserDword(HANDLE printer, DWORD* pValue, const WCHAR* valueName, const WCHAR* subkey) {
  if (pValue == nullptr) return FALSE;
  UserKey key(printer, FALSE, subkey);
  if (key.get() == nullptr) return FALSE;
  return ReadDwordValue(RegistryValue(key.get(), valueName), pValue) == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL ReadUserValue(HANDLE printer, BYTE** ppBuffer, const WCHAR* valueName, const WCHAR* subkey) {
  if (ppBuffer == nullptr) return FALSE;
  *ppBuffer = nullptr;
  UserKey key(printer, FALSE, subkey);
  if (key.get() == nullptr) return FALSE;
  SizedValue value;
  // Two cases need care after this read: an empty value returns FALSE and leaves its block to
  // `value`, while a failed read still hands its block out.
  const DWORD status = ReadSizedValue(RegistryValue(key.get(), valueName), &value);
  // A value of no bytes has nothing to hand out.
  if (status == ERROR_SUCCESS && value.bytes == 0) return FALSE;
  *ppBuffer = static_cast<BYTE*>(value.block.release());
  return status == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL WriteUserBinary(HANDLE printer, const BYTE* data, DWORD size, const WCHAR* valueName,
                     const WCHAR* subkey) {
  // TRUE lets the write create the key, where the two reads pass FALSE.
  UserKey key(printer, TRUE, subkey);
  if (key.get() == nullptr) return FALSE;
  return RegSetValueExW(key.get(), valueName, 0, REG_BINARY, data, size) == ERROR_SUCCESS ? TRUE
                                                                                          : FALSE;
}

BOOL CheckEWSIPAddress(HANDLE printer) {
  std::u16string value;
  if (ReadPrinterDataText(printer, nullptr, u"QVEWSIPAddress", kEWSAddressBytes, value) !=
      ERROR_SUCCESS) {
    return FALSE;
  }
  size_t pos = 0;
  std::u16string_view address, flag;
  // Both parts must be present, so a text with an address but no flag is refused.
  if (!NextToken(value, &pos, &address)) return FALSE;
  if (!NextToken(value, &pos, &flag)) return FALSE;
  // The flag is compared as a whole text: "0" matches, but "00" or " 0" does not.
  if (flag == u"0") return TRUE;
  // The spooler is asked about the print server only on a system older than 5.1, because the
  // version test comes first.
  if (flag == u"1") return IsXPOrLater() || !IsLocalPrinter(printer) ? TRUE : FALSE;
  return FALSE;
}

BOOL SupportsPCL6Version21(const HANDLE* pPrinter) {
  if (pPrinter == nullptr || *pPrinter == nullptr) return FALSE;
  // The version text is read only for a managed printer; there, a missing or unreadable one means
  // no.
  if (!IsCalvoriaPrinter(*pPrinter)) return TRUE;
  std::u16string version;
  if (ReadPrinterDataText(*pPrinter, nullptr, u"PDL-PCL6", kStoredTextAnySize, version) !=
      ERROR_SUCCESS) {
    return FALSE;
  }
  return IsVersionAbove20(version) ? TRUE : FALSE;
}

}  // namespace PrinterHelper
