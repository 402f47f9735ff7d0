#include "core/imaging/tonalis.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <utility>

#include "core/common/cqvcommon.h"
#include "core/common/dependentfiles.h"
#include "core/common/gpdoptionreader.h"
#include "core/features/imagefeatures.h"
#include "core/imaging/dibprocessor.h"
#include "core/imaging/tonalispcl6.h"
#include "core/xlrender/oempdev.h"
#include "libs/imaging/alphamask.h"
#include "libs/imaging/colorconverter.h"
#include "libs/imaging/diagnostictint.h"
#include "libs/imaging/imagesize.h"
#include "libs/imaging/jpegcodec.h"
#include "libs/imaging/photoimage.h"
#include "libs/imaging/pngcodec.h"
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

// Old records are dropped without being written back, since the objects they point at belonged to
// an earlier blit and may be gone.
void CTonalis::BeginBlit(SURFOBJ* source, SURFOBJ* mask) {
  m_callerChanges = CallerChanges{};
  if (m_pSurfacePool != nullptr) m_pSurfacePool->Pin(source, mask);
}

void CTonalis::EndBlit() {
  RestoreCallerChanges();
  if (m_pSurfacePool != nullptr) m_pSurfacePool->ReleaseAll();
}

// The records are cleared once used, so a second call writes nothing; this happens when the scope
// in OutputImage restores first and EndBlit follows.
void CTonalis::RestoreCallerChanges() {
  if (m_callerChanges.jpeg != nullptr) m_callerChanges.jpeg->cjBits = m_callerChanges.jpegLength;
  if (m_callerChanges.xlate != nullptr) *m_callerChanges.xlate = m_callerChanges.savedXlate;
  m_callerChanges = CallerChanges{};
}

namespace {

// The answers of PrepareSource: TRUE stops the preparation with both surface pointers as they
// came, FALSE lets the blit continue.
constexpr BOOL kUnidrvDraws = TRUE;
constexpr BOOL kGoOn = FALSE;

constexpr char kModifyNullText[] = "Tonalis::ModifySurface - NULL pointers found.";

// Keywords of the GPD option QV_DIBStitch_TintTest and their tint tests.
const GpdKeywordValue kTintTestKeywords[] = {
    {u"JPEG_PNG", 1}, {u"CSC_VDR", 2}, {u"DIB_STITCH", 3}};

// The GPD option `feature`'s keyword is `keyword` (any ASCII case).
bool OptionIs(CQVCommon* common, PDEVOBJ pdevobj, const WCHAR* feature, const WCHAR* keyword) {
  // Without a common object or device the option counts as not set to the keyword.
  return common != nullptr && pdevobj != nullptr &&
         GpdOptionReader(*common, pdevobj).Is(feature, keyword);
}

imaging::TintTest TintTestOf(const OEMPDEV* block) {
  // A stored mode above 3, the highest value in the keyword table, counts as off instead of being
  // cast to an unknown test.
  return block->bTintTestMode <= 3 ? imaging::TintTest(block->bTintTestMode)
                                   : imaging::TintTest::kOff;
}

bool IsInverted(const RECTL* rect) {
  // Only a strictly reversed pair of edges counts, so an empty rectangle with left equal to right
  // is not inverted.
  return rect != nullptr && (rect->right < rect->left || rect->bottom < rect->top);
}

// A JPEG decoded as plain colour still goes out as its own data, unless the
// device would draw it wrongly: its frame is not the size the surface
// says it is, or it is drawn mirrored or upside down.
bool JpegNeedsRaster(const SURFOBJ* jpeg, const RECTL* destinationRect) {
  if (IsInverted(destinationRect)) return true;
  LONG width = 0, height = 0;
  // A JPEG whose frame size cannot be read is treated like one of the wrong size and goes out as
  // decoded pixels.
  return !imaging::ReadJpegFrameSize(jpeg, &width, &height) ||
         width != jpeg->sizlBitmap.cx || height != jpeg->sizlBitmap.cy;
}

// The three colour bytes of each pixel of a 24-bit surface into the 32-bit
// surface of the same size, each pixel's fourth byte kept; rows are taken
// by their place in the image, whatever order each buffer holds them in.
bool CopyColourInto32(SURFOBJ* to, const SURFOBJ* from) {
  // Both pointers must be valid. Formats and sizes are checked before the first write, so a false
  // answer leaves the target untouched.
  imaging::SurfaceRows target, origin;
  if (to->iBitmapFormat != BMF_32BPP || from->iBitmapFormat != BMF_24BPP ||
      !imaging::CappedSurfaceRows(to, &target) || !imaging::CappedSurfaceRows(from, &origin) ||
      target.width != origin.width || target.height != origin.height) {
    return false;
  }
  for (LONG y = 0; y < target.height; ++y) {
    BYTE* out = target.Row(y);
    const BYTE* in = origin.Row(y);
    // Pixel x starts at byte 4x in the target and 3x in the origin; copying three bytes leaves
    // byte 4x + 3, the fourth one, alone.
    for (LONG x = 0; x < target.width; ++x) std::memcpy(out + size_t(x) * 4, in + size_t(x) * 3, 3);
  }
  return true;
}

// A new surface holding the 24-bit colour of a 32-bit surface in `order`,
// its alpha dropped; null on failure.
SURFOBJ* ColourCopy(SURFOBJ* surface, imaging::RowOrder order) {
  SURFOBJ colour{}, alpha{};
  if (!imaging::ConvertSurfaceFormat(surface, &colour, &alpha, nullptr, false, order))
    return nullptr;
  // Only the colour buffer is kept. It passes to the new surface, so it is freed here just when
  // that surface could not be made.
  FreeAndNull(&alpha.pvBits);
  SURFOBJ* made = imaging::CreateSurface(surface->hdev, colour.sizlBitmap.cx,
                                         colour.sizlBitmap.cy, 0, colour.iBitmapFormat,
                                         colour.fjBitmap, colour.pvBits);
  if (made == nullptr) FreeAndNull(&colour.pvBits);
  return made;
}

}  // namespace

