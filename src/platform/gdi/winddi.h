// GDI engine records that the drawing entry points receive.  The records
// compare field by field, so that a caller can tell whether a record reached
// a callee unchanged.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

using FLONG = ULONG;
using MIX = ULONG;
using ROP4 = ULONG;
using COLOR16 = USHORT;
using HSURF = HANDLE;
using DHSURF = HANDLE;
using DHPDEV = HANDLE;
using HDEV = HANDLE;
using PFN = LONG_PTR (*)();

// Bitmap formats of a surface.  BMF_JPEG and BMF_PNG carry a whole image
// file in pvBits with cjBits its length.
constexpr ULONG BMF_1BPP = 1;
constexpr ULONG BMF_4BPP = 2;
constexpr ULONG BMF_8BPP = 3;
constexpr ULONG BMF_16BPP = 4;
constexpr ULONG BMF_24BPP = 5;
constexpr ULONG BMF_32BPP = 6;
constexpr ULONG BMF_4RLE = 7;
constexpr ULONG BMF_8RLE = 8;
constexpr ULONG BMF_JPEG = 9;
constexpr ULONG BMF_PNG = 10;
// The image pipeline's own grey-with-alpha format: two bytes a pixel, grey
// then alpha.  The engine's surfaces accept it like any raster format.
constexpr ULONG BMF_GRAYALPHA = 132;

constexpr USHORT STYPE_BITMAP = 0;
constexpr USHORT STYPE_DEVICE = 1;
constexpr USHORT STYPE_DEVBITMAP = 3;

constexpr USHORT BMF_TOPDOWN = 0x0001;
// Creation flag: the bits of a new bitmap are not zero-filled, for a caller
// that writes every row right after.
constexpr USHORT BMF_NOZEROINIT = 0x0004;

struct SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  PVOID pvScan0;
  LONG lDelta;
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
  bool operator==(const SURFOBJ&) const = default;
};

constexpr BYTE DC_TRIVIAL = 0;
constexpr BYTE DC_RECT = 1;
constexpr BYTE DC_COMPLEX = 3;

struct CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
  bool operator==(const CLIPOBJ&) const = default;
};

// Enumeration of a clip object: its region as rectangles (TC_RECTANGLES) or
// as a path (TC_PATHOBJ), by iMode.
constexpr BYTE TC_RECTANGLES = 0;
constexpr BYTE TC_PATHOBJ = 2;
constexpr ULONG CT_RECTANGLES = 0;
constexpr ULONG CD_ANY = 4;

// What CLIPOBJ_bEnum fills: a count, then that many rectangles.
struct ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
};
static_assert(sizeof(ENUMRECTS) == 20);

// Path coordinates (POINTFIX) are in 28.4 fixed point.
// Flags of one record of a path's enumeration.
constexpr FLONG PD_BEGINSUBPATH = 0x00000001;
constexpr FLONG PD_ENDSUBPATH = 0x00000002;
constexpr FLONG PD_RESETSTYLE = 0x00000004;
constexpr FLONG PD_CLOSEFIGURE = 0x00000008;
constexpr FLONG PD_BEZIERS = 0x00000010;

struct PATHDATA {
  FLONG flags;
  ULONG count;
  POINTFIX* pptfx;
};

// Colour-translation flags.  XO_HOST (the host's colour management made the
// source; its red and blue arrive swapped for the device) is XO_HOST_ICM.
constexpr FLONG XO_TRIVIAL = 0x00000001;
constexpr FLONG XO_TABLE = 0x00000002;
constexpr FLONG XO_HOST_ICM = 0x00000020;
constexpr FLONG XO_HOST = XO_HOST_ICM;

struct XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  ULONG* pulXlate;
  bool operator==(const XLATEOBJ&) const = default;
};

struct BRUSHOBJ {
  ULONG iSolidColor;
  PVOID pvRbrush;
  FLONG flColorType;
  bool operator==(const BRUSHOBJ&) const = default;
};

struct PATHOBJ {
  FLONG fl;
  ULONG cCurves;
  bool operator==(const PATHOBJ&) const = default;
};

struct GLYPHPOS;
struct STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;
  RECTL rclBkGround;
  GLYPHPOS* pgp;
  LPWSTR pwszOrg;
  bool operator==(const STROBJ&) const = default;
};

struct FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZEL sizLogResPpi;
  ULONG ulStyleSize;
  PVOID pvConsumer;
  PVOID pvProducer;
  bool operator==(const FONTOBJ&) const = default;
};

struct XFORMOBJ {
  ULONG ulReserved;
  bool operator==(const XFORMOBJ&) const = default;
};

