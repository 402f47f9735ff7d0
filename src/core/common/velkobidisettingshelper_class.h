// Values read from the printer itself through the driver's device-status
// COM servers: the serial number among them, for the core's serial-number
// query.
//
// The caller enables the object, gives it the driver folder, lets
// QueryDeviceValues request the six values of the device value table and
// FetchDeviceValues read them; the answers are a list of entries owned by
// the object.  Fetching also writes the device's DEVICE_ID answer into the
// printer data QVSTSSTR.  The object checks that the device-status
// components are among the driver's dependent files and runs the driver's
// mini-installer library from the fetch until it is deleted.
//
// Failures leave as CVelkoException: 87 for a missing printer handle or
// argument, 13 for missing or unusable data, 8 for an allocation that
// failed.  FetchDeviceValues alone catches everything and answers FALSE.
// The destructor throws nothing.  The object belongs to one thread.
#pragma once

#include "platform/base/windef.h"
#include "shared/strings/velkostring.h"

// Kinds of an entry's value.
constexpr BYTE kBidiValueText = 1;    // wide text, terminator counted in the size
constexpr BYTE kBidiValueBytes = 3;   // raw bytes
constexpr BYTE kBidiValueNumber = 4;  // a 32-bit number
constexpr BYTE kBidiValueNone = 255;  // not answered

// One requested value and its answer.
struct BidiValueEntry {
  CVelkoString name;
  WCHAR* identifierText = nullptr;  // dotted, TrackedMalloc, owned
  BYTE* data = nullptr;             // TrackedMalloc, owned; NULL until answered
  INT size = 0;                     // bytes of data
  BYTE kind = kBidiValueNone;
  BidiValueEntry* next = nullptr;
};

class CVelkoBidiSettingsHelper {
 public:
  static constexpr INT kMaxRequests = 115;
  static constexpr INT kMaxDependentFiles = 60;
  static constexpr INT kBatchSize = 20;
  static constexpr INT kOidTextUnits = 256;

  CVelkoBidiSettingsHelper();
  virtual ~CVelkoBidiSettingsHelper();
  CVelkoBidiSettingsHelper(const CVelkoBidiSettingsHelper&) = delete;
  CVelkoBidiSettingsHelper& operator=(const CVelkoBidiSettingsHelper&) = delete;

  // Takes the printer; when enabled and the components are installed,
  // requests the six table values (TRUE); otherwise disables the object.
  virtual BOOL QueryDeviceValues(HANDLE printer);
  // Reads the requested values from the device; TRUE when it did.
  virtual BOOL FetchDeviceValues();

  virtual BOOL IsEnabled();
  virtual BOOL IsFetched();
  virtual HANDLE GetPrinter();
  virtual HMODULE GetMiniInstallerModule();
  virtual CVelkoString GetDriverFolder();
  virtual BidiValueEntry* GetEntryList();
  // Empty for an index outside the requested names.
  virtual CVelkoString GetRequestName(INT index);
  virtual void SetEnabled(BOOL enabled);
  virtual void SetFetched(BOOL fetched);
  virtual void SetPrinter(HANDLE printer);
  virtual void SetMiniInstallerModule(HMODULE module);
  // The folder ends with a backslash.
  virtual void SetDriverFolder(CVelkoString folder);
  virtual void SetEntryList(BidiValueEntry* head);
  // An empty name clears the requests; at most kMaxRequests are held.
  virtual void AddRequest(CVelkoString name);
  // Replaces the list with a copy of `other` (in reverse order).
  virtual void CopyEntryList(const BidiValueEntry* other);

  virtual BOOL DetectStatusComponents();
  virtual BOOL StartMiniInstallerIfPresent();
  // The held printer's dependent files, at most kMaxDependentFiles.
  virtual BOOL ListDependentFiles(CVelkoStringNoCase* files, INT* count);
  // Sized spooler reads into zero-filled TrackedMalloc blocks that the
  // caller frees; *block NULL on FALSE.  GetPrinterInfo2 keeps the
  // printer's name.
  virtual BOOL GetDriverInfo3(HANDLE printer, DWORD reserved1, DWORD reserved2, BYTE** block);
  virtual BOOL GetPrinterInfo2(HANDLE printer, DWORD reserved1, DWORD reserved2, BYTE** block);
  virtual BOOL StartMiniInstaller(CVelkoString libraryPath);
  virtual void StopMiniInstaller();
  // 0: no printer information or no probe server; 1: the device does not
  // answer device queries; 2: it does.
  virtual INT ProbeDevice();
  // Dotted decimal text of the identifier bytes (TrackedMalloc, caller
  // frees).
  virtual WCHAR* OidToText(const BYTE* components, INT count);
  // Stores one answered value in the entry (see the rules in the source);
  // answers FALSE.
  virtual BOOL StoreValue(const BYTE* data, DWORD size, BYTE valueType, BidiValueEntry* entry);
  // The identifier text of a table row by its name; NULL for no row.
  virtual WCHAR* GetOidText(CVelkoString name);
  // Every byte printable, the last one may be 0.
  virtual BOOL IsPrintableBytes(const BYTE* bytes, DWORD count);
  virtual BOOL BuildEntryList();
  virtual void FreeEntryList();
  virtual INT TextByteSize(const WCHAR* text);
  // Writes the DEVICE_ID answer into the printer data QVSTSSTR.
  virtual BOOL StoreDeviceId();

 private:
  BOOL m_enabled = FALSE;
  HANDLE m_printer = nullptr;  // borrowed
  HMODULE m_miniInstaller = nullptr;
  CVelkoString m_driverFolder;
  CVelkoString m_printerName;
  BidiValueEntry* m_entries = nullptr;  // owned
  CVelkoString m_requests[kMaxRequests];
  INT m_requestCount = 0;
  INT m_tableRows = 0;
  BOOL m_fetched = FALSE;
  BOOL m_miniInstallerStarted = FALSE;
};
