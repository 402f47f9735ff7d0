// The enable path of the per-device block: the table of hooked drawing entry
// points that EnableDriver answers, the creation and filling of the block at
// EnablePDEV, the carry-over of job state at ResetPDEV, the destruction of
// the block and what it owns at DisablePDEV, and the device-support query
// for JPEG and PNG pass-through.
#pragma once

#include "core/devmode/privatedevmode.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/windef.h"
#include "platform/gdi/winddi.h"
#include "platform/unidrv/printoem.h"

// The interface version that EnableDriver asks for and answers.
constexpr DWORD kOEMDriverVersion = 0x00010000;

namespace XLRender {

// TRUE, with driver version 0x10000, 23 entries and the hook table in
// `pded`, when the version is 0x10000 and `cbSize` holds a whole
// DRVENABLEDATA; otherwise FALSE and nothing is written.
BOOL OEMEnableDriver(DWORD dwDriverVersion, DWORD cbSize, DRVENABLEDATA* pded);

// Creates the block, fills it from the private DEVMODE, the GPD, the printer
// data and Unidrv's function table, and stores it through `pDevOem`.  S_OK,
// or E_FAIL with nothing stored.  `pGdiInfo` (cjGdiInfo bytes) and
// `pDevInfo` (cjDevInfo bytes) are Unidrv's records, which enable adjusts.
// `pOEMHelp` is the callback object's helper interface, which the block
// borrows (no reference of its own); without one the device is refused.
HRESULT EnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns,
                   ULONG cjGdiInfo, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo,
                   DRVENABLEDATA* pded, PDEVOEM* pDevOem, IPrintOemDriverUni* pOEMHelp);

// Fills the block already hung on the device object from `settings`, the
// expanded private DEVMODE (which it may change); answers the block, or
// NULL when the job cannot be enabled.
PDEVOEM QVEnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns,
                     ULONG cjGdiInfo, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo,
                     DRVENABLEDATA* pded, PrivateDevmode* settings);

// Deletes the band store, the colour-enhancement object and the block's
// services object, then frees the real block.  A block that fails the
// signature test is left alone.
void OEMDisablePDEV(PDEVOBJ pdevobj);

// Carries the job state of the old block over to the new one; the two
// blocks exchange their owned colour-enhancement objects and band stores.
// Always TRUE.
BOOL OEMResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew);

// iType 0: whether the JPEG pass-through accepts the cjIn bytes at pvIn;
// iType 1: the same for PNG; any other type FALSE.
BOOL OEMQueryDeviceSupport(SURFOBJ* pso, XLATEOBJ* pxlo, XFORMOBJ* pxo, ULONG iType, ULONG cjIn,
                           PVOID pvIn, ULONG cjOut, PVOID pvOut);

}  // namespace XLRender
