// The plug-in's DrvEscape hook: the public escapes it answers itself
// (QUERYESCSUPPORT for pass-through, PASSTHROUGH, GETTECHNOLOGY) and the
// private escapes through which the driver's other components read the
// job's settings and page geometry back from the render side and hand it
// the sheet layout and the manual-duplex state.  Every other escape goes to
// Unidrv's own DrvEscape.
//
// The private escapes exchange fixed little-endian records with the other
// components; the records below keep their offsets exactly.  Output records
// are written field by field into the caller's buffer: bytes of a record
// that no field names keep what the caller had there.
#pragma once

#include <cstddef>

#include "core/devmode/privatedevmode.h"
#include "core/xlrender/jobstorage.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/windef.h"
#include "platform/gdi/winddi.h"
#include "platform/unidrv/printoem.h"

constexpr ULONG kSettingsReportEscape = 3880;
constexpr ULONG kPageGeometryEscape = 3881;
constexpr ULONG kManualDuplexEscape = 3882;
constexpr ULONG kSheetLayoutEscape = 3883;

// --- 3883: sheet layout (input, exactly 500 bytes) ---------------------------

struct SheetLayoutPage {
  DWORD dwPageFlag;  // 1: the logical page takes the watermark on "selected pages"
  LONG alValues[4];
  WORD wValue;
  BYTE abUnused[6];
};
static_assert(sizeof(SheetLayoutPage) == 28);
static_assert(offsetof(SheetLayoutPage, alValues) == 4);
static_assert(offsetof(SheetLayoutPage, wValue) == 20);

struct SheetLayoutRecord {
  LONG alValues[4];  // sheet-layout values 1 to 4
  DWORD dwUnused16;
  LONG lValue5;
  DWORD adwUnused24[2];
  FLOAT fValue;
  LONG lValue6;
  DWORD dwUnused40;
  DWORD dwSpeedMechVariant;  // 0 or 1
  DWORD dwUnused48;
  SheetLayoutPage pages[kLogicalPageCount];
};
static_assert(sizeof(SheetLayoutRecord) == 500);
static_assert(offsetof(SheetLayoutRecord, lValue5) == 20);
static_assert(offsetof(SheetLayoutRecord, fValue) == 32);
static_assert(offsetof(SheetLayoutRecord, lValue6) == 36);
static_assert(offsetof(SheetLayoutRecord, dwSpeedMechVariant) == 44);
static_assert(offsetof(SheetLayoutRecord, pages) == 52);

// --- 3882: manual-duplex state (input, at least 64 bytes) --------------------

struct ManualDuplexStateRecord {
  DWORD dwRecordingPass;
  DWORD adwUnused4[6];
  DWORD dwManualDuplexOn;  // 0: no dialog
  WORD wOrientation;
  BYTE abUnused34[6];
  DWORD dwRereadSettings;  // also lets a modal dialog appear
  DWORD dwDialogRequest;   // set to 0 by the escape when it loads the event component
  DWORD dwUnused48;
  DWORD dwMultiPage;
  DWORD dwSimplexWithoutManualDuplex;
  DWORD dwUnused60;
};
static_assert(sizeof(ManualDuplexStateRecord) == 64);
static_assert(offsetof(ManualDuplexStateRecord, dwManualDuplexOn) == 28);
static_assert(offsetof(ManualDuplexStateRecord, wOrientation) == 32);
static_assert(offsetof(ManualDuplexStateRecord, dwRereadSettings) == 40);
static_assert(offsetof(ManualDuplexStateRecord, dwDialogRequest) == 44);
static_assert(offsetof(ManualDuplexStateRecord, dwMultiPage) == 52);
static_assert(offsetof(ManualDuplexStateRecord, dwSimplexWithoutManualDuplex) == 56);

// --- 3881: page geometry (output, 24 bytes, device pixels) -------------------

struct PageGeometryRecord {
  LONG lPrintableWidth;
  LONG lPrintableHeight;
  LONG lMarginX;
  LONG lMarginY;
  LONG lPhysOffsetX;
  LONG lPhysOffsetY;
};
static_assert(sizeof(PageGeometryRecord) == 24);
static_assert(offsetof(PageGeometryRecord, lPrintableHeight) == 4);
static_assert(offsetof(PageGeometryRecord, lMarginX) == 8);
static_assert(offsetof(PageGeometryRecord, lMarginY) == 12);
static_assert(offsetof(PageGeometryRecord, lPhysOffsetX) == 16);
static_assert(offsetof(PageGeometryRecord, lPhysOffsetY) == 20);

// --- 3880: settings report (output, 11,636 bytes) ----------------------------

constexpr size_t kReportTextUnits = 256;
constexpr size_t kReportShortTextBound = 35;

// One entry of the settings entry table.
struct ReportEntry {
  WCHAR szText[PdmEntryTable::kTextUnits];
  DWORD adwValues[PdmEntryTable::kValueCount];
};
static_assert(sizeof(ReportEntry) == PdmEntryTable::kStride);
static_assert(offsetof(ReportEntry, adwValues) == 100);

