#include "core/xlrender/blithooks.h"

#include <cstdint>

#include "core/imaging/cmdstore.h"
#include "core/imaging/tonalispcl6.h"
#include "core/xlrender/oempdev.h"
#include "libs/imaging/surfaceconversion.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"

namespace {

// A device handle that marks no device at all.
bool IsInvalidDevice(const void* handle) {
  return handle == nullptr || handle == reinterpret_cast<const void*>(intptr_t(-1));
}

// The device object and real block of an image blit's destination.  FALSE
// when the blit cannot go anywhere: ERROR_INVALID_DATA for a missing
// destination surface, no error code for a missing device object or block.
BOOL ImageBlitPrologue(SURFOBJ* destination, PDEVOBJ* pdevobj, OEMPDEV** block) {
  if (destination == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (IsInvalidDevice(destination->dhpdev)) return FALSE;
  *pdevobj = static_cast<PDEVOBJ>(destination->dhpdev);
  *block = ResolveOEMPDEV(*pdevobj);
  return *block != nullptr ? TRUE : FALSE;
}

// The block of a forwarding hook's destination; ERROR_INVALID_DATA for a
// missing destination or device object, no error code for a device handle
// of -1 or a device object without a block.
OEMPDEV* ForwarderBlock(SURFOBJ* destination) {
  if (destination == nullptr || destination->dhpdev == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (IsInvalidDevice(destination->dhpdev)) return nullptr;
  return ResolveOEMPDEV(static_cast<PDEVOBJ>(destination->dhpdev));
}

// The pool of the block's colour-enhancement object holds one blit's
// temporary surfaces: the blit's own source and mask are pinned when it
// starts, and everything the pipeline made is released when it ends.
class BlitScope {
 public:
  BlitScope(const OEMPDEV* block, SURFOBJ* source, SURFOBJ* mask)
      : tonalis_(block != nullptr ? block->pcTonalis : nullptr) {
    if (tonalis_ != nullptr) tonalis_->BeginBlit(source, mask);
  }
  ~BlitScope() { End(); }
  BlitScope(const BlitScope&) = delete;
  BlitScope& operator=(const BlitScope&) = delete;
  // Releases the temporary surfaces now, before the blit goes on to Unidrv.
  void End() {
    if (tonalis_ != nullptr) tonalis_->EndBlit();
    tonalis_ = nullptr;
  }

 private:
  CTonalis* tonalis_;
};

bool IsWholeImage(const SURFOBJ* surface) {
  return surface != nullptr &&
         (surface->iBitmapFormat == BMF_JPEG || surface->iBitmapFormat == BMF_PNG);
}

// The source rectangle of a blit that has only a source point: the
// destination's size, from the point or from the origin.  (0, 0, 0, 0)
// without a destination rectangle.
RECTL SourceRectFromPoint(const RECTL* destinationRect, const POINTL* sourcePoint) {
  if (destinationRect == nullptr) return RECTL{0, 0, 0, 0};
  const LONG width = destinationRect->right - destinationRect->left;
  const LONG height = destinationRect->bottom - destinationRect->top;
  if (sourcePoint == nullptr) return RECTL{0, 0, width, height};
  return RECTL{sourcePoint->x, sourcePoint->y, sourcePoint->x + width, sourcePoint->y + height};
}

// The source rectangle a stretching blit was given; (0, 0, 0, 0) for none.
RECTL CallerSourceRect(const RECTL* sourceRect) {
  return sourceRect != nullptr ? *sourceRect : RECTL{0, 0, 0, 0};
}

// CopyBits: the rectangle from the source point; a whole image drawn into
// the lower half of a band is read from its last rows, as many as the
// destination is high (from row 0 when the image has fewer).
RECTL CopyBitsSourceRect(const SURFOBJ* destination, const SURFOBJ* source,
                         const RECTL* destinationRect, const POINTL* sourcePoint) {
  RECTL rect = SourceRectFromPoint(destinationRect, sourcePoint);
  if (sourcePoint == nullptr || !IsWholeImage(source)) return rect;
  if (destinationRect->top >= destination->sizlBitmap.cy / 2) {
    const LONG sourceHeight = source->sizlBitmap.cy;
    const LONG top = sourceHeight - (destinationRect->bottom - destinationRect->top);
    rect.top = top > 0 ? top : 0;
    rect.bottom = sourceHeight;
  }
  return rect;
}

// The part of an image blit that every hook shares: the prologue, the
// routing and Unidrv's own function of `slot`.  `route(pdevobj, block)` runs
// ProcessBltSource on the hook's own copies; `forward(unidrv)` calls Unidrv
// with the caller's objects as they came in.  The pipeline's temporary
// surfaces are released (and what it changed of the caller's objects put
// back) before Unidrv is called.
template <typename Fn, typename Route, typename Forward>
BOOL RunImageBlit(SURFOBJ* destination, HookSlot slot, SURFOBJ* source, SURFOBJ* mask, Route route,
                  Forward forward) {
  PDEVOBJ pdevobj = nullptr;
  OEMPDEV* block = nullptr;
  if (!ImageBlitPrologue(destination, &pdevobj, &block)) return FALSE;
  const Fn unidrv = SavedUnidrv<Fn>(block, slot);
  BlitScope scope(block, source, mask);
  if (block->pSettings == nullptr) {
    // Enable did not finish: only Unidrv draws, and not while recording.
    scope.End();
    if (block->bRecordingPass) return TRUE;
  } else {
    if (!route(pdevobj, block)) return TRUE;
    scope.End();
  }
  return unidrv != nullptr ? forward(unidrv) : FALSE;
}

// ProcessBltSource on the hook's own copies of the rectangles, so that the
// caller's reach Unidrv as they came in whatever the routing does.
BOOL RouteCopies(PDEVOBJ pdevobj, OEMPDEV* block, SURFOBJ* destination, SURFOBJ* source,
                 SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* adjustment,
                 POINTL* origin, const RECTL* destinationRect, RECTL sourceRect, ULONG stretchMode,
                 BRUSHOBJ* brush, ROP4 rop4, const char* caller) {
  RECTL destinationCopy = destinationRect != nullptr ? *destinationRect : RECTL{0, 0, 0, 0};
  return ProcessBltSource(pdevobj, block, destination, &source, &mask, clip, xlate, adjustment,
                          origin, destinationRect != nullptr ? &destinationCopy : nullptr,
                          &sourceRect, stretchMode, brush, rop4, caller);
}

}  // namespace

BOOL ProcessBltSource(PDEVOBJ pdevobj, OEMPDEV* block, SURFOBJ* destination, SURFOBJ** source,
                      SURFOBJ** mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                      COLORADJUSTMENT* colourAdjustment, POINTL* origin, RECTL* destinationRect,
                      RECTL* sourceRect, ULONG stretchMode, BRUSHOBJ* brush, ROP4 rop4,
                      const char* caller) {
  if (block == nullptr || source == nullptr || sourceRect == nullptr) return TRUE;
  SURFOBJ* noMask = nullptr;
  if (mask == nullptr) mask = &noMask;
  // Nothing is drawn in the recording pass, whatever the blit carries.
  if (block->bRecordingPass) {
    if (*source != nullptr && block->pBandStore != nullptr) {
      block->pBandStore->RecordPiece(destination, *source, *mask, clip, xlate, colourAdjustment,
                                     destinationRect, sourceRect, stretchMode, brush, rop4);
    }
    return FALSE;
  }
  CTonalisPCL6* tonalis = block->pcTonalis;
  if (*source == nullptr || tonalis == nullptr || destinationRect == nullptr) return TRUE;

  SURFOBJ* const receivedSource = *source;
  const RECTL receivedRect = *sourceRect;
  // Unidrv draws: the caller's source and rectangle as received, and what
  // the preparation changed of the caller's objects put back.
  auto restore = [&]() {
    tonalis->RestoreCallerChanges();
    *source = receivedSource;
    *sourceRect = receivedRect;
    return TRUE;
  };

  if (block->bPreAnalysisOn && block->pBandStore != nullptr &&
      !block->pBandStore->LookupPiece(destination, source, mask, clip, xlate, colourAdjustment,
                                      destinationRect, sourceRect, stretchMode, brush, &rop4)) {
    return FALSE;
  }

  const bool wholeImage = IsWholeImage(*source);
  SURFOBJ* working = nullptr;
  RECTL workingRect = *sourceRect;
  if (tonalis->PrepareSource(source, &working, block, destinationRect, &workingRect, caller,
                             JpegPixelsMayBeUsed(block, destinationRect, &workingRect)))
    return restore();

  int photoClass = kPhotoClassOther;
  if (wholeImage) {
    if (block->bImageIdentification) photoClass = tonalis->ClassifyImage(working);
    tonalis->ModifySurface(pdevobj, block, source, &working, photoClass, destinationRect,
                           &workingRect);
  }

  // The image blit that Unidrv makes of a parallelogram blit goes back to
  // Unidrv untouched.
  if (block->bBypassNextBlit) {
    block->bBypassNextBlit = FALSE;
    return restore();
  }

  if (block->bTonalis) {
    tonalis->FitSurface(source, &working, xlate, clip, &workingRect, destinationRect,
                        block->dwJPEGMode);
  }

  // A whole image on a monochrome page goes out as grey raster.  Only a
  // surface the pipeline made is reduced, never the caller's.
  const bool monochromePage = block->dwPageColorMode == 2 || block->bForcedMonochrome == 1;
  if (monochromePage && wholeImage && working != nullptr && working != receivedSource &&
      imaging::ReduceToGray(working)) {
    *source = working;
  }

  if (*source != receivedSource) *sourceRect = workingRect;

  const ULONG result = tonalis->OutputImage(pdevobj, block, *source, *mask, clip, xlate, brush,
                                            sourceRect, destinationRect, origin, rop4, photoClass);
  if (result != kImageWritten) return restore();
  return FALSE;
}

BOOL OEMBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4) {
  return RunImageBlit<PFN_DrvBitBlt>(
      psoTrg, kHookBitBlt, psoSrc, psoMask,
      [&](PDEVOBJ pdevobj, OEMPDEV* block) {
        return RouteCopies(pdevobj, block, psoTrg, psoSrc, psoMask, pco, pxlo, nullptr, pptlBrush,
                           prclTrg, SourceRectFromPoint(prclTrg, pptlSrc), 0, pbo, rop4,
                           "OEMBitBlt");
      },
      [&](PFN_DrvBitBlt unidrv) {
        return unidrv(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo,
                      pptlBrush, rop4);
      });
}

BOOL OEMStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  // Routed as a source copy whatever the stretch mode.
  return RunImageBlit<PFN_DrvStretchBlt>(
      psoDest, kHookStretchBlt, psoSrc, psoMask,
      [&](PDEVOBJ pdevobj, OEMPDEV* block) {
        return RouteCopies(pdevobj, block, psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg,
                           prclDest, CallerSourceRect(prclSrc), iMode, nullptr, 0xCCCC,
                           "OEMStretchBlt");
      },
      [&](PFN_DrvStretchBlt unidrv) {
        return unidrv(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc,
                      pptlMask, iMode);
      });
}

