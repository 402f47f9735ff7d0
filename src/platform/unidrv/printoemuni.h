// The interfaces of a Unidrv render plug-in: the render class that Unidrv
// asks the module's class factory for, and the callback interfaces
// IPrintOemUni and IPrintOemUni2 through which Unidrv drives a print job,
// with their interface ids and the font records that the font callbacks
// receive.
//
// Slot order (fixed, the vtable is the contract): IUnknown's three, then
// GetInfo, DevMode (common to every plug-in), EnableDriver, DisableDriver,
// EnablePDEV, DisablePDEV, ResetPDEV (the engine part), then Unidrv's own
// callbacks from PublishDriverInterface to TextOutAsBitmap, and
// IPrintOemUni2's WritePrinter.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/windef.h"
#include "platform/gdi/wingdi.h"
#include "platform/gdi/winddi.h"
#include "platform/unidrv/printoem.h"

// {6d6abf26-9f38-11d1-882a-00c04fb961ec}: the render plug-in class.
inline constexpr CLSID CLSID_OEMRENDER = {
    0x6d6abf26, 0x9f38, 0x11d1, {0x88, 0x2a, 0x00, 0xc0, 0x4f, 0xb9, 0x61, 0xec}};
// {d67ebbf0-78bf-11d1-9480-00a0c90640b8}
inline constexpr IID IID_IPrintOemUni = {
    0xd67ebbf0, 0x78bf, 0x11d1, {0x94, 0x80, 0x00, 0xa0, 0xc9, 0x06, 0x40, 0xb8}};
// {b91220ac-15cc-4e7a-a21e-9591f34d6f6c}
inline constexpr IID IID_IPrintOemUni2 = {
    0xb91220ac, 0x15cc, 0x4e7a, {0xa2, 0x1e, 0x95, 0x91, 0xf3, 0x4d, 0x6f, 0x6c}};

// ---- Font records of the font callbacks ----

struct UNIFONTOBJ;
using PUNIFONTOBJ = UNIFONTOBJ*;

// The font information callback: answers the record of query `dwInfoID`
// into `pData` (`dwDataSize` bytes); `*pcbNeeded` receives the size it
// needs.  FALSE when it cannot.
using PFNGETINFO = BOOL (*)(PUNIFONTOBJ pUFObj, DWORD dwInfoID, PVOID pData, DWORD dwDataSize,
                            PDWORD pcbNeeded);

// The font object that Unidrv hands the font callbacks.
struct UNIFONTOBJ {
  ULONG ulFontID;
  DWORD dwFlags;
  PVOID pIFIMetrics;
  PFNGETINFO pfnGetInfo;
};

// Query of the font information callback: standard variables of the font.
constexpr DWORD UFO_GETINFO_STDVARIABLE = 6;

// Standard variables of the font that GETINFO_STDVAR can ask for.
constexpr DWORD FNT_INFO_FONTHEIGHT = 4;  // in 1/1200 inch

// The record of UFO_GETINFO_STDVARIABLE: the caller sets dwSize (the whole
// record), dwNumOfVariable and each dwStdVarID; the callback fills each
// lStdVariable.
struct GETINFO_STDVAR {
  DWORD dwSize;
  DWORD dwNumOfVariable;
  struct {
    DWORD dwStdVarID;
    LONG lStdVariable;
  } StdVar[1];
};
using PGETINFO_STDVAR = GETINFO_STDVAR*;
static_assert(sizeof(GETINFO_STDVAR) == 16);

// A font command of the GPD: dwCount bytes at pubCommand, not terminated.
struct FINVOCATION {
  DWORD dwCount;
  PBYTE pubCommand;
};
using PFINVOCATION = FINVOCATION*;

// Records that only callbacks answering E_NOTIMPL receive.
struct IPPARAMS;
using PIPPARAMS = IPPARAMS*;
struct OEMMEMORYUSAGE;
using POEMMEMORYUSAGE = OEMMEMORYUSAGE*;
using HGLYPH = ULONG;

// ---- Interfaces ----

struct IPrintOemCommon : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize,
                                            PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) = 0;

 protected:
  ~IPrintOemCommon() = default;
};