struct SettingsReportRecord {
  DWORD dwPDLType;
  DWORD adwLayout1868[3];
  DWORD dwBooklet;
  DWORD dwResizeOn;
  DWORD dwResizePaperSize;
  DWORD dwScaleToFit;
  DWORD dwScale;  // 100 for a PostScript device
  LONG lCustomWidthLimit;
  LONG lCustomLengthLimit;
  DWORD dwWatermarkOn;
  DWORD dwWatermarkSelectedPages;
  DWORD dwUnwritten52;
  WCHAR szWatermarkSettingsText[kReportTextUnits];
  WCHAR szWatermarkText[kReportTextUnits];
  WCHAR szWatermarkFaceName[kReportTextUnits];
  DWORD adwWatermark[8];
  DWORD adwSourceMedia3096[4];
  DWORD adwSourceMedia3124[4];
  DWORD dwAutoDuplexScaling;
  BOOL bEmulateMargins;
  BOOL bSymmetricMargins;
  DWORD dwReserved1668;
  DWORD dwManualDuplex;
  DWORD adwManualDuplex[4];
  DWORD dwManualDuplexPageOrder;
  BOOL bManualDuplexDialogModal;
  BOOL bMapManualFeedToTray1;
  DWORD adwLayout1908[2];
  BOOL bOutputOrderReverseForDuplex;
  DWORD dwStitchingReverse;
  BOOL bDeviceIsReplicor;
  DWORD dwUnwritten1724;
  BOOL bSmartDuplexSinglePage;
  BOOL bSmartDuplexOddPages;
  DWORD adwUnwritten1736[2];
  LONG lMinusOne;
  BOOL bPreAnalysisOn;
  DWORD dwUnwritten1752;
  BOOL bPosterOn;
  DWORD dwPosterOption;
  DWORD adwEntryLayout[25];
  DWORD dwUnwritten1864;
  DWORD dwReserved1868;
  DWORD adwUnwritten1872[12];
  DWORD adwFurtherSourceMedia[4];
  DWORD dwValue7624;
  DWORD dwSeparatorPage;
  DWORD dwValue4736;
  SYSTEMTIME stFilled;
  WCHAR szAppName[kReportTextUnits];
  DWORD dwSeparatorSource;
  DWORD dwSeparatorMedia;
  WCHAR szShortText5260[kReportTextUnits];
  WCHAR szSeparatorUserName[kReportTextUnits];
  WCHAR aszShortTexts[4][kReportTextUnits];
  BOOL bSourcesDiffer;
  DWORD adwValues3688[2];
  BOOL bAlternateLetterhead;
  DWORD dwValue7632;
  BOOL bSimplexWithoutManualDuplex;
  BOOL bSpeedMechPresent;
  DWORD adwUnwritten5584[2];
  DWORD dwZero5592;
  BYTE abUnwritten5596[7940 - 5596];
  DWORD adwReserved7940[16];
  DWORD dwScaleAlways;
  DWORD adwReserved8008[5];
  DWORD dwUnwritten8028;
  ReportEntry entries[PdmEntryTable::kCount];
  DWORD dwUnwritten11632;
};
static_assert(sizeof(SettingsReportRecord) == 11636);
static_assert(offsetof(SettingsReportRecord, adwLayout1868) == 4);
static_assert(offsetof(SettingsReportRecord, dwBooklet) == 16);
static_assert(offsetof(SettingsReportRecord, dwScale) == 32);
static_assert(offsetof(SettingsReportRecord, lCustomWidthLimit) == 36);
static_assert(offsetof(SettingsReportRecord, dwWatermarkOn) == 44);
static_assert(offsetof(SettingsReportRecord, dwWatermarkSelectedPages) == 48);
static_assert(offsetof(SettingsReportRecord, szWatermarkSettingsText) == 56);
static_assert(offsetof(SettingsReportRecord, szWatermarkText) == 568);
static_assert(offsetof(SettingsReportRecord, szWatermarkFaceName) == 1080);
static_assert(offsetof(SettingsReportRecord, adwWatermark) == 1592);
static_assert(offsetof(SettingsReportRecord, adwSourceMedia3096) == 1624);
static_assert(offsetof(SettingsReportRecord, adwSourceMedia3124) == 1640);
static_assert(offsetof(SettingsReportRecord, dwAutoDuplexScaling) == 1656);
static_assert(offsetof(SettingsReportRecord, bEmulateMargins) == 1660);
static_assert(offsetof(SettingsReportRecord, bSymmetricMargins) == 1664);
static_assert(offsetof(SettingsReportRecord, dwReserved1668) == 1668);
static_assert(offsetof(SettingsReportRecord, dwManualDuplex) == 1672);
static_assert(offsetof(SettingsReportRecord, adwManualDuplex) == 1676);
static_assert(offsetof(SettingsReportRecord, dwManualDuplexPageOrder) == 1692);
static_assert(offsetof(SettingsReportRecord, bManualDuplexDialogModal) == 1696);
static_assert(offsetof(SettingsReportRecord, bMapManualFeedToTray1) == 1700);
static_assert(offsetof(SettingsReportRecord, adwLayout1908) == 1704);
static_assert(offsetof(SettingsReportRecord, bOutputOrderReverseForDuplex) == 1712);
static_assert(offsetof(SettingsReportRecord, dwStitchingReverse) == 1716);
static_assert(offsetof(SettingsReportRecord, bDeviceIsReplicor) == 1720);
static_assert(offsetof(SettingsReportRecord, dwUnwritten1724) == 1724);
static_assert(offsetof(SettingsReportRecord, bSmartDuplexSinglePage) == 1728);
static_assert(offsetof(SettingsReportRecord, bSmartDuplexOddPages) == 1732);
static_assert(offsetof(SettingsReportRecord, lMinusOne) == 1744);
static_assert(offsetof(SettingsReportRecord, bPreAnalysisOn) == 1748);
static_assert(offsetof(SettingsReportRecord, bPosterOn) == 1756);
static_assert(offsetof(SettingsReportRecord, dwPosterOption) == 1760);
static_assert(offsetof(SettingsReportRecord, adwEntryLayout) == 1764);
static_assert(offsetof(SettingsReportRecord, dwReserved1868) == 1868);
static_assert(offsetof(SettingsReportRecord, adwFurtherSourceMedia) == 1920);
static_assert(offsetof(SettingsReportRecord, dwValue7624) == 1936);
static_assert(offsetof(SettingsReportRecord, dwSeparatorPage) == 1940);
static_assert(offsetof(SettingsReportRecord, dwValue4736) == 1944);
static_assert(offsetof(SettingsReportRecord, stFilled) == 1948);
static_assert(offsetof(SettingsReportRecord, szAppName) == 1964);
static_assert(offsetof(SettingsReportRecord, dwSeparatorSource) == 2476);
static_assert(offsetof(SettingsReportRecord, dwSeparatorMedia) == 2480);
static_assert(offsetof(SettingsReportRecord, szShortText5260) == 2484);
static_assert(offsetof(SettingsReportRecord, szSeparatorUserName) == 2996);
static_assert(offsetof(SettingsReportRecord, aszShortTexts) == 3508);
static_assert(offsetof(SettingsReportRecord, aszShortTexts[3]) == 5044);
static_assert(offsetof(SettingsReportRecord, bSourcesDiffer) == 5556);
static_assert(offsetof(SettingsReportRecord, adwValues3688) == 5560);
static_assert(offsetof(SettingsReportRecord, bAlternateLetterhead) == 5568);
static_assert(offsetof(SettingsReportRecord, dwValue7632) == 5572);
static_assert(offsetof(SettingsReportRecord, bSimplexWithoutManualDuplex) == 5576);
static_assert(offsetof(SettingsReportRecord, bSpeedMechPresent) == 5580);
static_assert(offsetof(SettingsReportRecord, dwZero5592) == 5592);
static_assert(offsetof(SettingsReportRecord, adwReserved7940) == 7940);
static_assert(offsetof(SettingsReportRecord, dwScaleAlways) == 8004);
static_assert(offsetof(SettingsReportRecord, adwReserved8008) == 8008);
static_assert(offsetof(SettingsReportRecord, entries) == 8032);
static_assert(offsetof(SettingsReportRecord, entries[29]) == 8032 + 29 * 120);

