// The spooler's calls and records as the plug-in uses them.
//
// Calls that answer an information block follow one protocol: asked with a
// NULL buffer or one smaller than the block, they answer FALSE with
// ERROR_INSUFFICIENT_BUFFER and the exact size in *pcbNeeded; given room,
// they write the records at the start of the buffer and every text, list
// and DEVMODE they point to behind them, inside the size answered.  A text
// that the printer does not have is a NULL pointer.  The BOOL calls set the
// thread's last error when they fail; the printer-data calls answer a Win32
// status instead.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"
#include "platform/gdi/wingdi.h"

using PSECURITY_DESCRIPTOR = PVOID;
using LPHANDLE = HANDLE*;

// Access rights of a printer handle.
constexpr ACCESS_MASK PRINTER_ACCESS_ADMINISTER = 0x00000004;
constexpr ACCESS_MASK PRINTER_ACCESS_USE = 0x00000008;
constexpr ACCESS_MASK PRINTER_ALL_ACCESS =
    STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE;

// EnumPrintersW flags; PRINTER_INFO_1 Flags.
constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
constexpr DWORD PRINTER_ENUM_NAME = 0x00000008;
constexpr DWORD PRINTER_ENUM_ICON8 = 0x00800000;

// Printer attributes.
constexpr DWORD PRINTER_ATTRIBUTE_DIRECT = 0x00000002;
constexpr DWORD PRINTER_ATTRIBUTE_RAW_ONLY = 0x00001000;

// PORT_INFO_2 port types.
constexpr DWORD PORT_TYPE_WRITE = 0x1;
constexpr DWORD PORT_TYPE_READ = 0x2;
constexpr DWORD PORT_TYPE_REDIRECTED = 0x4;
constexpr DWORD PORT_TYPE_NET_ATTACHED = 0x8;

// FORM_INFO_1 Flags.
constexpr DWORD FORM_USER = 0x0;
constexpr DWORD FORM_BUILTIN = 0x1;
constexpr DWORD FORM_PRINTER = 0x2;

// DeviceCapabilitiesW questions.
constexpr WORD DC_PAPERS = 2;           // WORD paper codes
constexpr WORD DC_PAPERSIZE = 3;        // POINTL sizes in tenths of a millimetre
constexpr WORD DC_BINS = 6;             // WORD bin codes
constexpr WORD DC_BINNAMES = 12;        // 24-character name slots
constexpr WORD DC_PAPERNAMES = 16;      // 64-character name slots
constexpr WORD DC_MEDIATYPENAMES = 34;  // 64-character name slots
constexpr WORD DC_MEDIATYPES = 35;      // DWORD media-type codes
constexpr size_t CCHBINNAME = 24;
constexpr size_t CCHPAPERNAME = 64;

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  ACCESS_MASK DesiredAccess;
};
using LPPRINTER_DEFAULTSW = PRINTER_DEFAULTSW*;
using PRINTER_DEFAULTS = PRINTER_DEFAULTSW;
static_assert(sizeof(PRINTER_DEFAULTSW) == 24);
static_assert(offsetof(PRINTER_DEFAULTSW, DesiredAccess) == 16);

struct PRINTER_INFO_1W {
  DWORD Flags;
  LPWSTR pDescription;  // "name,driver,location"
  LPWSTR pName;
  LPWSTR pComment;
};
using PRINTER_INFO_1 = PRINTER_INFO_1W;
static_assert(sizeof(PRINTER_INFO_1W) == 32);
static_assert(offsetof(PRINTER_INFO_1W, pDescription) == 8);
static_assert(offsetof(PRINTER_INFO_1W, pName) == 16);
static_assert(offsetof(PRINTER_INFO_1W, pComment) == 24);

struct PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};
using PRINTER_INFO_2 = PRINTER_INFO_2W;
static_assert(sizeof(PRINTER_INFO_2W) == 136);
static_assert(offsetof(PRINTER_INFO_2W, pPortName) == 24);
static_assert(offsetof(PRINTER_INFO_2W, pDevMode) == 56);
static_assert(offsetof(PRINTER_INFO_2W, pPrintProcessor) == 72);
static_assert(offsetof(PRINTER_INFO_2W, pDatatype) == 80);
static_assert(offsetof(PRINTER_INFO_2W, Attributes) == 104);
static_assert(offsetof(PRINTER_INFO_2W, Status) == 124);
static_assert(offsetof(PRINTER_INFO_2W, AveragePPM) == 132);

