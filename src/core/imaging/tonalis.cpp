#include "core/imaging/tonalis.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/common/cqvcommon.h"
#include "core/common/dependentfiles.h"
#include "core/imaging/dibprocessor.h"
#include "core/imaging/tonalispcl6.h"
#include "core/xlrender/oempdev.h"
#include "libs/imaging/alphamask.h"
#include "libs/imaging/colorconverter.h"
#include "libs/imaging/imagesize.h"
#include "libs/imaging/photoimage.h"
#include "libs/imaging/surfaceconversion.h"
#include "libs/imaging/surfacehelpers.h"
#include "libs/imaging/surfacepool.h"
#include "libs/imaging/surfacestretch.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/debugapi.h"
#include "shared/memory/memory.h"

CTonalis::CTonalis() {
  m_pDibProcessor = new CDibProcessor();
  m_pColorConverter = new imaging::ColorConverter();
  m_pSurfacePool = new imaging::SurfacePool();
}

CTonalis::~CTonalis() {
  DeleteOwnedObject(&m_pDibProcessor);
  DeleteOwnedObject(&m_pSurfacePool);
  DeleteOwnedObject(&m_pColorConverter);
}

void CTonalis::BeginBlit(SURFOBJ* source, SURFOBJ* mask) {
  if (m_pSurfacePool != nullptr) m_pSurfacePool->Pin(source, mask);
}

void CTonalis::EndBlit() {
  if (m_pSurfacePool != nullptr) m_pSurfacePool->ReleaseAll();
}

int CTonalis::ClassifyImage(const SURFOBJ* surface) const {
  return imaging::IsPhotoImage(surface);
}

BYTE* CTonalis::NormalizeOrientation(SURFOBJ* surface, RECTL* destination) {
  if (surface == nullptr || destination == nullptr) return nullptr;
  const ULONG format = surface->iBitmapFormat;
  imaging::SurfaceRows rows;
  if ((format != BMF_8BPP && format != BMF_GRAYALPHA && format != BMF_24BPP &&
       format != BMF_32BPP) ||
      !imaging::CappedSurfaceRows(surface, &rows))
    return nullptr;
  if (destination->bottom < destination->top) {
    std::swap(destination->top, destination->bottom);
    surface->pvScan0 = rows.Row(rows.height - 1);
    surface->lDelta = -surface->lDelta;
    surface->fjBitmap ^= BMF_TOPDOWN;
    imaging::CappedSurfaceRows(surface, &rows);
  }
  if (destination->right >= destination->left) return nullptr;
  BYTE* mirrored = static_cast<BYTE*>(TrackedMalloc(surface->cjBits));
  if (mirrored == nullptr) return nullptr;
  std::swap(destination->left, destination->right);
  const uint32_t bpp = rows.bytesPerPixel;
  const BYTE* lowest = rows.Lowest();
  const size_t offset = size_t(lowest - static_cast<const BYTE*>(surface->pvBits));
  BYTE* newLowest = mirrored + offset;
  for (LONG y = 0; y < rows.height; ++y) {
    const BYTE* from = rows.Row(y);
    BYTE* to = newLowest + (from - lowest);
    for (LONG x = 0; x < rows.width; ++x)
      std::memcpy(to + size_t(x) * bpp, from + size_t(rows.width - 1 - x) * bpp, bpp);
  }
  surface->pvScan0 = newLowest + (static_cast<BYTE*>(surface->pvScan0) - lowest);
  surface->pvBits = mirrored;
  return mirrored;
}

namespace {

// Everything of the caller's objects that the output path may change,
// put back when the scope ends, with the mirrored pixels freed.
class CallerObjectsScope {
 public:
  CallerObjectsScope(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* sourceRect,
                     RECTL* destinationRect)
      : source_(source), clip_(clip), xlate_(xlate), sourceRect_(sourceRect),
        destinationRect_(destinationRect), savedSource_(*source), savedSourceRect_(*sourceRect),
        savedDestinationRect_(*destinationRect) {
    if (clip != nullptr) savedClip_ = *clip;
    if (xlate != nullptr) savedXlate_ = *xlate;
  }
  ~CallerObjectsScope() {
    *source_ = savedSource_;
    *sourceRect_ = savedSourceRect_;
    *destinationRect_ = savedDestinationRect_;
    if (clip_ != nullptr) *clip_ = savedClip_;
    if (xlate_ != nullptr) *xlate_ = savedXlate_;
    FreeAndNull(&mirrored_);
  }
  CallerObjectsScope(const CallerObjectsScope&) = delete;
  CallerObjectsScope& operator=(const CallerObjectsScope&) = delete;
  void TakeMirrored(BYTE* mirrored) { mirrored_ = mirrored; }