bool JpegPixelsMayBeUsed(const OEMPDEV* block, const RECTL* destinationRect,
                         const RECTL* sourceRect) {
  double fx = 0, fy = 0;
  return block == nullptr || block->bTonalis == 0 || block->bTintTestMode != 0 ||
         block->bImageIdentification != 0 || block->bJPEGArtifactReduction != 0 ||
         block->dwPageColorMode == 2 || block->bForcedMonochrome == 1 ||
         destinationRect == nullptr || sourceRect == nullptr ||
         imaging::FitFactors(*sourceRect, *destinationRect, block->dwJPEGMode, &fx, &fy);
}

BOOL CTonalis::PrepareSource(SURFOBJ** source, SURFOBJ** working, OEMPDEV* block,
                             const RECTL* destinationRect, const RECTL* sourceRect,
                             const char* /*caller*/, bool pixelsUsed) {
  if (source == nullptr || working == nullptr || block == nullptr) return kUnidrvDraws;
  if (*source == nullptr) return kGoOn;
  if (*working != nullptr) return kUnidrvDraws;
  SURFOBJ* const received = *source;
  const ULONG format = received->iBitmapFormat;
  const imaging::TintTest tintTest = TintTestOf(block);
  SURFOBJ* made = nullptr;
  SURFOBJ* newSource = received;
  int tintFlags = 0;
  switch (format) {
    case BMF_PNG:
      // The device-support query admitted the PNG with alpha allowed.
      if (!imaging::DibProcessor::DecodePng(received, &made, true) || made == nullptr) {
        imaging::DeleteSurface(&made);
        return kUnidrvDraws;
      }
      newSource = made;
      break;
    case BMF_JPEG: {
      // The decoder cuts bytes after the image from the caller's length.
      m_callerChanges.jpeg = received;
      m_callerChanges.jpegLength = received->cjBits;
      if (!pixelsUsed && tintTest == imaging::TintTest::kOff &&
          block->bJPEGArtifactReduction == 0 && !JpegNeedsRaster(received, destinationRect) &&
          imaging::CheckPassthroughJpeg(received)) {
        break;  // the JPEG is the source and the working surface
      }
      const int decoded = imaging::DecodePassthroughJpeg(
          received, &made, destinationRect, sourceRect, block->bJPEGArtifactReduction != 0,
          block->dwDeviceResolution, true);
      if (made == nullptr ||
          (decoded != imaging::kJpegDecodedRaster && decoded != imaging::kJpegDecodedColour)) {
        imaging::DeleteSurface(&made);
        RestoreCallerChanges();
        return kUnidrvDraws;
      }
      if (decoded == imaging::kJpegDecodedRaster) {
        newSource = made;
        tintFlags |= imaging::kTintArtifactReduced;
      } else if (tintTest == imaging::TintTest::kJpegPng ||
                 JpegNeedsRaster(received, destinationRect)) {
        newSource = made;
      }
      break;
    }
    case BMF_32BPP:
      // A top-down 24-bit copy; the alpha plane is dropped.
      made = ColourCopy(received, imaging::RowOrder::kTopDown);
      if (made == nullptr) return kUnidrvDraws;
      newSource = made;
      break;
    default:
      break;
  }
  SURFOBJ* const newWorking = made != nullptr ? made : received;
  imaging::ApplyDiagnosticTint(newWorking, format, tintFlags, block->bTonalis != 0, tintTest);
  if (made != nullptr) {
    // A surface the pool cannot hold is deleted at once by Track.
    const bool held = m_pSurfacePool != nullptr && m_pSurfacePool->Track(made);
    if (!held) {
      if (m_pSurfacePool == nullptr) imaging::DeleteSurface(&made);
      RestoreCallerChanges();
      return kUnidrvDraws;
    }
  }
  *source = newSource;
  *working = newWorking;
  return kGoOn;
}