struct PRINTER_INFO_4W {
  LPWSTR pPrinterName;
  LPWSTR pServerName;
  DWORD Attributes;
};
using PRINTER_INFO_4 = PRINTER_INFO_4W;
static_assert(sizeof(PRINTER_INFO_4W) == 24);
static_assert(offsetof(PRINTER_INFO_4W, pServerName) == 8);
static_assert(offsetof(PRINTER_INFO_4W, Attributes) == 16);

struct PRINTER_INFO_5W {
  LPWSTR pPrinterName;
  LPWSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
};
using PRINTER_INFO_5 = PRINTER_INFO_5W;
static_assert(sizeof(PRINTER_INFO_5W) == 32);
static_assert(offsetof(PRINTER_INFO_5W, pPortName) == 8);
static_assert(offsetof(PRINTER_INFO_5W, Attributes) == 16);
static_assert(offsetof(PRINTER_INFO_5W, TransmissionRetryTimeout) == 24);

struct DRIVER_INFO_3W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  LPWSTR pDependentFiles;  // texts each with its terminator, then an empty text
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
};
using DRIVER_INFO_3 = DRIVER_INFO_3W;
static_assert(sizeof(DRIVER_INFO_3W) == 80);
static_assert(offsetof(DRIVER_INFO_3W, pName) == 8);
static_assert(offsetof(DRIVER_INFO_3W, pDriverPath) == 24);
static_assert(offsetof(DRIVER_INFO_3W, pDependentFiles) == 56);
static_assert(offsetof(DRIVER_INFO_3W, pDefaultDataType) == 72);

struct PORT_INFO_1W {
  LPWSTR pName;
};
using PORT_INFO_1 = PORT_INFO_1W;
static_assert(sizeof(PORT_INFO_1W) == 8);

struct PORT_INFO_2W {
  LPWSTR pPortName;
  LPWSTR pMonitorName;
  LPWSTR pDescription;
  DWORD fPortType;
  DWORD Reserved;
};
using PORT_INFO_2 = PORT_INFO_2W;
static_assert(sizeof(PORT_INFO_2W) == 32);
static_assert(offsetof(PORT_INFO_2W, pDescription) == 16);
static_assert(offsetof(PORT_INFO_2W, fPortType) == 24);

struct JOB_INFO_1W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  LPWSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;
};
using JOB_INFO_1 = JOB_INFO_1W;
static_assert(sizeof(JOB_INFO_1W) == 96);
static_assert(offsetof(JOB_INFO_1W, pPrinterName) == 8);
static_assert(offsetof(JOB_INFO_1W, pStatus) == 48);
static_assert(offsetof(JOB_INFO_1W, Status) == 56);
static_assert(offsetof(JOB_INFO_1W, Submitted) == 76);

struct JOB_INFO_2W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pNotifyName;
  LPWSTR pDatatype;
  LPWSTR pPrintProcessor;
  LPWSTR pParameters;
  LPWSTR pDriverName;
  LPDEVMODEW pDevMode;
  LPWSTR pStatus;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD TotalPages;
  DWORD Size;
  SYSTEMTIME Submitted;  // UTC
  DWORD Time;
  DWORD PagesPrinted;
};
using JOB_INFO_2 = JOB_INFO_2W;
static_assert(sizeof(JOB_INFO_2W) == 160);
static_assert(offsetof(JOB_INFO_2W, pMachineName) == 16);
static_assert(offsetof(JOB_INFO_2W, pDatatype) == 48);
static_assert(offsetof(JOB_INFO_2W, pDevMode) == 80);
static_assert(offsetof(JOB_INFO_2W, Status) == 104);
static_assert(offsetof(JOB_INFO_2W, Size) == 128);
static_assert(offsetof(JOB_INFO_2W, Submitted) == 132);
static_assert(offsetof(JOB_INFO_2W, Time) == 148);
static_assert(offsetof(JOB_INFO_2W, PagesPrinted) == 152);

struct FORM_INFO_1W {
  DWORD Flags;
  LPWSTR pName;
  SIZEL Size;           // thousandths of a millimetre
  RECTL ImageableArea;  // thousandths of a millimetre
};
using FORM_INFO_1 = FORM_INFO_1W;
static_assert(sizeof(FORM_INFO_1W) == 40);
static_assert(offsetof(FORM_INFO_1W, pName) == 8);
static_assert(offsetof(FORM_INFO_1W, Size) == 16);
static_assert(offsetof(FORM_INFO_1W, ImageableArea) == 24);

struct DATATYPES_INFO_1W {
  LPWSTR pName;
};
using DATATYPES_INFO_1 = DATATYPES_INFO_1W;
static_assert(sizeof(DATATYPES_INFO_1W) == 8);

