// The per-device colour-enhancement object: owns the tools of the image
// pipeline and loads the photo-enhancement library at the first photo that
// asks for it, at most once per device.  The writer of the device's
// language is supplied by the derived class.
#pragma once

#include "platform/base/windef.h"
#include "platform/gdi/winddi.h"
#include "platform/unidrv/printoem.h"

enum class ImageCompressionKind : DWORD;

class CDibProcessor;
class CQVCommon;
struct OEMPDEV;
namespace imaging {
class ColorConverter;
class SurfacePool;
}

class CTonalis {
 public:
  // Library not loaded, an attempt pending; makes the bridge and the pool
  // (a member that cannot be made stays null).
  CTonalis();
  CTonalis(const CTonalis&) = delete;
  CTonalis& operator=(const CTonalis&) = delete;
  // Deletes the bridge, the pool and the converter, in this order.
  virtual ~CTonalis();

  // The writer of the device's page description language: one blit's image
  // (0 written, 1 declined) and the image-mode command on its own.
  virtual ULONG WriteImage(PDEVOBJ pdevobj, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                           XLATEOBJ* xlate, BRUSHOBJ* brush, const RECTL* sourceRect,
                           const RECTL* destinationRect, const POINTL* halftoneOrigin, ROP4 rop4,
                           ImageCompressionKind kind, BOOL imageMode, int photoClass,
                           DWORD jpegEnable) = 0;
  virtual BOOL SendPhotoMode(BOOL on, PDEVOBJ pdevobj) = 0;

  // The library named by the GPD value QVMHDLLName, loaded from its full
  // path among the driver's dependent files.  One attempt per object: after
  // it the answer is what that attempt gave.  Without a device object the
  // last error is ERROR_INVALID_DATA and the attempt stays pending.
  BOOL LoadVdrLibrary(PDEVOBJ pdevobj);

  // The pool's surfaces of one blit: the blit's own two pinned, the rest
  // deleted at its end.  The end also puts back what the preparation
  // steps changed of the caller's objects, when the output step has not.
  void BeginBlit(SURFOBJ* source, SURFOBJ* mask);
  void EndBlit();

  // Makes the blit's source one the writer can take: a PNG or JPEG handed
  // over whole is decoded, a 32-bit surface widened into a 24-bit copy;
  // the new surface is pooled.  *working receives the surface the later
  // steps look at; *source is replaced by it, except for a JPEG decoded as
  // plain colour, which stays the source so that it can go out unchanged,
  // unless its frame differs from the surface, its destination is inverted
  // or the tint test asks for the raster.  FALSE to go on, TRUE when
  // Unidrv must draw the blit with the source it received (then *source
  // and *working are as given).  `caller` names the calling hook.  A caller
  // none of whose later steps looks at a JPEG's decoded pixels (see
  // JpegPixelsMayBeUsed) says so with `pixelsUsed` false: a JPEG that would
  // stay the source then stays the working surface too, and only its data
  // is checked (imaging::CheckPassthroughJpeg), no decoded surface made.
  BOOL PrepareSource(SURFOBJ** source, SURFOBJ** working, OEMPDEV* block,
                     const RECTL* destinationRect, const RECTL* sourceRect, const char* caller,
                     bool pixelsUsed = true);

  // Photo class of a surface: 1 photo, 2 other.
  int ClassifyImage(const SURFOBJ* surface) const;

  // Enhances (photos with the photo adjustment on, through the library)
  // and sRGB-converts (RGBColor "Default-sRGB", photos of image kind 1) the
  // working surface of a whole JPEG or PNG in place; only a surface the
  // pipeline made is changed.  Enhanced pixels are taken only from a
  // 24-bit result of the working surface's width and height.  The working
  // surface replaces *source when it was changed, or when Tonalis is off.
  // TRUE when it replaced *source.  The block is read, never written.
  BOOL ModifySurface(PDEVOBJ pdevobj, OEMPDEV* block, SURFOBJ** source, SURFOBJ** working,
                     int photoClass, const RECTL* destinationRect, const RECTL* workingRect);