// Enhances and colour-converts the working surface. TRUE means that *source now points at that
// surface too. FALSE leaves both pointers as they were, because a replaced surface always sets a
// tint flag and so leads to TRUE.
BOOL CTonalis::ModifySurface(PDEVOBJ pdevobj, OEMPDEV* block, SURFOBJ** source,
                             SURFOBJ** working, int photoClass, const RECTL* destinationRect,
                             const RECTL* /*workingRect*/) {
  if (pdevobj == nullptr || block == nullptr || source == nullptr || *source == nullptr ||
      working == nullptr || *working == nullptr) {
    OutputDebugStringA(kModifyNullText);
    return FALSE;
  }
  const imaging::TintTest tintTest = TintTestOf(block);
  SURFOBJ* surface = *working;
  // Taken before enhancement can replace the surface, so the tint at the end is told the format
  // the image came in with.
  const ULONG format = surface->iBitmapFormat;
  if (tintTest == imaging::TintTest::kJpegPng || (format != BMF_24BPP && format != BMF_32BPP))
    return FALSE;
  // The application's own pixels are never changed in place.
  if (m_pSurfacePool == nullptr || !m_pSurfacePool->Contains(surface)) return FALSE;

  int tintFlags = 0;
  // The library is looked up only when a photo with photo settings arrives, so other images never
  // cause the search. m_bVdrLoaded is tested first to skip the call once it is loaded.
  if (photoClass == kPhotoClassPhoto && block->bPhotoSettingsPresent != 0 &&
      (m_bVdrLoaded || LoadVdrLibrary(pdevobj))) {
    SURFOBJ* enhanced = EnhanceSurface(block, surface, destinationRect);
    // A failed enhancement is not an error: colour conversion goes on with the surface as it was.
    if (enhanced != nullptr) {
      surface = enhanced;
      tintFlags |= imaging::kTintEnhanced;
    }
  }
  CQVCommon* common = block->pQVCommon;
  if (m_pColorConverter != nullptr) {
    const int tableChoice = OptionIs(common, pdevobj, u"RGBColor", u"Default-sRGB") ? 0 : -1;
    // Only an answer of 1 counts as a conversion; any other leaves the flag clear.
    if (m_pColorConverter->EnhancePhotoColors(surface, tableChoice, photoClass,
                                              int(block->dwImageKind)) == 1) {
      tintFlags |= imaging::kTintColorConverted;
    }
  }
  *working = surface;
  BOOL replaced = FALSE;
  // If nothing was changed while bTonalis is set, the source is kept, so a JPEG prepared for
  // pass-through still goes out as its own data. With bTonalis at 0 the working surface replaces
  // it even when unchanged.
  if (tintFlags != 0 || block->bTonalis == 0) {
    *source = surface;
    replaced = TRUE;
  }
  imaging::ApplyDiagnosticTint(surface, format, tintFlags, block->bTonalis != 0, tintTest);
  return replaced;
}

