// The bridge to the photo-enhancement library: loads the library once per
// device, keeps its two long-lived objects, describes a surface to it and
// takes back the surface enhanced in place or a new one.  The library's
// answers are checked against the buffers they concern: nothing is read or
// written past a surface, whatever the library reports.
#pragma once

#include "platform/base/windef.h"
#include "platform/gdi/winddi.h"
#include "platform/photoenhance/mhapi.h"

struct OEMPDEV;

// Units of the library path, terminator not counted.
constexpr size_t kDibLibraryPathUnits = MAX_PATH;

// Which of the library's paths a description asks for.  Only the image
// path is served; the band path is not selected by any caller.
constexpr DWORD kDibImagePath = 1;

// What the caller says of the image it hands over.
struct DibEnhanceSource {
  DWORD dwPath;  // kDibImagePath
  ULONG iFormat;
  LONG lWidth;
  LONG lHeight;
  DWORD dwDeviceResolution;
};

// BMF_24BPP or BMF_32BPP with at least 2,500 pixels.
BOOL IsEnhanceableSurface(const SURFOBJ* surface);
// 1 -> BMF_1BPP, 4, 8, 16, 24, 32 -> BMF_4BPP ... BMF_32BPP; 0 otherwise.
ULONG BitsPerPixelToFormat(DWORD bitsPerPixel);
// The default parameter record: 44, 600, 0, 1, five levels of 99, the
// switch bytes 0, 1, 0, 0, reserved 0.
void InitEnhanceParams(MHEnhanceParams* params);

class CDibProcessor {
 public:
  CDibProcessor() = default;
  CDibProcessor(const CDibProcessor&) = delete;
  CDibProcessor& operator=(const CDibProcessor&) = delete;
  virtual ~CDibProcessor();

  // Loads the library at `path` (a full path, at most kDibLibraryPathUnits
  // units) and makes its image and band objects.  TRUE when both exist;
  // TRUE at once when a library is already held.  A failure (no path, no
  // library, a missing export, an object not made) leaves nothing held.
  BOOL LoadLibrary(const WCHAR* path);

  // Hands `surface` to the library.  *result receives the surface to use:
  // `surface` itself, or a new surface of the library's output, which the
  // bridge holds until GetResultSurface.  The answer (and Enhanced()) says
  // whether the library changed the image.  `destination` gives the size
  // the image is drawn at, `source` the rectangle handed to the library;
  // `divisor` scales the effective resolution (the caller gives 100).
  BOOL DIBEnhance(const OEMPDEV* block, const DibEnhanceSource* description, SURFOBJ* surface,
                  const RECTL* destination, const RECTL* source, SURFOBJ** result, DWORD divisor);
  BOOL Enhanced() const { return m_bEnhanced; }

  // Hands the held result surface over to the caller and forgets it.
  SURFOBJ* GetResultSurface();
  // Deletes `surface` when it is the held result surface.
  void ReleaseResultSurface(SURFOBJ* surface);

  BOOL IsLoaded() const { return m_pszLibraryPath != nullptr; }

 private:
  // Asks the image object for the library's output and makes the new
  // surface; TRUE when it became the result.
  BOOL EnhanceIntoNewSurface(MHImageApi* image, SURFOBJ* surface, const RECTL* source,
                             const MHImageDesc& input, SURFOBJ** result);
  void Unload();

  MHBandApi* m_pMHBandApi = nullptr;
  MHImageApi* m_pMHImageApi = nullptr;
  WCHAR* m_pszLibraryPath = nullptr;  // owned
  HMODULE m_hModule = nullptr;
  PFN_CreateMHApi m_pfnCreateMHApi = nullptr;
  PFN_DestroyMHApi m_pfnDestroyMHApi = nullptr;
  PFN_MHApiCreate m_pfnMHApiCreate = nullptr;
  PFN_MHApiDestroy m_pfnMHApiDestroy = nullptr;
  MHEnhanceParams* m_pDefaultParams = nullptr;  // owned
  SURFOBJ* m_pResultSurface = nullptr;          // owned until handed over
  BOOL m_bEnhanced = FALSE;
};