struct IPrintOemEngine : IPrintOemCommon {
  virtual HRESULT STDMETHODCALLTYPE EnableDriver(DWORD dwDriverVersion, DWORD cbSize,
                                                 DRVENABLEDATA* pded) = 0;
  virtual HRESULT STDMETHODCALLTYPE DisableDriver() = 0;
  // Stores the plug-in's per-device block through pDevOem.
  virtual HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName,
                                               ULONG cPatterns, HSURF* phsurfPatterns,
                                               ULONG cjGdiInfo, GDIINFO* pGdiInfo,
                                               ULONG cjDevInfo, DEVINFO* pDevInfo,
                                               DRVENABLEDATA* pded, PDEVOEM* pDevOem) = 0;
  virtual HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ pdevobj) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) = 0;

 protected:
  ~IPrintOemEngine() = default;
};

struct IPrintOemUni : IPrintOemEngine {
  // Unidrv hands over its helper interface (IPrintOemDriverUni).
  virtual HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* pIUnknown) = 0;
  // S_OK for a callback the plug-in implements, S_FALSE otherwise.
  virtual HRESULT STDMETHODCALLTYPE GetImplementedMethod(PSTR pMethodName) = 0;
  virtual HRESULT STDMETHODCALLTYPE DriverDMS(PVOID pDevObj, PVOID pBuffer, DWORD cbSize,
                                              PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE CommandCallback(PDEVOBJ pdevobj, DWORD dwCallbackID,
                                                    DWORD dwCount, PDWORD pdwParams,
                                                    INT* piResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE ImageProcessing(PDEVOBJ pdevobj, PBYTE pSrcBitmap,
                                                    BITMAPINFOHEADER* pBitmapInfoHeader,
                                                    PBYTE pColorTable, DWORD dwCallbackID,
                                                    PIPPARAMS pIPParams, PBYTE* ppbResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE FilterGraphics(PDEVOBJ pdevobj, PBYTE pBuf, DWORD dwLen) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compression(PDEVOBJ pdevobj, PBYTE pInBuf, PBYTE pOutBuf,
                                                DWORD dwInLen, DWORD dwOutLen, INT* piResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE HalftonePattern(PDEVOBJ pdevobj, PBYTE pHTPattern,
                                                    DWORD dwHTPatternX, DWORD dwHTPatternY,
                                                    DWORD dwHTNumPatterns, DWORD dwCallbackID,
                                                    PBYTE pResource, DWORD dwResourceSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE MemoryUsage(PDEVOBJ pdevobj,
                                                POEMMEMORYUSAGE pMemoryUsage) = 0;
  virtual HRESULT STDMETHODCALLTYPE TTYGetInfo(PDEVOBJ pdevobj, DWORD dwInfoIndex,
                                               PVOID pOutputBuf, DWORD dwSize,
                                               DWORD* pcbcNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE DownloadFontHeader(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj,
                                                       DWORD* pdwResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE DownloadCharGlyph(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj,
                                                      HGLYPH hGlyph, PDWORD pdwWidth,
                                                      DWORD* pdwResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE TTDownloadMethod(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj,
                                                     DWORD* pdwResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE OutputCharStr(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj,
                                                  DWORD dwType, DWORD dwCount, PVOID pGlyph) = 0;
  // Sends the font-selection command `pFInv` for the font `pUFObj`.
  virtual HRESULT STDMETHODCALLTYPE SendFontCmd(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj,
                                                PFINVOCATION pFInv) = 0;
  virtual HRESULT STDMETHODCALLTYPE TextOutAsBitmap(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo,
                                                    CLIPOBJ* pco, RECTL* prclExtra,
                                                    RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                                    BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                                    MIX mix) = 0;

 protected:
  ~IPrintOemUni() = default;
};

struct IPrintOemUni2 : IPrintOemUni {
  // Every byte of Unidrv's spool output for the device, on its way to the
  // spooler; *pcbWritten receives the count written.
  virtual HRESULT STDMETHODCALLTYPE WritePrinter(PDEVOBJ pdevobj, PVOID pBuf, DWORD cbBuffer,
                                                 PDWORD pcbWritten) = 0;

 protected:
  ~IPrintOemUni2() = default;
};