struct LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT elWidth;
  FLOAT eMiterLimit;
  ULONG cstyle;
  FLOAT* pstyle;
  FLOAT elStyleState;
  bool operator==(const LINEATTRS&) const = default;
};

struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
  bool operator==(const BLENDFUNCTION&) const = default;
};

struct BLENDOBJ {
  BLENDFUNCTION BlendFunction;
  bool operator==(const BLENDOBJ&) const = default;
};

struct TRIVERTEX {
  LONG x;
  LONG y;
  COLOR16 Red;
  COLOR16 Green;
  COLOR16 Blue;
  COLOR16 Alpha;
  bool operator==(const TRIVERTEX&) const = default;
};

struct COLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
  bool operator==(const COLORADJUSTMENT&) const = default;
};

// One entry of a driver's function table: the DDI index and the function.
struct DRVFN {
  ULONG iFunc;
  PFN pfn;
};

// A function of a DRVFN row travels as PFN; these convert between the row's
// type and the entry point's own, by way of a plain function pointer.
template <class Fn>
inline PFN ToPfn(Fn fn) {
  return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(fn));
}
template <class Fn>
inline Fn FromPfn(PFN pfn) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(pfn));
}

struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN* pdrvfn;
};

// DDI indices of the entry points that the plug-in hooks.
constexpr ULONG INDEX_DrvRealizeBrush = 12;
constexpr ULONG INDEX_DrvStrokePath = 14;
constexpr ULONG INDEX_DrvFillPath = 15;
constexpr ULONG INDEX_DrvStrokeAndFillPath = 16;
constexpr ULONG INDEX_DrvPaint = 17;
constexpr ULONG INDEX_DrvBitBlt = 18;
constexpr ULONG INDEX_DrvCopyBits = 19;
constexpr ULONG INDEX_DrvStretchBlt = 20;
constexpr ULONG INDEX_DrvTextOut = 23;
constexpr ULONG INDEX_DrvEscape = 24;
constexpr ULONG INDEX_DrvLineTo = 31;
constexpr ULONG INDEX_DrvSendPage = 32;
constexpr ULONG INDEX_DrvStartPage = 33;
constexpr ULONG INDEX_DrvEndDoc = 34;
constexpr ULONG INDEX_DrvStartDoc = 35;
constexpr ULONG INDEX_DrvStartBanding = 57;
constexpr ULONG INDEX_DrvNextBand = 58;
constexpr ULONG INDEX_DrvGradientFill = 68;
constexpr ULONG INDEX_DrvStretchBltROP = 69;
constexpr ULONG INDEX_DrvPlgBlt = 70;
constexpr ULONG INDEX_DrvAlphaBlend = 71;
constexpr ULONG INDEX_DrvTransparentBlt = 74;
constexpr ULONG INDEX_DrvQueryDeviceSupport = 76;

// Function types of the 23 hooked entry points.
using PFN_DrvRealizeBrush = BOOL (*)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
using PFN_DrvStrokePath = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*,
                                   LINEATTRS*, MIX);
using PFN_DrvFillPath = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
using PFN_DrvStrokeAndFillPath = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*,
                                          LINEATTRS*, BRUSHOBJ*, POINTL*, MIX, FLONG);
using PFN_DrvPaint = BOOL (*)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX);
using PFN_DrvBitBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*,
                               POINTL*, BRUSHOBJ*, POINTL*, ROP4);
using PFN_DrvCopyBits = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
using PFN_DrvStretchBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                   COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
using PFN_DrvTextOut = BOOL (*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*,
                                BRUSHOBJ*, POINTL*, MIX);
using PFN_DrvEscape = ULONG (*)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
using PFN_DrvLineTo = BOOL (*)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX);
using PFN_DrvSendPage = BOOL (*)(SURFOBJ*);
using PFN_DrvStartPage = BOOL (*)(SURFOBJ*);
using PFN_DrvEndDoc = BOOL (*)(SURFOBJ*, FLONG);
using PFN_DrvStartDoc = BOOL (*)(SURFOBJ*, PWSTR, DWORD);
using PFN_DrvStartBanding = BOOL (*)(SURFOBJ*, POINTL*);
using PFN_DrvNextBand = BOOL (*)(SURFOBJ*, POINTL*);
using PFN_DrvGradientFill = BOOL (*)(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG,
                                     RECTL*, POINTL*, ULONG);
using PFN_DrvStretchBltROP = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                      COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG,
                                      BRUSHOBJ*, DWORD);
