// Per-user key and printer-data accessors: the registry key in which a user
// keeps settings for one printer across jobs, one-value readers of the
// printer's data, and the tests that the rest of the system asks most often
// about a printer and its process.
//
// The per-user key is HKEY_CURRENT_USER "Software\Quorvel-Tandris\<guid>"
// (and "\<subkey>" when one is asked for), where <guid> is the printer-data
// text QVRestrictedUserGuid under the key QVPresetRoot, so that every user
// of a shared printer finds their own settings under the same name.  Only a
// GUID-shaped text names a key.  The key is created only when asked to and
// never inside the spooler host, which only opens keys that the user's own
// process made.  On a client-redirected port (terminal-server or Citrix
// client port) a new key is volatile: it is gone when the user logs off.
//
// Nothing here reports or raises: every accessor answers FALSE, NULL, 0 or
// the Win32 status of the call that failed.
#pragma once

#include <string>

#include "platform/base/windef.h"
#include "platform/registry/winreg.h"
#include "shared/sizedvalue.h"

// The printer's QVRestrictedUserGuid (printer-data key QVPresetRoot, read
// as at most 520 bytes) when it is a GUID-shaped text: hex digits and
// dashes, optionally in a pair of braces.  Only such a text may name a
// registry key.  `guid` is set on TRUE only.
BOOL ReadPerUserGuid(HANDLE printer, std::u16string& guid);

// The per-user key of the printer, opened with KEY_READ | KEY_CREATE_SUB_KEY
// | KEY_SET_VALUE; the caller closes it.  `disposition` (optional) is 0, or
// REG_OPENED_EXISTING_KEY / REG_CREATED_NEW_KEY for the key answered.
// NULL without a printer, without a GUID-shaped QVRestrictedUserGuid, for a
// path of 520 characters or more, and for a missing key in read mode
// (create 0) or inside the spooler host.
HKEY OpenPerUserPrinterKey(HANDLE printer, BOOL create, DWORD* disposition, const WCHAR* subkey);

// TRUE when the lower-cased path of the process image contains
// "printisolationhost.exe" or "spoolsv.exe".
BOOL IsSpoolerHostProcess();

// A DWORD of the plain printer data through a 4-byte buffer: the status of
// GetPrinterDataW; `value` is set on success, a shorter value zero-extended.
DWORD GetPrinterDataDword(HANDLE printer, const WCHAR* valueName, DWORD* value);

// The page-description-language type QVPDLType, as read.
DWORD GetPDLTypeValue(HANDLE printer, DWORD* value);

// TRUE when CalvoriaPrinter reads and is not zero: a managed printer.
BOOL IsCalvoriaPrinter(HANDLE printer);

// A printer-data text under `key`, of any size, read bounded and
// terminated.  FALSE without a printer, with an empty key or value name, or
// when the value is missing or no text; `text` is set on TRUE only.
BOOL GetPrinterDataExString(HANDLE printer, const WCHAR* key, const WCHAR* value,
                            std::u16string& text);

// TRUE when the name contains "qv ", "QV ", "Quorvel-Tandris",
// "QUORVEL-TANDRIS" or "Tessalin" (compared with case).
BOOL IsMakerModelName(const WCHAR* name);

// FALSE only when the printer's "DMCDriverData\Physical" text
// "PRINT_AUTO_CONFIG" is exactly "Disabled".
BOOL IsAutoConfigEnabled(const HANDLE* printer);

// TRUE when the printer's port, classified by its name alone, is a
// Citrix client port (kind 7) or a terminal-server client port (kind 8).
BOOL IsClientRedirectedPort(HANDLE printer);

// AF_INET or AF_INET6 when the text is an address literal of that family,
// else 0 (also for NULL and when sockets 2.2 are not to be had).
int GetIPAddressFamily(const WCHAR* text);
