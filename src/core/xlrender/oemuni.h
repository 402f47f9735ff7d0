// The render callback object: the IPrintOemUni2 object through which Unidrv
// drives the plug-in.  Most methods pass to the operation that does the
// work (information, private DEVMODE, enable and disable, command
// callback); the decisions of its own are which methods it implements, the
// colour of a managed printer's DEVMODE, the font-selection command and
// the route of Unidrv's spool output.
#pragma once

#include "platform/base/windef.h"
#include "platform/unidrv/printoem.h"
#include "platform/unidrv/printoemuni.h"

// Keeps just two pieces of state of its own, a reference count and one owned reference to the
// driver's helper interface; what belongs to a print job arrives through the arguments, chiefly
// the PDEVOBJ. Unidrv hands over the helper through PublishDriverInterface and asks
// GetImplementedMethod by name which of the optional methods to call. Around a device's rendering
// calls stand EnablePDEV and DisablePDEV, with ResetPDEV between an old and a new device when
// settings change in mid-document. Callers hold the object by COM rules, so its lifetime follows
// AddRef and Release and not a scope.
class IQVZNR7RenderCB final : public IPrintOemUni2 {
 public:
  // No helper interface, reference count 1; counted as a live object of
  // the server.
  IQVZNR7RenderCB();
  // Releases the helper interface when one is still held.
  virtual ~IQVZNR7RenderCB();
  // A copy would hold the same helper pointer without a reference of its own, and the two
  // destructors would release it twice.
  IQVZNR7RenderCB(const IQVZNR7RenderCB&) = delete;
  IQVZNR7RenderCB& operator=(const IQVZNR7RenderCB&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  // The count of 1 set at construction belongs to the creator, so AddRef is for further holders
  // and the creator still owes one Release.
  ULONG STDMETHODCALLTYPE AddRef() override;
  // By COM's rule the call that brings the count to zero ends the object, so a caller may not use
  // its pointer after giving up its reference.
  ULONG STDMETHODCALLTYPE Release() override;

  // IPrintOemCommon
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize,
                                    PDWORD pcbNeeded) override;
  HRESULT STDMETHODCALLTYPE DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) override;

  // IPrintOemEngine
  HRESULT STDMETHODCALLTYPE EnableDriver(DWORD dwDriverVersion, DWORD cbSize,
                                         DRVENABLEDATA* pded) override;
  HRESULT STDMETHODCALLTYPE DisableDriver() override;
  // What is stored through pDevOem is the plug-in's own per-device block; Unidrv carries it in the
  // PDEVOBJ of later calls for this device, until DisablePDEV.
  HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns,
                                       HSURF* phsurfPatterns, ULONG cjGdiInfo, GDIINFO* pGdiInfo,
                                       ULONG cjDevInfo, DEVINFO* pDevInfo, DRVENABLEDATA* pded,
                                       PDEVOEM* pDevOem) override;
  HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ pdevobj) override;
  // Both devices exist during this call, which makes it the place to carry state from the old
  // block to the new one before the old device is disabled.
  HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) override;

  // IPrintOemUni
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* pIUnknown) override;
  // The interface's methods are pure virtual, so an override below does not show that Unidrv uses
  // it; the answer given here for the method's name decides. The name comes as an ANSI string.
  HRESULT STDMETHODCALLTYPE GetImplementedMethod(PSTR pMethodName) override;
  HRESULT STDMETHODCALLTYPE DriverDMS(PVOID pDevObj, PVOID pBuffer, DWORD cbSize,
                                      PDWORD pcbNeeded) override;
  // pdwParams holds dwCount values, so a parameter may be read only after dwCount has been checked
  // against its index.
  HRESULT STDMETHODCALLTYPE CommandCallback(PDEVOBJ pdevobj, DWORD dwCallbackID, DWORD dwCount,
                                            PDWORD pdwParams, INT* piResult) override;
  HRESULT STDMETHODCALLTYPE ImageProcessing(PDEVOBJ pdevobj, PBYTE pSrcBitmap,
                                            BITMAPINFOHEADER* pBitmapInfoHeader,
                                            PBYTE pColorTable, DWORD dwCallbackID,
                                            PIPPARAMS pIPParams, PBYTE* ppbResult) override;
  HRESULT STDMETHODCALLTYPE FilterGraphics(PDEVOBJ pdevobj, PBYTE pBuf, DWORD dwLen) override;
  HRESULT STDMETHODCALLTYPE Compression(PDEVOBJ pdevobj, PBYTE pInBuf, PBYTE pOutBuf,
                                        DWORD dwInLen, DWORD dwOutLen, INT* piResult) override;
  HRESULT STDMETHODCALLTYPE HalftonePattern(PDEVOBJ pdevobj, PBYTE pHTPattern,
                                            DWORD dwHTPatternX, DWORD dwHTPatternY,
                                            DWORD dwHTNumPatterns, DWORD dwCallbackID,
                                            PBYTE pResource, DWORD dwResourceSize) override;
  HRESULT STDMETHODCALLTYPE MemoryUsage(PDEVOBJ pdevobj, POEMMEMORYUSAGE pMemoryUsage) override;
  HRESULT STDMETHODCALLTYPE TTYGetInfo(PDEVOBJ pdevobj, DWORD dwInfoIndex, PVOID pOutputBuf,
                                       DWORD dwSize, DWORD* pcbcNeeded) override;
  HRESULT STDMETHODCALLTYPE DownloadFontHeader(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj,
                                               DWORD* pdwResult) override;
  HRESULT STDMETHODCALLTYPE DownloadCharGlyph(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, HGLYPH hGlyph,
                                              PDWORD pdwWidth, DWORD* pdwResult) override;
  HRESULT STDMETHODCALLTYPE TTDownloadMethod(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj,
                                             DWORD* pdwResult) override;
  HRESULT STDMETHODCALLTYPE OutputCharStr(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD dwType,
                                          DWORD dwCount, PVOID pGlyph) override;
  HRESULT STDMETHODCALLTYPE SendFontCmd(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj,
                                        PFINVOCATION pFInv) override;
  HRESULT STDMETHODCALLTYPE TextOutAsBitmap(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo,
                                            CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                                            BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque,
                                            POINTL* pptlOrg, MIX mix) override;

  // IPrintOemUni2
  HRESULT STDMETHODCALLTYPE WritePrinter(PDEVOBJ pdevobj, PVOID pBuf, DWORD cbBuffer,
                                         PDWORD pcbWritten) override;

 private:
  IPrintOemDriverUni* m_pOEMHelp;  // one reference held while set
  // Starts at 1 for the creator.
  LONG m_cRef;
};