// Answers the given surface when its pixels were changed in place, a new pooled surface when the
// result lies elsewhere, or null when there is no usable result. In no case does the caller have
// to delete what it gets.
SURFOBJ* CTonalis::EnhanceSurface(OEMPDEV* block, SURFOBJ* surface, const RECTL* destinationRect) {
  if (m_pDibProcessor == nullptr) return nullptr;
  // A 32-bit surface is enhanced through a 24-bit copy of its colours.
  SURFOBJ* target = surface;
  if (surface->iBitmapFormat == BMF_32BPP) {
    target = ColourCopy(surface, imaging::RowOrder::kKeep);
    if (target == nullptr) return nullptr;
  }
  const LONG width = surface->sizlBitmap.cx, height = surface->sizlBitmap.cy;
  const DibEnhanceSource description{kDibImagePath, target->iBitmapFormat, width, height,
                                     block->dwDeviceResolution};
  const RECTL whole{0, 0, width, height};
  // Starts at the target, so a processor that works in place can leave it alone; a different
  // pointer afterwards means a separate result surface.
  SURFOBJ* result = target;
  m_pDibProcessor->DIBEnhance(block, &description, target, destinationRect, &whole, &result, 100);
  SURFOBJ* enhanced = nullptr;
  if (m_pDibProcessor->Enhanced() && result != nullptr) {
    // A separate result is fetched from the processor and is this method's to dispose of: it
    // either ends in the pool or is deleted below.
    SURFOBJ* made = result != target ? m_pDibProcessor->GetResultSurface() : nullptr;
    // Only a 24-bit result of the image's own size can stand for it.
    const bool fits = (result == target || made == result) &&
                      result->iBitmapFormat == BMF_24BPP && result->sizlBitmap.cx == width &&
                      result->sizlBitmap.cy == height;
    // The enhanced colours go back into the 32-bit surface, which keeps its alpha. A separate
    // result stays in made and is deleted below, as its pixels have been copied.
    if (fits && surface->iBitmapFormat == BMF_32BPP) {
      if (CopyColourInto32(surface, result)) enhanced = surface;
    } else if (fits && made == nullptr) {
      enhanced = surface;  // enhanced in place
    } else if (fits && m_pSurfacePool != nullptr && m_pSurfacePool->Track(made)) {
      enhanced = made;
      made = nullptr;
    } else if (fits) {
      made = nullptr;  // deleted by the pool that refused it
    }
    imaging::DeleteSurface(&made);
  }
  // The temporary 24-bit copy can go, since enhanced never points at it: the 32-bit case answers
  // with the surface itself.
  if (target != surface) imaging::DeleteSurface(&target);
  return enhanced;
}

