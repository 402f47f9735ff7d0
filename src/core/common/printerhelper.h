// Stateless helpers over a spooler printer handle: sized reads of printer
// information, printer data and driver information; the printer's name,
// port, port type, print server and connection state; the model name that
// the printer data records for the port; the per-user values of the
// printer; and two device tests (the web-server address flag and the PCL XL
// version).
//
// Every block or text answered comes from TrackedMalloc, zero-filled, and
// the caller frees it with FreeAndNull, also when a function that stored
// it in an out parameter answered a failure.  Nothing is cached; the
// handle stays the caller's.
#pragma once

#include "platform/base/windef.h"
#include "shared/spoolerinfoblock.h"

// Port types answered by GetPortTypeFromName.
constexpr DWORD kPortTypeNone = 0;
constexpr DWORD kPortTypeLpt1 = 1;
constexpr DWORD kPortTypeLpt2 = 2;
constexpr DWORD kPortTypeLpt3 = 3;
constexpr DWORD kPortTypeUsb = 4;
constexpr DWORD kPortTypeDot4 = 5;
constexpr DWORD kPortTypeFile = 6;
constexpr DWORD kPortTypeFilePath = 8;

namespace PrinterHelper {

// PRINTER_INFO_<level>: a size query, then a zero-filled block of the size
// asked, stored in *ppBuffer (also when the read fails), and the read.
// FALSE when the size query answers 0 bytes or the read fails.
BOOL GetPrinterInfo(HANDLE printer, DWORD level, BYTE** ppBuffer);

// A printer-data value (key "PrinterDriverData").  The size query must
// answer ERROR_MORE_DATA; any other status is answered as it is, with
// nothing allocated.  Then a zero-filled block of the size plus a UTF-16
// terminator is stored in *ppBuffer (also when the read fails) and the
// status of the read answered.  An empty value answers ERROR_SUCCESS with
// a block holding only the terminator.
DWORD GetPrinterDataBuffer(HANDLE printer, const WCHAR* valueName, BYTE** ppBuffer);

// DRIVER_INFO_<level> of this machine's environment.  On failure *ppBuffer
// is NULL.
BOOL GetPrinterDriverInfo(HANDLE printer, DWORD level, BYTE** ppBuffer);

// The same two reads into a tracked block whose texts are checked as they
// are read (shared/spoolerinfoblock.h); TRUE when the block was read.
BOOL ReadPrinterInfo(HANDLE printer, DWORD level, SpoolerInfoBlock& info);
BOOL ReadPrinterDriverInfo(HANDLE printer, DWORD level, SpoolerInfoBlock& info);

// The printer's name (PRINTER_INFO_1, at most MAX_PATH characters kept),
// or NULL.
WCHAR* GetPrinterName(HANDLE printer);

// The printer's port: PRINTER_INFO_5's, or PRINTER_INFO_2's for a printer
// connection or when level 5 cannot be read (at most MAX_PATH characters
// kept); NULL when neither names one.
WCHAR* GetPrinterPort(HANDLE printer);

// GetPortTypeFromName of the printer's port; kPortTypeNone without one.
DWORD GetPrinterPortType(HANDLE printer);

// The first of "LPT1:", "LPT2:", "LPT3:", "USB", "DOT4", "FILE:" and ":\"
// (a file path) that the upper-cased name (its first 256 characters)
// contains; kPortTypeNone for none and for NULL.
DWORD GetPortTypeFromName(const WCHAR* portName);

// TRUE unless PRINTER_INFO_4 can be read and names a print server.
BOOL IsLocalPrinter(HANDLE printer);

// The print server's name from PRINTER_INFO_4, or NULL for a local printer.
WCHAR* GetPrintServerName(HANDLE printer);
BOOL HasPrintServerName(HANDLE printer);

// TRUE when the printer name begins with "\".
BOOL IsPrinterConnection(const WCHAR* printerName);

// The model name that the printer data records under the port's name; when
// there is none and `askBidiCache` is set, the model name of the bidi
// cache.  NULL when neither has a text.
WCHAR* GetModelNameFromPrinterPort(HANDLE printer, BOOL askBidiCache);

// Values of the printer's per-user key (optionally its `subkey`).  The
// reads never create the key; the write may (the per-user key decides).
// ReadUserDword zero-extends a value shorter than 4 bytes and fails for a
// longer one.  ReadUserValue stores a zero-filled block of the value's size
// plus a UTF-16 terminator in *ppBuffer, also when the second read fails.
BOOL ReadUserDword(HANDLE printer, DWORD* pValue, const WCHAR* valueName, const WCHAR* subkey);
BOOL ReadUserValue(HANDLE printer, BYTE** ppBuffer, const WCHAR* valueName, const WCHAR* subkey);
BOOL WriteUserBinary(HANDLE printer, const BYTE* data, DWORD size, const WCHAR* valueName,
                     const WCHAR* subkey);

// Whether the device's web-server address in QVEWSIPAddress
// ("address,flag") may be used: flag "0" yes; flag "1" yes, except for a
// local printer on a system older than 5.1; anything else no.
BOOL CheckEWSIPAddress(HANDLE printer);

// Whether the printer takes PCL XL 2.1: any printer that is not a managed
// one; a managed one when "PDL-PCL6" holds a version above 2.0.  FALSE
// without a handle.
BOOL SupportsPCL6Version21(const HANDLE* pPrinter);

}  // namespace PrinterHelper
