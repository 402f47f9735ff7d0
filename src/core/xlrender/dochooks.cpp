#include "core/xlrender/dochooks.h"

#include "core/xlrender/oempdev.h"

namespace {

// The block behind a surface's device object, or NULL.
OEMPDEV* BlockOf(SURFOBJ* pso) {
  if (pso == nullptr) return nullptr;
  return ResolveOEMPDEV(static_cast<PDEVOBJ>(pso->dhpdev));
}

template <typename Fn>
Fn Saved(const OEMPDEV* block, HookSlot slot) {
  return reinterpret_cast<Fn>(block->pfnUnidrv[slot]);
}

}  // namespace

BOOL OEMStartDoc(SURFOBJ* pso, PWSTR pwszDocName, DWORD dwJobId) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  auto fn = Saved<PFN_DrvStartDoc>(block, kHookStartDoc);
  return fn != nullptr ? fn(pso, pwszDocName, dwJobId) : FALSE;
}

BOOL OEMEndDoc(SURFOBJ* pso, FLONG fl) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  auto fn = Saved<PFN_DrvEndDoc>(block, kHookEndDoc);
  return fn != nullptr ? fn(pso, fl) : FALSE;
}

BOOL OEMStartPage(SURFOBJ* pso) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  auto fn = Saved<PFN_DrvStartPage>(block, kHookStartPage);
  return fn != nullptr ? fn(pso) : FALSE;
}

BOOL OEMSendPage(SURFOBJ* pso) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  auto fn = Saved<PFN_DrvSendPage>(block, kHookSendPage);
  return fn != nullptr ? fn(pso) : FALSE;
}

BOOL OEMNextBand(SURFOBJ* pso, POINTL* pptl) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  auto fn = Saved<PFN_DrvNextBand>(block, kHookNextBand);
  return fn != nullptr ? fn(pso, pptl) : FALSE;
}

BOOL OEMStartBanding(SURFOBJ* pso, POINTL* pptl) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  auto fn = Saved<PFN_DrvStartBanding>(block, kHookStartBanding);
  return fn != nullptr ? fn(pso, pptl) : FALSE;
}

BOOL OEMTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                MIX mix) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  auto fn = Saved<PFN_DrvTextOut>(block, kHookTextOut);
  return fn != nullptr ? fn(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque,
                            pptlOrg, mix)
                       : FALSE;
}

BOOL OEMRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                     XLATEOBJ* pxlo, ULONG iHatch) {
  OEMPDEV* block = BlockOf(psoTarget);
  if (block == nullptr) return FALSE;
  auto fn = Saved<PFN_DrvRealizeBrush>(block, kHookRealizeBrush);
  return fn != nullptr ? fn(pbo, psoTarget, psoPattern, psoMask, pxlo, iHatch) : FALSE;
}

BOOL OEMLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  auto fn = Saved<PFN_DrvLineTo>(block, kHookLineTo);
  return fn != nullptr ? fn(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix) : FALSE;
}

BOOL OEMStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  auto fn = Saved<PFN_DrvStrokePath>(block, kHookStrokePath);
  return fn != nullptr ? fn(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix) : FALSE;
}

BOOL OEMFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 MIX mix, FLONG flOptions) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  auto fn = Saved<PFN_DrvFillPath>(block, kHookFillPath);
  return fn != nullptr ? fn(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions) : FALSE;
}

BOOL OEMStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                          BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                          POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  auto fn = Saved<PFN_DrvStrokeAndFillPath>(block, kHookStrokeAndFillPath);
  return fn != nullptr ? fn(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg,
                            mixFill, flOptions)
                       : FALSE;
}

BOOL OEMTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
  OEMPDEV* block = BlockOf(psoDst);
  if (block == nullptr) return FALSE;
  auto fn = Saved<PFN_DrvTransparentBlt>(block, kHookTransparentBlt);
  return fn != nullptr ? fn(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved)
                       : FALSE;
}

BOOL OEMPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  auto fn = Saved<PFN_DrvPaint>(block, kHookPaint);
  return fn != nullptr ? fn(pso, pco, pbo, pptlBrushOrg, mix) : FALSE;
}

void VReadUpdatePDEVFromGPDSettting(PDEVOBJ pdevobj) { (void)pdevobj; }
