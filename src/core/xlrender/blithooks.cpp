#include "core/xlrender/blithooks.h"

#include "core/xlrender/oempdev.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"

namespace {

// Unidrv's own function of a hook slot, under its own type; NULL when
// Unidrv did not provide one.
template <typename Fn>
Fn SavedUnidrv(const OEMPDEV* block, HookSlot slot) {
  if (block == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(block->pfnUnidrv[slot]));
}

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
// missing destination or device object.
OEMPDEV* ForwarderBlock(SURFOBJ* destination) {
  if (destination == nullptr || destination->dhpdev == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return ResolveOEMPDEV(static_cast<PDEVOBJ>(destination->dhpdev));
}

}  // namespace

BOOL ProcessBltSource(PDEVOBJ, OEMPDEV*, SURFOBJ*, SURFOBJ**, SURFOBJ**, CLIPOBJ*, XLATEOBJ*,
                      COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, ULONG, BRUSHOBJ*, ROP4,
                      const char*) {
  return TRUE;
}

BOOL OEMBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
               POINTL* pptlBrush, ROP4 rop4) {
  PDEVOBJ pdevobj = nullptr;
  OEMPDEV* block = nullptr;
  if (!ImageBlitPrologue(psoTrg, &pdevobj, &block)) return FALSE;
  auto unidrv = SavedUnidrv<PFN_DrvBitBlt>(block, kHookBitBlt);
  if (unidrv == nullptr) return FALSE;
  return unidrv(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush,
                rop4);
}

BOOL OEMStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  PDEVOBJ pdevobj = nullptr;
  OEMPDEV* block = nullptr;
  if (!ImageBlitPrologue(psoDest, &pdevobj, &block)) return FALSE;
  auto unidrv = SavedUnidrv<PFN_DrvStretchBlt>(block, kHookStretchBlt);
  if (unidrv == nullptr) return FALSE;
  return unidrv(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
                iMode);
}

BOOL OEMStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                      XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                      RECTL* prclSrc, POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  PDEVOBJ pdevobj = nullptr;
  OEMPDEV* block = nullptr;
  if (!ImageBlitPrologue(psoDest, &pdevobj, &block)) return FALSE;
  auto unidrv = SavedUnidrv<PFN_DrvStretchBltROP>(block, kHookStretchBltROP);
  if (unidrv == nullptr) return FALSE;
  return unidrv(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
                iMode, pbo, rop4);
}

BOOL OEMCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  if (psoSrc == nullptr || prclDest == nullptr) return FALSE;
  PDEVOBJ pdevobj = nullptr;
  OEMPDEV* block = nullptr;
  if (!ImageBlitPrologue(psoDest, &pdevobj, &block)) return FALSE;
  auto unidrv = SavedUnidrv<PFN_DrvCopyBits>(block, kHookCopyBits);
  if (unidrv == nullptr) return FALSE;
  return unidrv(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
}

BOOL OEMPlgBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl,
               POINTL* pptl, ULONG iMode) {
  OEMPDEV* block = ForwarderBlock(psoDst);
  if (block == nullptr) return FALSE;
  auto unidrv = SavedUnidrv<PFN_DrvPlgBlt>(block, kHookPlgBlt);
  if (unidrv == nullptr) return FALSE;
  return unidrv(psoDst, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode);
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

BOOL OEMAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  OEMPDEV* block = ForwarderBlock(psoDest);
  auto unidrv = SavedUnidrv<PFN_DrvAlphaBlend>(block, kHookAlphaBlend);
  if (unidrv == nullptr) return FALSE;
  return unidrv(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
}
