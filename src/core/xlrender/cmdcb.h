// The GPD command callback: every GPD command that carries a callback id
// ends here and becomes bytes on the spool stream (PJL job-header lines,
// the resolution lines and the switch to PCL XL, the stream header and the
// session start, page attributes for the coming BeginPage, colour options,
// and for every other id a command text of the XML configuration).  Also
// the small services that the page hooks and the usage record share.
#pragma once

#include "core/xlrender/oempdev.h"
#include "platform/base/windef.h"
#include "platform/unidrv/printoem.h"
#include "shared/strings/velkostring.h"

// The one-line notice of the stream header's comment.
inline constexpr char kStreamHeaderNotice[] = "QVK6R507 render plug-in";

// Unidrv's callback for a GPD command with a callback id.  Always S_OK;
// `count` and `params` are not used.  Without a block or a public DEVMODE
// it sets ERROR_INVALID_DATA and writes nothing.
HRESULT OEMCommandCallback(PDEVOBJ pdevobj, DWORD id, DWORD count, PDWORD params);

// A standard variable of Unidrv through the services object's accessor.
// FALSE with ERROR_INVALID_DATA without a device object.
BOOL GetStandardVariable(PDEVOBJ pdevobj, DWORD index, PVOID buffer, DWORD size, PDWORD pNeeded);

// The vendor-unique speed command of the block's SpeedMech variant (12
// bytes, one spool write).  TRUE when the spool write reported bytes.
BOOL WriteSpeedMechVendorUnique(const OEMPDEV* block, PDEVOBJ pdevobj);

// Usage-record fields: the printing application's full path (settings),
// the printer-data text "Model", and the device's serial number; empty
// texts when they cannot be had.
CVelkoString FillUsageAppName(const PrivateDevmode* settings);
CVelkoString FillUsageModel(HANDLE printer);
CVelkoString GetDeviceSerialNumber(HANDLE printer, PDEVOBJ pdevobj);

// The writers of single callback ids.
void WritePJLCommentLines(PDEVOBJ pdevobj);
void WriteResolutionAndStreamHeader(PDEVOBJ pdevobj, DWORD id);
// The resolution in dots per inch that a resolution callback id writes; 0
// for any other id.
WORD ResolutionOfCallbackId(DWORD id);
void WriteOrientationAttr(PDEVOBJ pdevobj);
void WriteMediaTypeAttr(PDEVOBJ pdevobj);
void WriteContentOrientationPJL(PDEVOBJ pdevobj);
void WriteDuplexAttrs(PDEVOBJ pdevobj);
void WriteHuewiseOptions(PDEVOBJ pdevobj, DWORD id);

// The class and revision of the stream header for a "PDL-PCL6" text
// (NULL: absent): 2;0 for "Version 2.0", 3;0 for "Version 3.0", else 2;1.
void StreamClassOfPDLVersion(const WCHAR* version, int* streamClass, int* revision);

namespace cmdcb_testing {
// The process-wide reverse-stitching latch: 0 undecided, 1 rotate, 2 not.
DWORD StitchingLatch();
void ResetStitchingLatch();
}  // namespace cmdcb_testing