BOOL OEMStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                      XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                      RECTL* prclSrc, POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  return RunImageBlit<PFN_DrvStretchBltROP>(
      psoDest, kHookStretchBltROP, psoSrc, psoMask,
      [&](PDEVOBJ pdevobj, OEMPDEV* block) {
        return RouteCopies(pdevobj, block, psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg,
                           prclDest, CallerSourceRect(prclSrc), iMode, pbo, rop4,
                           "OEMStretchBltROP");
      },
      [&](PFN_DrvStretchBltROP unidrv) {
        return unidrv(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc,
                      pptlMask, iMode, pbo, rop4);
      });
}

BOOL OEMCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  if (psoSrc == nullptr || prclDest == nullptr) return FALSE;
  return RunImageBlit<PFN_DrvCopyBits>(
      psoDest, kHookCopyBits, psoSrc, nullptr,
      [&](PDEVOBJ pdevobj, OEMPDEV* block) {
        return RouteCopies(pdevobj, block, psoDest, psoSrc, nullptr, pco, pxlo, nullptr, nullptr,
                           prclDest, CopyBitsSourceRect(psoDest, psoSrc, prclDest, pptlSrc), 0,
                           nullptr, 0xCC, "OEMCopyBits");
      },
      [&](PFN_DrvCopyBits unidrv) {
        return unidrv(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
      });
}