  // Reduces a raster image drawn much larger than the device needs; a new
  // surface becomes *source and *working and is pooled, `sourceRect` its
  // rectangle.  The translation made trivial for it is put back when the
  // output step or the blit ends.  TRUE when fitted; otherwise (a surface
  // the pool refuses included) everything stays as it was.
  BOOL FitSurface(SURFOBJ** source, SURFOBJ** working, XLATEOBJ* xlate, CLIPOBJ* clip,
                  RECTL* sourceRect, const RECTL* destinationRect, DWORD jpegEnable);
  // Stretches `sourceRect` of *surface (all of it when null) by the
  // factors into a new pooled surface of `format`, which replaces *surface;
  // `destinationRect`, when given, receives its rectangle.  TRUE when
  // stretched; otherwise nothing changes.
  BOOL ScaleSurface(SURFOBJ** surface, double xFactor, double yFactor, ULONG format,
                    const RECTL* sourceRect, RECTL* destinationRect);

  // Turns an 8-, 16- (grey with alpha), 24- or 32-bit surface with pixels
  // so that `destination` runs left to right and top to bottom: an inverted height views the surface
  // upside down, an inverted width mirrors the rows into a new buffer, which
  // is returned (TrackedMalloc; NULL when nothing was mirrored).
  static BYTE* NormalizeOrientation(SURFOBJ* surface, RECTL* destination);

  // Routes a prepared source to the writer in the form it goes out in:
  // a JPEG handed over unchanged, a PNG with alpha, raster rows, or colour
  // rows with a 1-bit mask made of the alpha.  0 written, 1 declined (Unidrv
  // draws the blit).  The caller's surface, rectangles, clip and colour
  // translation are as they were on return, whatever the answer, and so
  // are the JPEG length and translation that the preparation changed.  A
  // JPEG drawn inverted is declined: its data cannot be mirrored.
  ULONG OutputImage(PDEVOBJ pdevobj, OEMPDEV* block, SURFOBJ* source, SURFOBJ* mask,
                    CLIPOBJ* clip, XLATEOBJ* xlate, BRUSHOBJ* brush, RECTL* sourceRect,
                    RECTL* destinationRect, POINTL* origin, ROP4 rop4, int photoClass);

  BOOL IsVdrLoaded() const { return m_bVdrLoaded; }
  BOOL IsLoadPending() const { return m_bLoadPending; }
  CDibProcessor* GetDibProcessor() const { return m_pDibProcessor; }
  imaging::SurfacePool* GetSurfacePool() const { return m_pSurfacePool; }
  imaging::ColorConverter* GetColorConverter() const { return m_pColorConverter; }

  // What the preparation steps changed of the caller's objects (the
  // length of a pass-through JPEG that the decoder cut to its image, the
  // translation a fit made trivial), put back when the output step ends
  // and at the blit's end; a route that hands the blit back to Unidrv
  // before the output step puts them back itself.
  void RestoreCallerChanges();

 private:
  struct CallerChanges {
    SURFOBJ* jpeg = nullptr;
    ULONG jpegLength = 0;
    XLATEOBJ* xlate = nullptr;
    XLATEOBJ savedXlate{};
  };
  // The library's enhancement of a pooled 24- or 32-bit surface: the
  // surface to use (the same one changed in place, or a new pooled one),
  // or null when it was not enhanced.
  SURFOBJ* EnhanceSurface(OEMPDEV* block, SURFOBJ* surface, const RECTL* destinationRect);

  CallerChanges m_callerChanges;
  BOOL m_bVdrLoaded = FALSE;
  BOOL m_bLoadPending = TRUE;
  CDibProcessor* m_pDibProcessor = nullptr;     // owned
  imaging::ColorConverter* m_pColorConverter = nullptr;  // owned
  imaging::SurfacePool* m_pSurfacePool = nullptr;  // owned
};

// The name the blit routing knows the object by.
using Tonalis = CTonalis;

// Reads the image-feature settings of an enabled device into its block:
// clears them, then, with a colour-enhancement object and the GPD option
// QVTonalis "On", asks the device's feature models (with the job's
// colour-enhancement override), and reads the tint test.
void ReadTonalisSettings(OEMPDEV* block, PDEVOBJ pdevobj, DEVINFO* devinfo, CQVCommon* common,
                         DWORD tonalisOverride);

// Whether any step of the image routing after the preparation may look at
// the decoded pixels of a whole JPEG that decodes as plain colour (and so
// stays the source): the photo test, the enhancement and colour conversion
// of a photo, the replacement of a whole image when Tonalis is off, the fit
// to the device resolution, the grey of a monochrome page, the diagnostic
// tints and the artifact reduction.  When none can, the JPEG goes out as it
// is and its pixels need not be kept.
bool JpegPixelsMayBeUsed(const OEMPDEV* block, const RECTL* destinationRect,
                         const RECTL* sourceRect);
