// The bitmap hooks of the plug-in.  OEMBitBlt, OEMStretchBlt,
// OEMStretchBltROP and OEMCopyBits hand their source bitmap to the image
// pipeline, which writes it as PCL XL image data or declines it; a declined
// blit goes to Unidrv's own function with the caller's objects exactly as
// they came in.  OEMPlgBlt, OEMGradientFill and OEMAlphaBlend only forward
// to Unidrv.
//
// Every hook finds the Unidrv device object in its destination surface's
// dhpdev and the per-device block in that object's pdevOEM (a wrapper
// block is followed to the real one).  A hook without a usable device
// object or block, or one that must call a Unidrv function that Unidrv did
// not provide, answers FALSE and never crashes.
#pragma once

#include "platform/base/windef.h"
#include "platform/gdi/winddi.h"
#include "platform/unidrv/printoem.h"

struct OEMPDEV;

// DrvBitBlt: the blit's own ROP4; the source rectangle is built from the
// source point and the destination's size.
BOOL OEMBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4);

// DrvStretchBlt: always routed as a source copy (0xCCCC).
BOOL OEMStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);

// DrvStretchBltROP: the blit's own ROP4 and brush.
BOOL OEMStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                      XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                      RECTL* prclSrc, POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);

// DrvCopyBits: routed as a source copy (0xCC); a whole JPEG or PNG drawn
// into the lower half of a band is read from its last rows.
BOOL OEMCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc);

// DrvPlgBlt: draws nothing in the recording pass; otherwise marks the block
// while Unidrv draws it, so that the image blit Unidrv makes of it comes
// back to Unidrv untouched.
BOOL OEMPlgBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl,
               POINTL* pptl, ULONG iMode);

// DrvGradientFill and DrvAlphaBlend: forwarded in every pass.
BOOL OEMGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                     ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                     POINTL* pptlDitherOrg, ULONG ulMode);
BOOL OEMAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj);

// The routing shared by the four image blits: decides whether the plug-in
// writes the image itself or Unidrv draws it.  TRUE: Unidrv must still draw
// the call, and *source and *sourceRect are what they were on entry.  FALSE:
// the call is finished (the image is in the PCL XL stream, or nothing is to
// be drawn in this pass).  *mask may be replaced by the band store.
// `caller` names the hook, for tracing.
BOOL ProcessBltSource(PDEVOBJ pdevobj, OEMPDEV* block, SURFOBJ* destination, SURFOBJ** source,
                      SURFOBJ** mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                      COLORADJUSTMENT* colourAdjustment, POINTL* origin, RECTL* destinationRect,
                      RECTL* sourceRect, ULONG stretchMode, BRUSHOBJ* brush, ROP4 rop4,
                      const char* caller);
