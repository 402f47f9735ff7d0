/*
 * Thin entry points that pick the value source and leave reading and type checking to
 * ReadTextValue.
 */
#include "shared/storedtext.h"

namespace {

// Unmapped, a limit of 0 would mean a bounded read of no bytes.
DWORD Capacity(DWORD maxBytes) { return maxBytes == kStoredTextAnySize ? kAnyValueSize : maxBytes; }

}  // namespace

DWORD ReadPrinterDataText(HANDLE printer, const WCHAR* key, const WCHAR* value, DWORD maxBytes,
                          std::u16string& text) {
  return ReadTextValue(PrinterDataValue(printer, key, value), Capacity(maxBytes), text);
}

LSTATUS ReadRegistryText(HKEY key, const WCHAR* value, DWORD maxBytes, std::u16string& text) {
  return static_cast<LSTATUS>(ReadTextValue(RegistryValue(key, value), Capacity(maxBytes), text));
}
