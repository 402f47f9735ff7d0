/*
 * Implements the COM object through which Unidrv calls the render module. Most working methods are
 * thin: they pass the call to the services object or to the XLRender functions and turn a BOOL
 * into an HRESULT. Font commands and printer output are handled here. The object holds one
 * reference to Unidrv's helper interface, taken by PublishDriverInterface and lent to each
 * EnablePDEV, so publishing has to come before enabling. GetImplementedMethod tells Unidrv which
 * methods are worth calling.
 */
#include "core/xlrender/oemuni.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/common/cqvcommon.h"
#include "core/pclxl/xlstream.h"
#include "core/xlrender/classfactory.h"
#include "core/xlrender/cmdcb.h"
#include "core/xlrender/copycapture.h"
#include "core/xlrender/enable.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/gdi/wingdi.h"
#include "platform/spooler/winspool.h"
#include "shared/devicerendertypehandler.h"
#include "shared/printeraccess.h"
#include "shared/trace/trace.h"

namespace {

HRESULT FromBool(BOOL ok) { return ok ? S_OK : E_FAIL; }

// The methods Unidrv may call; every other one answers S_FALSE.
constexpr const char* kImplementedMethods[] = {
    "GetInfo",    "DevMode",     "EnableDriver",    "DisableDriver", "EnablePDEV",
    "DisablePDEV", "ResetPDEV", "CommandCallback", "SendFontCmd",   "WritePrinter",
};

// The font command: at most 99 characters in a buffer of 100.
constexpr size_t kFontCommandBuffer = 100;
constexpr char kHeightMarker[] = "#HEIGHT";
constexpr size_t kHeightMarkerLength = sizeof kHeightMarker - 1;
// Heights of 1000 points or more are written as this.
constexpr float kLargestFontPoints = 999.75f;

// The font height (1/1200 inch) from the font object's information
// callback; FALSE when there is no callback or it fails.
BOOL QueryFontHeight(PUNIFONTOBJ pUFObj, LONG* height) {
  if (pUFObj == nullptr || pUFObj->pfnGetInfo == nullptr) return FALSE;
  GETINFO_STDVAR query{};
  // The callback is told the structure's size and that one variable is asked for; the answer comes
  // back in the same structure.
  query.dwSize = sizeof query;
  query.dwNumOfVariable = 1;
  query.StdVar[0].dwStdVarID = FNT_INFO_FONTHEIGHT;
  DWORD needed = 0;
  if (!pUFObj->pfnGetInfo(pUFObj, UFO_GETINFO_STDVARIABLE, &query, sizeof query, &needed)) {
    return FALSE;
  }
  *height = query.StdVar[0].lStdVariable;
  return TRUE;
}

}  // namespace

// Starts with one reference, which belongs to whoever creates the object. The creation notice here
// is matched by the one in the destructor.
IQVZNR7RenderCB::IQVZNR7RenderCB() : m_pOEMHelp(nullptr), m_cRef(1) {
  RenderServerObjectCreated();
}

IQVZNR7RenderCB::~IQVZNR7RenderCB() {
  // Covers an object destroyed without DisableDriver; after DisableDriver the pointer is NULL and
  // nothing is released twice.
  if (m_pOEMHelp != nullptr) {
    m_pOEMHelp->Release();
    m_pOEMHelp = nullptr;
  }
  RenderServerObjectDestroyed();
}

// All three interface ids get the same IPrintOemUni2 pointer, so IUnknown comparisons of the
// object hold. For an unknown id *ppv is set to NULL.
HRESULT IQVZNR7RenderCB::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemUni2) ||
      IsEqualIID(riid, IID_IPrintOemUni)) {
    *ppv = static_cast<IPrintOemUni2*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG IQVZNR7RenderCB::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

ULONG IQVZNR7RenderCB::Release() {
  // Works with the returned count rather than reading m_cRef again, since another thread may
  // already have destroyed the object by then.
  const LONG remaining = InterlockedDecrement(&m_cRef);
  if (remaining == 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(remaining);
}

HRESULT IQVZNR7RenderCB::GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) {
  // A services object made for this one call; no device block is needed.
  CQVCommon common;
  return FromBool(common.OEMGetInfo(dwMode, pBuffer, cbSize, pcbNeeded, TRUE));
}

HRESULT IQVZNR7RenderCB::DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) {
  CQVCommon common;
  // The common handling has to succeed first, because the colour below is written over its output.
  if (!common.OEMDevMode(dwMode, pOemDMParam, 0)) return E_FAIL;
  // A managed printer's converted or merged settings carry the colour of
  // its configured render type.
  if ((dwMode == OEMDM_CONVERT || dwMode == OEMDM_MERGE) && pOemDMParam != nullptr &&
      pOemDMParam->pPublicDMOut != nullptr && IsCalvoriaPrinter(pOemDMParam->hPrinter)) {
    CDeviceRenderTypeHandler renderType(pOemDMParam->hPrinter);
    // Only render type 1 gives colour; every other answer gives monochrome.
    if (renderType.GetRenderType(FALSE) == 1) {
      pOemDMParam->pPublicDMOut->dmColor = DMCOLOR_COLOR;
      TraceLog("XLRender::DevMode() - setting dmColor to DMCOLOR_COLOR");
    } else {
      pOemDMParam->pPublicDMOut->dmColor = DMCOLOR_MONOCHROME;
      TraceLog("XLRender::DevMode() - setting dmColor to DMCOLOR_MONOCHROME");
    }
  }
  return S_OK;
}