using PFN_DrvPlgBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                               POINTL*, POINTFIX*, RECTL*, POINTL*, ULONG);
using PFN_DrvAlphaBlend = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*,
                                   BLENDOBJ*);
using PFN_DrvTransparentBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*,
                                       ULONG, ULONG);
using PFN_DrvQueryDeviceSupport = BOOL (*)(SURFOBJ*, XLATEOBJ*, XFORMOBJ*, ULONG, ULONG, PVOID,
                                           ULONG, PVOID);

// The device facts that EnablePDEV reports to the GDI engine: resolutions
// in dots per inch, sizes in device pixels.  Only the fields the plug-in
// reads or sets, in their usual order.
struct GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;
  ULONG ulVertSize;
  ULONG ulHorzRes;  // printable width
  ULONG ulVertRes;  // printable height
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  POINTL ptlPhysOffset;  // printable area's offset on the paper
  SIZEL szlPhysSize;     // the paper
  ULONG ulPrimaryOrder;
  ULONG ulHTOutputFormat;
};
using PGDIINFO = GDIINFO*;
static_assert(offsetof(GDIINFO, ulLogPixelsX) == 40);
static_assert(offsetof(GDIINFO, ptlPhysOffset) == 52);
static_assert(offsetof(GDIINFO, szlPhysSize) == 60);
static_assert(sizeof(GDIINFO) == 76);

// Engine surfaces.  EngCreateBitmap makes a bitmap over the caller's bits
// (rows `lWidth` bytes apart, which must hold a row) or over zero-filled
// bits of its own (rows padded to 4 bytes; left as they come with
// BMF_NOZEROINIT); without BMF_TOPDOWN the first
// row lies at the end of the bits and lDelta is negative.  The SURFOBJ of a
// locked surface is the engine's own record, and its fields may be written.
using HBITMAP = HSURF;

extern "C" {
QV_PLATFORM_API HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl,
                                        PVOID pvBits);
QV_PLATFORM_API BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
QV_PLATFORM_API SURFOBJ* EngLockSurface(HSURF hsurf);
QV_PLATFORM_API void EngUnlockSurface(SURFOBJ* pso);
// Frees the engine's own bits; the caller's bits stay the caller's.  A
// surface that is still locked is not deleted.
QV_PLATFORM_API BOOL EngDeleteSurface(HSURF hsurf);
}

struct PATHOBJ;
extern "C" {
// Starts an enumeration of the clip's rectangles: answers their count, or
// 0xFFFFFFFF when there are more than `cLimit`.
QV_PLATFORM_API ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection,
                                         ULONG cLimit);
// Fills the ENUMRECTS at `pul` (`cj` bytes) with the next rectangles, as
// many as fit; TRUE while more follow.
QV_PLATFORM_API BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);
// The clip's region as a new path that the caller deletes with
// EngDeletePath; NULL for a clip without one.
QV_PLATFORM_API PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco);
QV_PLATFORM_API void PATHOBJ_vEnumStart(PATHOBJ* ppo);
// The next record of the path; TRUE while more follow.
QV_PLATFORM_API BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
QV_PLATFORM_API void EngDeletePath(PATHOBJ* ppo);
}

// Stretching modes of EngStretchBlt.
constexpr ULONG BLACKONWHITE = 1;
constexpr ULONG WHITEONBLACK = 2;
constexpr ULONG COLORONCOLOR = 3;

extern "C" {
// Copies `prclSrc` of `psoSrc` onto `prclDest` of `psoDest`, stretching or
// shrinking by whole pixels (COLORONCOLOR), within the clip (none, DC_TRIVIAL
// or DC_RECT) and the destination surface.  Both surfaces have one format of
// 8, 24 or 32 bits per pixel; no mask, no colour table.  FALSE with the last
// error set otherwise.
QV_PLATFORM_API BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                   CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                                   POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                   POINTL* pptlMask, ULONG iMode);
}

// Graphics capabilities of DEVINFO.
constexpr FLONG GCAPS_DONTJOURNAL = 0x00002000;  // flGraphicsCaps: no journal of the calls
constexpr FLONG GCAPS2_JPEG_SRC = 0x00000001;    // flGraphicsCaps2: JPEG images passed through
constexpr FLONG GCAPS2_PNG_SRC = 0x00000008;     // flGraphicsCaps2: PNG images passed through

// The device's drawing capabilities that EnablePDEV reports to the GDI
// engine.  Only the fields the plug-in reads or sets, in their usual order.
struct DEVINFO {
  FLONG flGraphicsCaps;
  FLONG flGraphicsCaps2;
};
using PDEVINFO = DEVINFO*;