// Replaces the surfaces by one fitted to the destination. TRUE means that the fitted working
// surface is in the pool and the source rectangle may have changed with it.
BOOL CTonalis::FitSurface(SURFOBJ** source, SURFOBJ** working, XLATEOBJ* xlate, CLIPOBJ* clip,
                          RECTL* sourceRect, const RECTL* destinationRect, DWORD jpegEnable) {
  if (source == nullptr || working == nullptr || sourceRect == nullptr ||
      m_pSurfacePool == nullptr) {
    return FALSE;
  }
  SURFOBJ* const oldSource = *source;
  SURFOBJ* const oldWorking = *working;
  // Copies are taken first because the fitting writes through these pointers, and a refusal by the
  // pool must be undone in full.
  const RECTL oldRect = *sourceRect;
  XLATEOBJ oldXlate{};
  if (xlate != nullptr) oldXlate = *xlate;
  if (imaging::FitSurfaceToDestination(source, working, xlate, clip, sourceRect, destinationRect,
                                       jpegEnable) != imaging::FitResult::kFitted) {
    return FALSE;
  }
  if (!m_pSurfacePool->Track(*working)) {
    // Deleted at once by the pool: the blit goes on with what it had.
    *source = oldSource;
    *working = oldWorking;
    *sourceRect = oldRect;
    if (xlate != nullptr) *xlate = oldXlate;
    return FALSE;
  }
  // Only the first change of a blit is recorded. A second fitting would save a translation that
  // the first had already altered, and the caller would get that one back.
  if (xlate != nullptr && m_callerChanges.xlate == nullptr) {
    m_callerChanges.xlate = xlate;
    m_callerChanges.savedXlate = oldXlate;
  }
  return TRUE;
}

BOOL CTonalis::ScaleSurface(SURFOBJ** surface, double xFactor, double yFactor, ULONG format,
                            const RECTL* sourceRect, RECTL* destinationRect) {
  if (surface == nullptr || *surface == nullptr || m_pSurfacePool == nullptr) return FALSE;
  // Works on local copies, so a failure leaves the caller's surface pointer and rectangle alone.
  // On success the old surface is not released here; OutputImage, for one, does that itself.
  SURFOBJ* scaled = *surface;
  RECTL drawn{};
  if (!imaging::StretchSurface(&scaled, imaging::StretchScaling{xFactor, yFactor, format},
                               sourceRect, &drawn) ||
      !m_pSurfacePool->Track(scaled)) {
    return FALSE;
  }
  *surface = scaled;
  if (destinationRect != nullptr) *destinationRect = drawn;
  return TRUE;
}

void ReadTonalisSettings(OEMPDEV* block, PDEVOBJ pdevobj, DEVINFO* devinfo, CQVCommon* common,
                         DWORD tonalisOverride) {
  if (block == nullptr) return;
  // Cleared before the early return below, so a device without pcTonalis does not keep features
  // from earlier settings.
  ClearImageFeatures(block);
  block->dwImageFeatureWord = 0;
  if (block->pcTonalis == nullptr) return;
  // Without QVTonalis "On" every feature stays off.
  if (OptionIs(common, pdevobj, u"QVTonalis", u"On")) {
    ReadJobCapabilityImageFeatures(block, pdevobj, devinfo,
                                   TonalisOverrideFromValue(INT(tonalisOverride)));
  }
  LONG tint = 0;
  if (common != nullptr && pdevobj != nullptr) {
    GpdOptionReader(*common, pdevobj)
        .ReadMapped(u"QV_DIBStitch_TintTest", kTintTestKeywords, std::size(kTintTestKeywords), 0,
                    &tint);
  }
  // CSC_VDR, for example, stores 2. When tint is still 0, the mode stays as it was after
  // ClearImageFeatures.
  if (tint > 0) block->bTintTestMode = DWORD(tint);
}

int CTonalis::ClassifyImage(const SURFOBJ* surface) const {
  return imaging::IsPhotoImage(surface);
}