HRESULT IQVZNR7RenderCB::EnableDriver(DWORD dwDriverVersion, DWORD cbSize, DRVENABLEDATA* pded) {
  return FromBool(XLRender::OEMEnableDriver(dwDriverVersion, cbSize, pded));
}

HRESULT IQVZNR7RenderCB::DisableDriver() {
  // Clearing the pointer after the release lets a later PublishDriverInterface take a new helper.
  if (m_pOEMHelp != nullptr) {
    m_pOEMHelp->Release();
    m_pOEMHelp = nullptr;
  }
  return S_OK;
}

HRESULT IQVZNR7RenderCB::EnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns,
                                    HSURF* phsurfPatterns, ULONG cjGdiInfo, GDIINFO* pGdiInfo,
                                    ULONG cjDevInfo, DEVINFO* pDevInfo, DRVENABLEDATA* pded,
                                    PDEVOEM* pDevOem) {
  // The helper is passed without an added reference and the device block only borrows it, so it
  // must not be released while a block still uses it.
  return XLRender::EnablePDEV(pdevobj, pPrinterName, cPatterns, phsurfPatterns, cjGdiInfo,
                              pGdiInfo, cjDevInfo, pDevInfo, pded, pDevOem, m_pOEMHelp);
}

HRESULT IQVZNR7RenderCB::DisablePDEV(PDEVOBJ pdevobj) {
  XLRender::OEMDisablePDEV(pdevobj);
  return S_OK;
}

HRESULT IQVZNR7RenderCB::ResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) {
  return FromBool(XLRender::OEMResetPDEV(pdevobjOld, pdevobjNew));
}

// Keeps the first helper: later calls succeed without looking at their argument. The reference
// that QueryInterface returns is the one that DisableDriver or the destructor releases.
HRESULT IQVZNR7RenderCB::PublishDriverInterface(IUnknown* pIUnknown) {
  if (m_pOEMHelp != nullptr) return S_OK;
  if (pIUnknown == nullptr) return E_FAIL;
  void* helper = nullptr;
  if (FAILED(pIUnknown->QueryInterface(IID_IPrintOemDriverUni, &helper)) || helper == nullptr) {
    m_pOEMHelp = nullptr;
    return E_FAIL;
  }
  m_pOEMHelp = static_cast<IPrintOemDriverUni*>(helper);
  return S_OK;
}

// The comparison is case-sensitive. A method that exists only to return E_NOTIMPL, such as
// Compression, is not in the list and answers S_FALSE.
HRESULT IQVZNR7RenderCB::GetImplementedMethod(PSTR pMethodName) {
  if (pMethodName == nullptr) return S_FALSE;
  for (const char* name : kImplementedMethods) {
    if (std::strcmp(pMethodName, name) == 0) return S_OK;
  }
  return S_FALSE;
}

// This method and the other E_NOTIMPL ones fill the interface; none of them touches its arguments.
// Giving one a body also needs its name in kImplementedMethods, or GetImplementedMethod keeps
// answering S_FALSE for it.
HRESULT IQVZNR7RenderCB::DriverDMS(PVOID, PVOID, DWORD, PDWORD) { return E_NOTIMPL; }

HRESULT IQVZNR7RenderCB::CommandCallback(PDEVOBJ pdevobj, DWORD dwCallbackID, DWORD dwCount,
                                         PDWORD pdwParams, INT* /*piResult*/) {
  return OEMCommandCallback(pdevobj, dwCallbackID, dwCount, pdwParams);
}

HRESULT IQVZNR7RenderCB::ImageProcessing(PDEVOBJ, PBYTE, BITMAPINFOHEADER*, PBYTE, DWORD,
                                         PIPPARAMS, PBYTE*) {
  return E_NOTIMPL;
}

HRESULT IQVZNR7RenderCB::FilterGraphics(PDEVOBJ, PBYTE, DWORD) { return E_NOTIMPL; }

HRESULT IQVZNR7RenderCB::Compression(PDEVOBJ, PBYTE, PBYTE, DWORD, DWORD, INT*) {
  return E_NOTIMPL;
}

HRESULT IQVZNR7RenderCB::HalftonePattern(PDEVOBJ, PBYTE, DWORD, DWORD, DWORD, DWORD, PBYTE,
                                         DWORD) {
  return E_NOTIMPL;
}

