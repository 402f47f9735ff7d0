#include "core/imaging/dibprocessor.h"

#include <cstring>

#include "core/xlrender/oempdev.h"
#include "libs/imaging/imagesize.h"
#include "libs/imaging/surfacehelpers.h"
#include "platform/base/wstr.h"
#include "platform/loader/libloader.h"
#include "shared/memory/memory.h"

namespace {

constexpr DWORD kDefaultResolution = 600;
constexpr LONG kDefaultLevel = 99;
constexpr uint64_t kMinEnhanceablePixels = 2500;

// Runs a call into the library: false when it threw.  The library is not
// part of this program, and nothing it throws may unwind through the
// plug-in.
template <typename F>
bool Guarded(F&& call) {
  try {
    call();
    return true;
  } catch (...) {
    return false;
  }
}

// resolution x drawn height / image height x 100 / divisor, in whole steps
// in that order, held within 32 bits.
DWORD EffectiveResolution(DWORD resolution, const RECTL* destination, LONG imageHeight,
                          DWORD divisor) {
  uint64_t drawn = uint64_t(imageHeight);
  if (destination != nullptr) {
    const int64_t height = int64_t(destination->bottom) - int64_t(destination->top);
    drawn = uint64_t(height < 0 ? -height : height);
  }
  const uint64_t value = uint64_t(resolution) * drawn / uint64_t(imageHeight) * 100 / divisor;
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : DWORD(value);
}

// The surface's pixels as the library reads them: rows of the padded
// width, one after another from the buffer's start, within its byte count.
bool HasLibraryLayout(const SURFOBJ* surface) {
  const uint64_t stride = imaging::SurfaceStrideOf(surface);
  const int64_t step = surface->lDelta;
  uint64_t rows = 0;
  return surface->pvBits != nullptr && stride != 0 &&
         uint64_t(step < 0 ? -step : step) == stride &&
         imaging::CappedProduct({stride, uint64_t(surface->sizlBitmap.cy)}, &rows) &&
         rows <= surface->cjBits;
}

// Checks the library's output description and completes it.  `format`
// receives the surface format and `allocation` the bytes the new pixels
// need: the most of the reported byte count and the height x row bytes
// before and after completion, so that the library's writes stay inside
// whichever it goes by.
bool CheckOutputDesc(MHImageDesc* output, ULONG* format, uint64_t* allocation) {
  *format = BitsPerPixelToFormat(output->dwBitsPerPixel);
  if (*format == 0 || output->lWidth <= 0 || output->lHeight <= 0) return false;
  const uint64_t stride = imaging::SurfaceStride(*format, output->lWidth);
  const uint64_t height = uint64_t(output->lHeight);
  const uint64_t reportedBytes = output->dwImageBytes;
  const uint64_t reportedRowBytes = output->dwRowBytes != 0 ? output->dwRowBytes : stride;
  uint64_t reportedRows = 0;
  if (stride == 0 || reportedBytes > imaging::kImageByteCap ||
      !imaging::CappedProduct({reportedRowBytes, height}, &reportedRows)) {
    return false;
  }
  if (output->dwImageBytes == 0 || output->dwRowBytes == 0) {
    uint64_t rows = 0;
    if (!imaging::CappedProduct({stride, height}, &rows)) return false;
    output->dwRowBytes = DWORD(stride);
    output->dwImageBytes = DWORD(rows);
  } else if (output->dwRowBytes < stride ||
             reportedBytes < uint64_t(output->dwRowBytes) * (height - 1) + stride) {
    // Rows narrower than their pixels, or a byte count that does not reach
    // the last row's pixels.
    return false;
  }
  *allocation = reportedBytes > reportedRows ? reportedBytes : reportedRows;
  return true;
}

}  // namespace

BOOL IsEnhanceableSurface(const SURFOBJ* surface) {
  if (surface == nullptr) return FALSE;
  if (surface->iBitmapFormat != BMF_24BPP && surface->iBitmapFormat != BMF_32BPP) return FALSE;
  const LONG width = surface->sizlBitmap.cx, height = surface->sizlBitmap.cy;
  if (width <= 0 || height <= 0) return FALSE;
  return uint64_t(width) * uint64_t(height) >= kMinEnhanceablePixels;
}