// Rewrites an inverted destination as a normal one and turns the image to match. An upside-down
// image only has its rows renumbered, while a mirrored one needs its pixels copied. The answer is
// the copy's buffer, which the caller must free after the surface has stopped using it; null also
// covers the case where no copy was needed.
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
    // The last row becomes the first and the stride changes sign: with 100 rows and lDelta 300,
    // pvScan0 moves to row 99 and lDelta becomes -300. No pixel moves.
    surface->pvScan0 = rows.Row(rows.height - 1);
    surface->lDelta = -surface->lDelta;
    surface->fjBitmap ^= BMF_TOPDOWN;
    // Read again because the mirroring below has to see the rows in their new order.
    imaging::CappedSurfaceRows(surface, &rows);
  }
  if (destination->right >= destination->left) return nullptr;
  BYTE* mirrored = static_cast<BYTE*>(TrackedMalloc(surface->cjBits));
  if (mirrored == nullptr) return nullptr;
  // The edges are swapped only once the buffer exists, so a failed allocation leaves the rectangle
  // still marked as mirrored.
  std::swap(destination->left, destination->right);
  const uint32_t bpp = rows.bytesPerPixel;
  const BYTE* lowest = rows.Lowest();
  // The copy keeps the layout of the original: its lowest row lies as far from the buffer's start
  // as before, so lDelta and the size remain valid.
  const size_t offset = size_t(lowest - static_cast<const BYTE*>(surface->pvBits));
  BYTE* newLowest = mirrored + offset;
  for (LONG y = 0; y < rows.height; ++y) {
    const BYTE* from = rows.Row(y);
    // Each row keeps its distance from the lowest row, which holds for both signs of lDelta.
    // Within a row, pixel x takes pixel width - 1 - x, so in a row of four pixel 0 gets pixel 3
    // and pixel 1 gets pixel 2.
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
  // `restoreEarlier` puts back what the steps before the output changed,
  // after the objects themselves.
  CallerObjectsScope(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* sourceRect,
                     RECTL* destinationRect, std::function<void()> restoreEarlier)
      : restoreEarlier_(std::move(restoreEarlier)), source_(source), clip_(clip), xlate_(xlate),
        sourceRect_(sourceRect),
        destinationRect_(destinationRect), savedSource_(*source), savedSourceRect_(*sourceRect),
        savedDestinationRect_(*destinationRect) {
    if (clip != nullptr) savedClip_ = *clip;
    if (xlate != nullptr) savedXlate_ = *xlate;
  }
  // The order matters. The source is restored before the mirrored pixels it pointed at are freed.
  // restoreEarlier_ runs last because the saved objects may already hold a shortened JPEG length
  // or a changed translation from earlier steps, which would otherwise overwrite the caller's
  // original values.
  ~CallerObjectsScope() {
    *source_ = savedSource_;
    *sourceRect_ = savedSourceRect_;
    *destinationRect_ = savedDestinationRect_;
    if (clip_ != nullptr) *clip_ = savedClip_;
    if (xlate_ != nullptr) *xlate_ = savedXlate_;
    FreeAndNull(&mirrored_);
    restoreEarlier_();
  }
  // A copy would restore the objects and free the mirrored pixels a second time.
  CallerObjectsScope(const CallerObjectsScope&) = delete;
  CallerObjectsScope& operator=(const CallerObjectsScope&) = delete;
  void TakeMirrored(BYTE* mirrored) { mirrored_ = mirrored; }

 private:
  std::function<void()> restoreEarlier_;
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
  // The buffer is either owned by the new surface or freed here. The descriptor loses its pointer
  // in both cases, so the caller cannot free it again.
  if (made == nullptr) FreeAndNull(&descriptor->pvBits);
  descriptor->pvBits = nullptr;
  return made;
}

}  // namespace