HRESULT IQVZNR7RenderCB::MemoryUsage(PDEVOBJ, POEMMEMORYUSAGE) { return E_NOTIMPL; }

HRESULT IQVZNR7RenderCB::TTYGetInfo(PDEVOBJ, DWORD, PVOID, DWORD, DWORD*) { return E_NOTIMPL; }

HRESULT IQVZNR7RenderCB::DownloadFontHeader(PDEVOBJ, PUNIFONTOBJ, DWORD*) { return E_NOTIMPL; }

HRESULT IQVZNR7RenderCB::DownloadCharGlyph(PDEVOBJ, PUNIFONTOBJ, HGLYPH, PDWORD, DWORD*) {
  return E_NOTIMPL;
}

HRESULT IQVZNR7RenderCB::TTDownloadMethod(PDEVOBJ, PUNIFONTOBJ, DWORD*) { return E_NOTIMPL; }

HRESULT IQVZNR7RenderCB::OutputCharStr(PDEVOBJ, PUNIFONTOBJ, DWORD, DWORD, PVOID) {
  return E_NOTIMPL;
}

// Sends a font selection command, with the first "#HEIGHT" in it replaced by the size in points.
// An empty command, or one whose height cannot be found, sends nothing and still returns S_OK.
HRESULT IQVZNR7RenderCB::SendFontCmd(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, PFINVOCATION pFInv) {
  if (pFInv == nullptr || pFInv->dwCount == 0 || pFInv->pubCommand == nullptr) return S_OK;
  char text[kFontCommandBuffer] = {};
  // The command need not be terminated: copying ends at its count, at a zero byte or after 99
  // characters. The zero-filled buffer then supplies the terminator that strstr needs.
  const size_t limit =
      pFInv->dwCount < kFontCommandBuffer - 1 ? pFInv->dwCount : kFontCommandBuffer - 1;
  size_t length = 0;
  while (length < limit && pFInv->pubCommand[length] != 0) ++length;
  std::memcpy(text, pFInv->pubCommand, length);

  if (char* marker = std::strstr(text, kHeightMarker)) {
    LONG height = 0;
    // Without the font's height the command cannot be completed: nothing
    // is sent rather than a command with a made-up size.
    if (!QueryFontHeight(pUFObj, &height)) return S_OK;
    // Converts 1/1200 inch to points: a height of 200 gives 12, so "s#HEIGHTV" becomes "s12.00V".
    // A height of 16667 gives 1000.02 and is written as 999.75.
    float points = static_cast<float>(height) * 72.0f / 1200.0f;
    if (points >= 1000.0f) points = kLargestFontPoints;
    // The tail is copied out first, because snprintf writes over the very bytes it would otherwise
    // read.
    const std::string rest(marker + kHeightMarkerLength);
    const size_t room = sizeof text - static_cast<size_t>(marker - text);
    // A height of 0 or more takes at most six characters against the marker's seven, so the text
    // does not grow; the bound on room covers the rest.
    std::snprintf(marker, room, "%.2f%s", static_cast<double>(points), rest.c_str());
  }

  const size_t out = std::strlen(text);
  if (out != 0) WriteSpoolBuf(pdevobj, text, static_cast<DWORD>(out));
  return S_OK;
}

HRESULT IQVZNR7RenderCB::TextOutAsBitmap(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*,
                                         BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
  return E_NOTIMPL;
}

// Sends a buffer to the spooler and to the copy capture. Anything short of a full write is a
// failure, though the caller still learns how many bytes went out.
HRESULT IQVZNR7RenderCB::WritePrinter(PDEVOBJ pdevobj, PVOID pBuf, DWORD cbBuffer,
                                      PDWORD pcbWritten) {
  DWORD written = 0;
  // Captures the count by reference, so each exit reports its current value: 0 before the spooler
  // was called, the real number after.
  auto report = [&](HRESULT hr) {
    if (pcbWritten != nullptr) *pcbWritten = written;
    return hr;
  };
  if (pdevobj == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return report(E_FAIL);
  }
  // An empty write succeeds before the buffer and the block are looked at, so a null buffer is
  // accepted with it.
  if (cbBuffer == 0) return report(S_OK);
  if (pBuf == nullptr) return report(E_FAIL);
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  if (block == nullptr || pdevobj->pPublicDM == nullptr) return report(E_FAIL);

  // The leading :: picks the spooler's function; without it the name would mean this method.
  const BOOL spooled = ::WritePrinter(pdevobj->hPrinter, pBuf, cbBuffer, &written);
  // The capture takes exactly what reached the printer, so that each replayed
  // copy equals the first; a short append marks the capture failed.
  BAppendToCopyCapture(block, pBuf, written);
  return report(spooled && written == cbBuffer ? S_OK : E_FAIL);
}