// --- 3900: job-storage defaults (output, 100 bytes) --------------------------
// Written by CQVCommon::ReadJobStorageSettings; the layout as the other
// components read it.

// The record itself, `JobStorageRecord`, lives beside its writer in
// jobstorage.h.

// --- The hook ------------------------------------------------------------------

// DrvEscape of the plug-in.  0 for a missing surface or block, and for a
// missing device object (last error ERROR_INVALID_DATA); the private
// escapes answer 0 for an output buffer smaller than their record and, but
// for 3881, when enable did not finish.
ULONG OEMEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// Fills the 3880 record in `out`, which holds sizeof(SettingsReportRecord)
// bytes.  Without settings nothing is written (last error
// ERROR_INVALID_DATA).  `bWrapped` goes to the GPD read of StapleLocation.
void FillSettingsReportRecord(void* out, PDEVOBJ pdevobj, const OEMPDEV* block,
                              const PrivateDevmode* settings, BOOL bWrapped);

// Fills the 3881 record in `out`, which holds sizeof(PageGeometryRecord)
// bytes.
void FillStatusReportRecord(void* out, const OEMPDEV* block);

// The dialog step of escape 3882 for an input of exactly 64 bytes: takes the
// orientation and the re-read request, and when the job and the request
// want it, shows the event component's manual-duplex dialog.  The
// component is loaded only from its full path among the driver's dependent
// files.  Answers 1.
ULONG LoadEventComponent(OEMPDEV* block, PrivateDevmode* settings, HANDLE printer, ULONG cjIn,
                         PVOID pvIn);