// Chooses one of four ways out: a JPEG as its own data, a 32-bit image with alpha for devices that
// take it, plain rows read straight from the source, or colour and alpha split into a picture and
// a mask. kImageDeclined means that nothing was written by this method.
ULONG CTonalis::OutputImage(PDEVOBJ pdevobj, OEMPDEV* block, SURFOBJ* source, SURFOBJ* mask,
                            CLIPOBJ* clip, XLATEOBJ* xlate, BRUSHOBJ* brush, RECTL* sourceRect,
                            RECTL* destinationRect, POINTL* origin, ROP4 rop4, int photoClass) {
  if (source == nullptr || block == nullptr || sourceRect == nullptr ||
      destinationRect == nullptr || m_pSurfacePool == nullptr) {
    return kImageDeclined;
  }
  // Built before the first change, so that each return from here on restores the caller's objects.
  CallerObjectsScope scope(source, clip, xlate, sourceRect, destinationRect,
                           [this] { RestoreCallerChanges(); });
  const ULONG format = source->iBitmapFormat;
  if (IsInverted(destinationRect)) {
    // Compressed data cannot be flipped by rearranging rows; PrepareSource has such JPEGs decoded
    // beforehand.
    if (format == BMF_JPEG) return kImageDeclined;
    scope.TakeMirrored(NormalizeOrientation(source, destinationRect));
  }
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
    // For a source rectangle of 0, 0, 200, 100 only a mask of exactly 200 by 100 gets past this
    // test, and none does when the image has alpha of its own.
    return kImageDeclined;
  }
  if (!withAlpha) {
    // The writer reads the blit's own rows, top row first, and swaps red
    // and blue of 24-bit pixels as it reads them: the converted copy that
    // the rows stand for is never made.
    SURFOBJ view{};
    // A copy, so the view can adjust the rectangle without touching the caller's.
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
  // Both parts are offered to the pool before either result is tested, so neither buffer is left
  // without an owner.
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
    // A destination of zero width or height gives a ratio of 1.0 instead of a division by zero.
    const double rx = destWidth != 0 ? double(sourceWidth) / destWidth : 1.0;
    const double ry = destHeight != 0 ? double(sourceHeight) / destHeight : 1.0;
    // An image enlarged at least twice in one direction gets its alpha plane resized to half the
    // destination's size. A width of 100 drawn at 400 gives rx 0.25 and the factor 0.5 / 0.25 = 2,
    // so the plane becomes 200 wide.
    if (rx <= 0.5 || ry <= 0.5) {
      // A plane that cannot be scaled goes as it is.
      SURFOBJ* scaled = alpha;
      if (ScaleSurface(&scaled, 0.5 / rx, 0.5 / ry, BMF_8BPP, nullptr, nullptr)) {
        m_pSurfacePool->Release(&alpha);
        alpha = scaled;
      }
    }
    // An answer of 1 drops the plane, and the image is then written without a mask. imageMask is
    // therefore set only after this test.
    if (alpha != nullptr && imaging::MakeMaskFromAlpha(alpha) == 1) m_pSurfacePool->Release(&alpha);
    imageMask = alpha;
  }
  const ULONG result = WriteImage(pdevobj, colour, imageMask, clip, xlate, nullptr, &rect,
                                  destinationRect, origin, rop4, kind, imageMode, photoClass,
                                  jpegEnable);
  // Both surfaces must last until WriteImage has returned; they are released here instead of
  // waiting for the end of the blit.
  m_pSurfacePool->Release(&colour);
  m_pSurfacePool->Release(&alpha);
  return result;
}

// Loads the enhancement library on first need. A finished attempt clears m_bLoadPending whether it
// worked or not, so a missing library is searched for once and not again for each photo.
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
  // Returns with the load still pending, so a later call with a valid device can try again.
  if (pdevobj == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }

  // Stays empty when the device block, its common object or the option is missing, which leads to
  // the branch that gives up.
  WCHAR name[kGPDOptionUnits] = {};
  CHAR scratch[kGPDOptionUnits] = {};
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  if (block != nullptr && block->pQVCommon != nullptr)
    block->pQVCommon->IReadConcealUIGPDOptionFromRender(pdevobj, u"QVMHDLLName", name, scratch,
                                                        FALSE);
  WCHAR* path = nullptr;
  if (name[0] != 0) {
    OutputDebugStringA("~~~***Found the VDR DLL name from the GPD!!***~~~\n");
    // Both a TRUE answer and a path are required; otherwise path is reset to null and the load
    // below is skipped.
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
    // The path is needed only during the load and is freed whether or not that succeeded.
    FreeAndNull(&path);
  }
  m_bLoadPending = FALSE;
  return m_bVdrLoaded;
}
