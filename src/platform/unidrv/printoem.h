// The Unidrv device object and its procedure table, as a render plug-in
// receives them.
#pragma once

#include "platform/base/guid.h"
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

// {d67ebbf1-78bf-11d1-9480-00a0c90640b8}
inline constexpr IID IID_IPrintOemDriverUni = {
    0xd67ebbf1, 0x78bf, 0x11d1, {0x94, 0x80, 0x00, 0xa0, 0xc9, 0x06, 0x40, 0xb8}};

// Unidrv's helper interface, published to the plug-in by
// IPrintOemUni::PublishDriverInterface.
struct IPrintOemDriverUni : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID pdriverobj, PCSTR feature,
                                                        PVOID output, DWORD size, PDWORD needed,
                                                        PDWORD options) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvWriteSpoolBuf(PDEVOBJ pdevobj, PVOID buffer, DWORD size,
                                                     DWORD* written) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvXMoveTo(PDEVOBJ pdevobj, INT x, DWORD flags,
                                               INT* residue) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvYMoveTo(PDEVOBJ pdevobj, INT y, DWORD flags,
                                               INT* residue) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvGetStandardVariable(PDEVOBJ pdevobj, DWORD index,
                                                           PVOID buffer, DWORD size,
                                                           PDWORD needed) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvGetGPDData(PDEVOBJ pdevobj, DWORD type, PVOID input,
                                                  PVOID buffer, DWORD size, PDWORD needed) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvUniTextOut() = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvWriteAbortBuf(PDEVOBJ pdevobj, PVOID buffer, DWORD size,
                                                     DWORD wait) = 0;

 protected:
  ~IPrintOemDriverUni() = default;
};

// Indices of Unidrv's standard variables that the plug-in reads.
constexpr DWORD SVI_NUMCOPIES = 3;
constexpr DWORD SVI_PAPERLENGTH = 15;
constexpr DWORD SVI_PAPERWIDTH = 16;
constexpr DWORD SVI_TEXTYRES = 25;
constexpr DWORD SVI_TEXTXRES = 26;

// Parameters of a private DEVMODE request that Unidrv hands a plug-in: the
// public DEVMODEs in and out and the plug-in's private areas in and out,
// the output area being cbBufSize bytes.
struct OEMDMPARAM {
  DWORD cbSize;
  PVOID pdriverobj;
  HANDLE hPrinter;
  HANDLE hModule;
  PDEVMODEW pPublicDMIn;
  PDEVMODEW pPublicDMOut;
  PVOID pOEMDMIn;
  PVOID pOEMDMOut;
  DWORD cbBufSize;
};
using POEMDMPARAM = OEMDMPARAM*;

// Requests of IPrintOemUni::DevMode: the size of the private area, its
// defaults, the conversion of an area from another driver version, and the
// merge of an area into the new settings.
constexpr DWORD OEMDM_SIZE = 1;
constexpr DWORD OEMDM_DEFAULT = 2;
constexpr DWORD OEMDM_CONVERT = 3;
constexpr DWORD OEMDM_MERGE = 4;

// Questions of IPrintOemUni::GetInfo.
constexpr DWORD OEMGI_GETSIGNATURE = 1;
constexpr DWORD OEMGI_GETINTERFACEVERSION = 2;
constexpr DWORD OEMGI_GETVERSION = 3;
constexpr DWORD OEMGI_GETPUBLISHERINFO = 4;
constexpr DWORD OEMGI_GETREQUESTEDHELPERINTERFACES = 5;

// The plug-in interface version that a plug-in answers to
// OEMGI_GETINTERFACEVERSION.
constexpr DWORD PRINTER_OEMINTF_VERSION = 0x00010000;