ULONG BitsPerPixelToFormat(DWORD bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: return BMF_1BPP;
    case 4: return BMF_4BPP;
    case 8: return BMF_8BPP;
    case 16: return BMF_16BPP;
    case 24: return BMF_24BPP;
    case 32: return BMF_32BPP;
    default: return 0;
  }
}

void InitEnhanceParams(MHEnhanceParams* params) {
  if (params == nullptr) return;
  std::memset(params, 0, sizeof(*params));
  params->dwSize = sizeof(MHEnhanceParams);
  params->dwDeviceResolution = kDefaultResolution;
  params->dwEffectiveResolution = 0;
  params->dwFlags = 1;
  params->lContrast = kDefaultLevel;
  params->lShadowDetail = kDefaultLevel;
  params->lSharpening = kDefaultLevel;
  params->lSmoothing = kDefaultLevel;
  params->lKeenEdge = kDefaultLevel;
  params->bSwitch1 = 0;
  params->bSwitch2 = 1;
  params->bSwitch3 = 0;
  params->bRedEyeReduction = 0;
  params->dwReserved = 0;
}

CDibProcessor::~CDibProcessor() {
  Unload();
  imaging::DeleteSurface(&m_pResultSurface);
}

void CDibProcessor::Unload() {
  if (m_pMHImageApi != nullptr && m_pfnMHApiDestroy != nullptr)
    Guarded([this] { m_pfnMHApiDestroy(m_pMHImageApi); });
  if (m_pMHBandApi != nullptr && m_pfnDestroyMHApi != nullptr)
    Guarded([this] { m_pfnDestroyMHApi(m_pMHBandApi); });
  m_pMHImageApi = nullptr;
  m_pMHBandApi = nullptr;
  FreeAndNull(&m_pDefaultParams);
  FreeAndNull(&m_pszLibraryPath);
  m_pfnCreateMHApi = nullptr;
  m_pfnDestroyMHApi = nullptr;
  m_pfnMHApiCreate = nullptr;
  m_pfnMHApiDestroy = nullptr;
  if (m_hModule != nullptr) FreeLibrary(m_hModule);
  m_hModule = nullptr;
}

BOOL CDibProcessor::LoadLibrary(const WCHAR* path) {
  if (m_pszLibraryPath != nullptr) return TRUE;
  const size_t length = wstr::Length(path, kDibLibraryPathUnits + 1);
  if (length == 0 || length > kDibLibraryPathUnits) return FALSE;

  const size_t pathBytes = (length + 1) * sizeof(WCHAR);
  m_pszLibraryPath = static_cast<WCHAR*>(ZeroFillBlock(TrackedMalloc(pathBytes), pathBytes));
  m_pDefaultParams = static_cast<MHEnhanceParams*>(TrackedMalloc(sizeof(MHEnhanceParams)));
  if (m_pszLibraryPath != nullptr && m_pDefaultParams != nullptr) {
    wstr::Copy(m_pszLibraryPath, length + 1, path);
    InitEnhanceParams(m_pDefaultParams);
    m_hModule = LoadLibraryW(m_pszLibraryPath);
  }
  if (m_hModule != nullptr) {
    m_pfnCreateMHApi = GetProcAddressAs<PFN_CreateMHApi>(m_hModule, kCreateMHApiExport);
    m_pfnDestroyMHApi = GetProcAddressAs<PFN_DestroyMHApi>(m_hModule, kDestroyMHApiExport);
    m_pfnMHApiCreate = GetProcAddressAs<PFN_MHApiCreate>(m_hModule, kMHApiCreateExport);
    m_pfnMHApiDestroy = GetProcAddressAs<PFN_MHApiDestroy>(m_hModule, kMHApiDestroyExport);
  }
  // Every export must be there before any object is made, so that each
  // object can be destroyed again.
  if (m_pfnCreateMHApi != nullptr && m_pfnDestroyMHApi != nullptr &&
      m_pfnMHApiCreate != nullptr && m_pfnMHApiDestroy != nullptr) {
    const bool made = Guarded([this] {
      m_pMHImageApi = m_pfnMHApiCreate();
      if (m_pMHImageApi != nullptr) m_pMHBandApi = m_pfnCreateMHApi();
    });
    if (made && m_pMHImageApi != nullptr && m_pMHBandApi != nullptr) return TRUE;
  }
  Unload();
  return FALSE;
}