BOOL OEMPlgBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl,
               POINTL* pptl, ULONG iMode) {
  OEMPDEV* block = ForwarderBlock(psoDst);
  if (block == nullptr) return FALSE;
  if (block->bRecordingPass) return TRUE;
  auto unidrv = SavedUnidrv<PFN_DrvPlgBlt>(block, kHookPlgBlt);
  if (unidrv == nullptr) return FALSE;
  block->bBypassNextBlit = TRUE;
  const BOOL result =
      unidrv(psoDst, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode);
  // The mark is for the blit that Unidrv made of this one; when Unidrv drew
  // it without coming back, it must not send the next, unrelated blit (a
  // JPEG that only the device can draw, say) to Unidrv.
  block->bBypassNextBlit = FALSE;
  return result;
}

BOOL OEMGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                     ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                     POINTL* pptlDitherOrg, ULONG ulMode) {
  OEMPDEV* block = ForwarderBlock(psoDest);
  auto unidrv = SavedUnidrv<PFN_DrvGradientFill>(block, kHookGradientFill);
  if (unidrv == nullptr) return FALSE;
  return unidrv(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg,
                ulMode);
}

BOOL OEMAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  OEMPDEV* block = ForwarderBlock(psoDest);
  auto unidrv = SavedUnidrv<PFN_DrvAlphaBlend>(block, kHookAlphaBlend);
  if (unidrv == nullptr) return FALSE;
  return unidrv(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
}