 private:
  SURFOBJ* source_;
  CLIPOBJ* clip_;
  XLATEOBJ* xlate_;
  RECTL* sourceRect_;
  RECTL* destinationRect_;
  SURFOBJ savedSource_;
  RECTL savedSourceRect_;
  RECTL savedDestinationRect_;
  CLIPOBJ savedClip_{};
  XLATEOBJ savedXlate_{};
  BYTE* mirrored_ = nullptr;
};

// A converted descriptor made a pooled surface (its buffer taken over);
// NULL when the pool cannot have it.
SURFOBJ* PoolDescriptor(imaging::SurfacePool* pool, SURFOBJ* descriptor) {
  SURFOBJ* made = pool->CreateSurface(nullptr, descriptor->sizlBitmap.cx,
                                      descriptor->sizlBitmap.cy, 0, descriptor->iBitmapFormat,
                                      descriptor->fjBitmap, descriptor->pvBits);
  if (made == nullptr) FreeAndNull(&descriptor->pvBits);
  descriptor->pvBits = nullptr;
  return made;
}

}  // namespace

ULONG CTonalis::OutputImage(PDEVOBJ pdevobj, OEMPDEV* block, SURFOBJ* source, SURFOBJ* mask,
                            CLIPOBJ* clip, XLATEOBJ* xlate, BRUSHOBJ* brush, RECTL* sourceRect,
                            RECTL* destinationRect, POINTL* origin, ROP4 rop4, int photoClass) {
  if (source == nullptr || block == nullptr || sourceRect == nullptr ||
      destinationRect == nullptr || m_pSurfacePool == nullptr) {
    return kImageDeclined;
  }
  CallerObjectsScope scope(source, clip, xlate, sourceRect, destinationRect);
  if (destinationRect->right < destinationRect->left ||
      destinationRect->bottom < destinationRect->top) {
    scope.TakeMirrored(NormalizeOrientation(source, destinationRect));
  }
  const ULONG format = source->iBitmapFormat;
  if (format != BMF_JPEG && format != BMF_8BPP && format != BMF_GRAYALPHA &&
      format != BMF_24BPP && format != BMF_32BPP) {
    return kImageDeclined;
  }
  const BOOL imageMode = block->dwImageKind == 2;
  const DWORD jpegEnable = block->dwJPEGMode;

  if (format == BMF_JPEG) {
    imaging::AdjustDestinationRect(source, sourceRect, destinationRect, clip);
    return WriteImage(pdevobj, source, nullptr, clip, xlate, brush, sourceRect, destinationRect,
                      origin, rop4, ImageCompressionKind::kPassThroughJpeg, imageMode, photoClass,
                      jpegEnable);
  }
  if (format == BMF_32BPP && block->bPNGTransparencyOnDevice) {
    imaging::AdjustDestinationRect(source, sourceRect, destinationRect, clip);
    return WriteImage(pdevobj, source, nullptr, clip, xlate, nullptr, sourceRect,
                      destinationRect, origin, rop4, ImageCompressionKind::kPngWithAlpha,
                      imageMode, photoClass, jpegEnable);
  }

  const ImageCompressionKind kind =
      jpegEnable == imaging::kJpegEnableAuto || jpegEnable == imaging::kJpegEnableMaximum
          ? ImageCompressionKind::kRasterMayBeJpeg
          : ImageCompressionKind::kRasterNoJpeg;
  const bool withAlpha = format == BMF_32BPP || format == BMF_GRAYALPHA;
  // The blit's own mask goes with raster rows only when it covers the
  // source rectangle from the surface's origin.
  if (mask != nullptr &&
      (withAlpha || sourceRect->left != 0 || sourceRect->top != 0 ||
       mask->sizlBitmap.cx != sourceRect->right || mask->sizlBitmap.cy != sourceRect->bottom)) {
    return kImageDeclined;
  }
  if (!withAlpha) {
    // The writer reads the blit's own rows, top row first, and swaps red
    // and blue of 24-bit pixels as it reads them: the converted copy that
    // the rows stand for is never made.
    SURFOBJ view{};
    RECTL rect = *sourceRect;
    if (!imaging::ViewSurfaceFormat(source, &view, &rect, format == BMF_24BPP))
      return kImageDeclined;
    return WriteImage(pdevobj, &view, mask, clip, xlate, nullptr, &rect, destinationRect, origin,
                      rop4, kind, imageMode, photoClass, jpegEnable);
  }
  const LONG sourceWidth = std::abs(sourceRect->right - sourceRect->left);
  const LONG sourceHeight = std::abs(sourceRect->bottom - sourceRect->top);
  SURFOBJ colourPart{}, alphaPart{};
  RECTL rect = *sourceRect;
  if (!imaging::ConvertSurfaceFormat(source, &colourPart, &alphaPart, &rect, format == BMF_32BPP,
                                     imaging::RowOrder::kTopDown)) {
    return kImageDeclined;
  }
  SURFOBJ* colour = PoolDescriptor(m_pSurfacePool, &colourPart);
  SURFOBJ* alpha = alphaPart.pvBits != nullptr ? PoolDescriptor(m_pSurfacePool, &alphaPart) : nullptr;
  if (colour == nullptr) {
    m_pSurfacePool->Release(&alpha);
    return kImageDeclined;
  }
  SURFOBJ* imageMask = nullptr;
  if (alpha != nullptr) {
    const LONG destWidth = std::abs(destinationRect->right - destinationRect->left);
    const LONG destHeight = std::abs(destinationRect->bottom - destinationRect->top);
    const double rx = destWidth != 0 ? double(sourceWidth) / destWidth : 1.0;
    const double ry = destHeight != 0 ? double(sourceHeight) / destHeight : 1.0;
    if (rx <= 0.5 || ry <= 0.5) {
      SURFOBJ* scaled = alpha;
      const imaging::StretchScaling scaling{0.5 / rx, 0.5 / ry, BMF_8BPP};
      if (imaging::StretchSurface(&scaled, scaling, nullptr, nullptr) && scaled != alpha) {
        m_pSurfacePool->Release(&alpha);
        alpha = m_pSurfacePool->Track(scaled) ? scaled : nullptr;
      }
    }
    if (alpha != nullptr && imaging::MakeMaskFromAlpha(alpha) == 1) m_pSurfacePool->Release(&alpha);
    imageMask = alpha;
  }
  const ULONG result = WriteImage(pdevobj, colour, imageMask, clip, xlate, nullptr, &rect,
                                  destinationRect, origin, rop4, kind, imageMode, photoClass,
                                  jpegEnable);
  m_pSurfacePool->Release(&colour);
  m_pSurfacePool->Release(&alpha);
  return result;
}