BOOL CDibProcessor::DIBEnhance(const OEMPDEV* block, const DibEnhanceSource* description,
                               SURFOBJ* surface, const RECTL* destination, const RECTL* source,
                               SURFOBJ** result, DWORD divisor) {
  m_bEnhanced = FALSE;
  if (result != nullptr) *result = surface;
  if (block == nullptr || description == nullptr || surface == nullptr || source == nullptr ||
      result == nullptr || divisor == 0 || description->dwPath != kDibImagePath ||
      !IsEnhanceableSurface(surface) || !HasLibraryLayout(surface)) {
    return FALSE;
  }
  if (m_pfnMHApiCreate == nullptr || m_pfnMHApiDestroy == nullptr || m_pDefaultParams == nullptr)
    return FALSE;
  // A result the bridge still holds would be released under the library.
  if (surface == m_pResultSurface) return FALSE;

  InitEnhanceParams(m_pDefaultParams);
  MHImageApi* image = nullptr;
  if (!Guarded([&] { image = m_pfnMHApiCreate(); }) || image == nullptr) return FALSE;

  MHImageDesc input = {};
  input.dwSize = sizeof(MHImageDesc);
  input.lWidth = surface->sizlBitmap.cx;
  input.lHeight = surface->sizlBitmap.cy;
  input.dwBitsPerPixel = DWORD(imaging::SurfaceFormatBits(surface->iBitmapFormat));
  input.dwImageBytes = surface->cjBits;
  input.dwRowBytes = 0;

  // The photo levels given are the defaults (99, red-eye reduction 0), not
  // the user's; the block is left as it is.
  MHEnhanceParams params = *m_pDefaultParams;
  params.dwDeviceResolution = block->dwDeviceResolution;
  params.dwEffectiveResolution =
      EffectiveResolution(block->dwDeviceResolution, destination, input.lHeight, divisor);
  params.bSwitch1 = 1;
  params.bSwitch2 = 1;
  params.bSwitch3 = 0;
  params.bRedEyeReduction = 0;
  params.dwReserved = 0;

  // Whatever the library throws leaves the image as it was (or as it was
  // enhanced); its object is destroyed all the same.
  Guarded([&] {
    if (image->Initialize(surface->pvBits, &input, &params) == 0) {
      if (EnhanceIntoNewSurface(image, surface, source, input, result)) m_bEnhanced = TRUE;
      image->Uninitialize();
    }
  });
  Guarded([&] { m_pfnMHApiDestroy(image); });
  return m_bEnhanced;
}

BOOL CDibProcessor::EnhanceIntoNewSurface(MHImageApi* image, SURFOBJ* surface, const RECTL* source,
                                          const MHImageDesc& input, SURFOBJ** result) {
  MHImageDesc output = {};
  const int answer = image->GetOutputSize(source, &input, nullptr, &output);
  if (answer != MH_OUTPUT_NEW_IMAGE) return FALSE;  // unchanged, or nothing to do

  ULONG format = 0;
  uint64_t allocation = 0;
  if (!CheckOutputDesc(&output, &format, &allocation)) return FALSE;
  const MHImageDesc checked = output;

  ReleaseResultSurface(m_pResultSurface);
  void* bits = ZeroFillBlock(TrackedMalloc(size_t(allocation)), size_t(allocation));
  if (bits == nullptr) return FALSE;
  SURFOBJ* made = imaging::CreateSurface(surface->hdev, checked.lWidth, checked.lHeight,
                                         LONG(checked.dwRowBytes), format, 0, bits);
  if (made == nullptr) {
    FreeAndNull(&bits);
    return FALSE;
  }
  // What the library writes into its own description copy afterwards is
  // not read: the checked description stays the surface's.
  output = checked;
  int enhanced = -1;
  if (!Guarded([&] { enhanced = image->Enhance(source, &input, made->pvBits, &output); }) ||
      enhanced != 0) {
    imaging::DeleteSurface(&made);
    return FALSE;
  }
  made->cjBits = checked.dwImageBytes;
  m_pResultSurface = made;
  *result = made;
  return TRUE;
}

SURFOBJ* CDibProcessor::GetResultSurface() {
  SURFOBJ* surface = m_pResultSurface;
  m_pResultSurface = nullptr;
  return surface;
}

void CDibProcessor::ReleaseResultSurface(SURFOBJ* surface) {
  if (surface != nullptr && surface == m_pResultSurface) imaging::DeleteSurface(&m_pResultSurface);
}
