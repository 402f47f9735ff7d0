// The Unidrv device object and its procedure table, as a render plug-in
// receives them.
#pragma once

#include "platform/base/windef.h"
#include "platform/gdi/wingdi.h"

struct DEVOBJ;
using PDEVOBJ = DEVOBJ*;
using PDEVOEM = PVOID;

// Procedures that Unidrv offers its plug-ins through the device object.
struct DRVPROCS {
  DWORD (*DrvWriteSpoolBuf)(PDEVOBJ pdevobj, PVOID buffer, DWORD size);
  INT (*DrvXMoveTo)(PDEVOBJ pdevobj, INT x, DWORD flags);
  INT (*DrvYMoveTo)(PDEVOBJ pdevobj, INT y, DWORD flags);
  BOOL(*DrvGetDriverSetting)
  (PVOID pdriverobj, PCSTR feature, PVOID output, DWORD size, PDWORD needed, PDWORD options);
  BOOL(*DrvGetStandardVariable)
  (PDEVOBJ pdevobj, DWORD index, PVOID buffer, DWORD size, PDWORD needed);
  BOOL(*DrvGetGPDData)
  (PDEVOBJ pdevobj, DWORD type, PVOID input, PVOID buffer, DWORD size, PDWORD needed);
  BOOL (*DrvUniTextOut)();
  DWORD (*DrvWriteAbortBuf)(PDEVOBJ pdevobj, PVOID buffer, DWORD size, DWORD wait);
};
using PDRVPROCS = DRVPROCS*;

// The device object of one printer device context.
struct DEVOBJ {
  DWORD dwSize;
  PDEVOEM pdevOEM;  // the plug-in's per-device block
  HANDLE hEngine;
  HANDLE hPrinter;  // the spooler's handle of the printer
  HANDLE hOEM;
  PDEVMODEW pPublicDM;  // the public DEVMODE of the job
  PVOID pOEMDM;         // the plug-in's private DEVMODE area
  PDRVPROCS pDrvProcs;
};