BOOL CTonalis::LoadVdrLibrary(PDEVOBJ pdevobj) {
  if (m_bVdrLoaded) return TRUE;
  if (!m_bLoadPending) return m_bVdrLoaded;
  if (m_pDibProcessor == nullptr) {
    m_pDibProcessor = new CDibProcessor();
    if (m_pDibProcessor == nullptr) {
      m_bLoadPending = FALSE;
      return FALSE;
    }
  }
  m_bVdrLoaded = FALSE;
  if (pdevobj == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }

  WCHAR name[kGPDOptionUnits] = {};
  CHAR scratch[kGPDOptionUnits] = {};
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  if (block != nullptr && block->pQVCommon != nullptr)
    block->pQVCommon->IReadConcealUIGPDOptionFromRender(pdevobj, u"QVMHDLLName", name, scratch,
                                                        FALSE);
  WCHAR* path = nullptr;
  if (name[0] != 0) {
    OutputDebugStringA("~~~***Found the VDR DLL name from the GPD!!***~~~\n");
    if (FindDependentFilePath(pdevobj->hPrinter, &path, name) && path != nullptr) {
      OutputDebugStringA(
          "~~~***Found the VDR DLL in dependent file list of the driver and determined the "
          "path!!***~~~\n");
    } else {
      path = nullptr;
      OutputDebugStringA(
          "~~~***Failed to find VDR DLL in dependent file list of driver; did NOT get the VDR "
          "DLL path!!***~~~\n");
    }
  } else {
    OutputDebugStringA("~~~***Failed to find the VDR DLL name in the GPD; giving up!!***~~~\n");
  }
  if (path != nullptr) {
    if (m_pDibProcessor->LoadLibrary(path)) m_bVdrLoaded = TRUE;
    FreeAndNull(&path);
  }
  m_bLoadPending = FALSE;
  return m_bVdrLoaded;
}