extern "C" {
// Opens a printer by name (compared without regard to case).  Without
// defaults, or with DesiredAccess 0, the access is PRINTER_ACCESS_USE.  An
// unknown name answers ERROR_INVALID_PRINTER_NAME, a refused access
// ERROR_ACCESS_DENIED; *phPrinter is NULL then.
QV_PLATFORM_API BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter,
                                  LPPRINTER_DEFAULTSW pDefault);
QV_PLATFORM_API BOOL ClosePrinter(HANDLE hPrinter);

// PRINTER_INFO_1, 2, 4 or 5 of the printer (other levels:
// ERROR_INVALID_LEVEL), in the information-block protocol.
QV_PLATFORM_API BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf,
                                 LPDWORD pcbNeeded);

// PRINTER_ENUM_LOCAL: the printers of this machine.  PRINTER_ENUM_NAME with
// a name: the printers listed under that server or enumeration name (NULL
// or empty: this machine).  Levels 1, 2, 4 and 5.  *pcReturned is 0 when
// the buffer is too small.
QV_PLATFORM_API BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum,
                                   DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);

// The ports of a server (NULL or empty: this machine), PORT_INFO_1 or 2.
QV_PLATFORM_API BOOL EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned);

// DRIVER_INFO_3 of the printer's driver for an environment (NULL: this
// machine's).  A driver not installed for it answers
// ERROR_UNKNOWN_PRINTER_DRIVER.
QV_PLATFORM_API BOOL GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level,
                                       LPBYTE pDriverInfo, DWORD cbBuf, LPDWORD pcbNeeded);

// The printer-driver folder of a server ("\\name"; NULL or empty: this
// machine) for an environment (NULL or empty: this machine's).  Level 1
// only.  With a buffer too small for the text and its terminator it
// answers FALSE with ERROR_INSUFFICIENT_BUFFER and the bytes needed.  A
// server or environment without a folder answers ERROR_INVALID_NAME or
// ERROR_INVALID_ENVIRONMENT.
QV_PLATFORM_API BOOL GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level,
                                                LPBYTE pDriverDirectory, DWORD cbBuf,
                                                LPDWORD pcbNeeded);

// Printer data: typed values under keys of the printer; GetPrinterDataW and
// SetPrinterDataW work on the key "PrinterDriverData".  Key paths use "\".
// A read answers ERROR_SUCCESS and the size in *pcbNeeded, or
// ERROR_MORE_DATA and the size when nSize is smaller than the value (a
// NULL buffer counts as size 0), or ERROR_FILE_NOT_FOUND.  Values come back
// as the raw bytes stored.  Writing and deleting need
// PRINTER_ACCESS_ADMINISTER.
QV_PLATFORM_API DWORD GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType,
                                      LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded);
QV_PLATFORM_API DWORD GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName,
                                        LPDWORD pType, LPBYTE pData, DWORD nSize,
                                        LPDWORD pcbNeeded);
QV_PLATFORM_API DWORD SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData,
                                      DWORD cbData);
QV_PLATFORM_API DWORD SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName,
                                        DWORD Type, LPBYTE pData, DWORD cbData);
QV_PLATFORM_API DWORD DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName);
QV_PLATFORM_API DWORD DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName);

// Appends the bytes to the handle's byte sink.
QV_PLATFORM_API BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);

// JOB_INFO_1 or 2 of a job of the printer, in the information-block
// protocol.  An unknown job answers ERROR_INVALID_PARAMETER.
QV_PLATFORM_API BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                             LPDWORD pcbNeeded);

// FORM_INFO_1 of every form of the printer's server.
QV_PLATFORM_API BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned);

// DATATYPES_INFO_1 of a print processor of a server (NULL or empty: this
// machine).  An unknown print processor answers ERROR_UNKNOWN_PRINTPROCESSOR.
QV_PLATFORM_API BOOL EnumPrintProcessorDatatypesW(LPWSTR pName, LPWSTR pPrintProcessorName,
                                                  DWORD Level, LPBYTE pDatatypes, DWORD cbBuf,
                                                  LPDWORD pcbNeeded, LPDWORD pcReturned);

// The count of entries the printer has for a DC_ question; with pOutput,
// also the entries.  Name slots hold at most their width minus one
// characters and a terminator.  -1 with the last error set on failure.
QV_PLATFORM_API int DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability,
                                        LPWSTR pOutput, const DEVMODEW* pDevMode);
}
