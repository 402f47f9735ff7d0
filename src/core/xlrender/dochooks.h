// The plug-in's versions of Unidrv's document, page and simple drawing
// entry points.  Each finds the per-device block through the surface's
// device object, does its own part of the job and calls Unidrv's saved
// function for the same entry point.
//
// The document hooks decide the job id, document name and RAW or EMF
// spooling, start and replay the copy capture of collated RAW copies, run
// page pre-analysis (every page played twice, the first pass only
// recording), write the PCL XL EndPage with its copy count, draw the
// watermark on every logical page of a sheet and send the usage record at
// the end of the document.  The drawing hooks draw nothing during a
// recording pass; text can be forced to black and 16 x 16 brush patterns
// are rewritten for the device.
#pragma once

#include "platform/base/windef.h"
#include "platform/gdi/winddi.h"
#include "platform/unidrv/printoem.h"

// Document and page hooks.
BOOL OEMStartDoc(SURFOBJ* pso, PWSTR pwszDocName, DWORD dwJobId);
BOOL OEMEndDoc(SURFOBJ* pso, FLONG fl);
BOOL OEMStartPage(SURFOBJ* pso);
BOOL OEMSendPage(SURFOBJ* pso);
BOOL OEMNextBand(SURFOBJ* pso, POINTL* pptl);
BOOL OEMStartBanding(SURFOBJ* pso, POINTL* pptl);

// Drawing hooks.
BOOL OEMTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                MIX mix);
BOOL OEMRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                     XLATEOBJ* pxlo, ULONG iHatch);
BOOL OEMLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix);
BOOL OEMStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
BOOL OEMFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 MIX mix, FLONG flOptions);
BOOL OEMStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                          BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                          POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
BOOL OEMTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
BOOL OEMPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);

// Reads the photo settings of the GPD (red-eye reduction, keen edge,
// contrast, sharpness, smoothing, shadow detail) into the per-device block.
// Without a device object the last error becomes ERROR_INVALID_DATA.
void VReadUpdatePDEVFromGPDSettting(PDEVOBJ pdevobj);
