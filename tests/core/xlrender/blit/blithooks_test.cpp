#include "core/xlrender/blithooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/common/cqvcommon.h"
#include "core/imaging/cmdstore.h"
#include "core/imaging/tonalispcl6.h"
#include "core/xlrender/oempdev.h"
#include "libs/imaging/jpegcodec.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/unidrv/drawingrecorder.h"
#include "platform/unidrv/driverhelper.h"
#include "shared/memory/memory.h"
#include "tests/core/imaging/testsurface.h"
#include "tests/libs/imaging/codecfixtures.h"
#include "tests/support/spoolstream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using imaging_testing::Surface;
using unidrv::DrvCall;

// PCL XL operators and attributes read back.
constexpr std::uint8_t kSetColorSpace = 0x6A, kSetCursor = 0x6B, kSetROP = 0x7B,
                       kSetClipReplace = 0x62, kSetClipToPage = 0x69, kRectanglePath = 0xA1,
                       kBeginImage = 0xB0, kReadImage = 0xB1;
constexpr std::uint16_t kAttrColorSpace = 0x03, kAttrBoundingBox = 0x42, kAttrPoint = 0x4C,
                        kAttrCompressMode = 0x65, kAttrDestinationSize = 0x67,
                        kAttrSourceHeight = 0x6B, kAttrSourceWidth = 0x6C, kAttrROP3 = 0x2C;
constexpr int kGray = 1, kRGB = 2;
// A stretch mode other than COLORONCOLOR, which the hooks do not look at.
constexpr ULONG kHalftoneMode = 4;
constexpr ULONG kGradientRectH = 0;  // a horizontal rectangle gradient

// One image of the stream as the device sees it.
struct Image {
  int colourSpace = 0;
  int rop3 = -1;
  LONG cursorX = 0, cursorY = 0;
  bool clipToPage = false;
  std::vector<RECTL> clipRects;
  int sourceWidth = 0, sourceHeight = 0;
  int destinationWidth = 0, destinationHeight = 0;
  int compression = -1;
  Bytes data;
};

// The images of a decoded stream, each with the state set before it.
std::vector<Image> ImagesOf(const pclxl::Job& job) {
  std::vector<Image> images;
  Image state;
  bool inClip = false;
  for (const pclxl::Operator& op : job.ops) {
    const pclxl::Attribute* a = nullptr;
    switch (op.code) {
      case 0x7F:  // SetClipMode begins a clip
        inClip = true;
        state.clipRects.clear();
        state.clipToPage = false;
        break;
      case kRectanglePath:
        if (inClip && (a = op.Find(kAttrBoundingBox)) != nullptr) {
          state.clipRects.push_back(RECTL{LONG(a->value.Int(0)), LONG(a->value.Int(1)),
                                          LONG(a->value.Int(2)), LONG(a->value.Int(3))});
        }
        break;
      case kSetClipReplace:
        inClip = false;
        break;
      case kSetClipToPage:
        state.clipToPage = true;
        state.clipRects.clear();
        break;
      case kSetCursor:
        if ((a = op.Find(kAttrPoint)) != nullptr) {
          state.cursorX = LONG(a->value.Int(0));
          state.cursorY = LONG(a->value.Int(1));
        }
        break;
      case kSetROP:
        if ((a = op.Find(kAttrROP3)) != nullptr) state.rop3 = int(a->value.Int());
        break;
      case kSetColorSpace:
        if ((a = op.Find(kAttrColorSpace)) != nullptr) state.colourSpace = int(a->value.Int());
        break;
      case kBeginImage:
        images.push_back(state);
        if ((a = op.Find(kAttrSourceWidth)) != nullptr)
          images.back().sourceWidth = int(a->value.Int());
        if ((a = op.Find(kAttrSourceHeight)) != nullptr)
          images.back().sourceHeight = int(a->value.Int());
        if ((a = op.Find(kAttrDestinationSize)) != nullptr) {
          images.back().destinationWidth = int(a->value.Int(0));
          images.back().destinationHeight = int(a->value.Int(1));
        }
        break;
      case kReadImage:
        if (!images.empty()) {
          if ((a = op.Find(kAttrCompressMode)) != nullptr)
            images.back().compression = int(a->value.Int());
          const Bytes data = op.AllData();
          images.back().data.insert(images.back().data.end(), data.begin(), data.end());
        }
        break;
      default:
        break;
    }
  }
  return images;
}

// A 24-bit surface whose pixel (x, y) is B = x, G = y, R = 0x80.
void FillCoordinates(Surface& s) {
  for (LONG y = 0; y < s.so->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < s.so->sizlBitmap.cx; ++x) {
      BYTE* p = s.Row(y) + x * 3;
      p[0] = BYTE(x);
      p[1] = BYTE(y);
      p[2] = 0x80;
    }
}

// The raw RGB rows of `width` x `height` pixels from (left, top) of a
// surface filled by FillCoordinates, rows padded to 4 bytes.
Bytes CoordinateRows(LONG left, LONG top, LONG width, LONG height) {
  Bytes out;
  const size_t row = (size_t(width) * 3 + 3) & ~size_t(3);
  for (LONG y = top; y < top + height; ++y) {
    Bytes r(row, 0);
    for (LONG x = 0; x < width; ++x) {
      r[size_t(x) * 3] = 0x80;
      r[size_t(x) * 3 + 1] = BYTE(y);
      r[size_t(x) * 3 + 2] = BYTE(left + x);
    }
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// A device with an enabled block, its colour-enhancement object and a
// destination band whose device handle is the device object.
class BlitHooksTest : public SpoolStreamTest {
 protected:
  void SetUp() override {
    SpoolStreamTest::SetUp();
    surfaces_ = gdi_testing::LiveSurfaceCount();
    block_ = std::make_unique<OEMPDEV>();
    block_->dwSignature = OEMPDEV_SIGNATURE;
    block_->pSettings = &block_->abSettings;
    block_->pOEMHelp = &helper_;
    block_->pQVCommon = &common_;
    tonalis_ = std::make_unique<CTonalisPCL6>();
    tonalis_->SetDeltaRowSupport(nullptr);  // raw rows: the data reads back as pixels
    block_->pcTonalis = tonalis_.get();
    helper_.Attach(devobj_, sink_);
    devobj_.pdevOEM = block_.get();
    // Unidrv's own functions, saved in hook-table order as enable saves them.
    for (size_t i = 0; i < kHookCount; ++i)
      block_->pfnUnidrv[i] = unidrv::RecordingFunction(DrvCall(i));
    recorder_.Attach(devobj_);
    band_.dhpdev = &devobj_;
    band_.sizlBitmap = SIZEL{1000, 1000};
    clip_.iDComplexity = DC_TRIVIAL;
    block_->dwDeviceResolution = 600;
  }
  std::vector<Image> Images() { return ImagesOf(Decode()); }
  void TearDown() override {
    DeleteOwnedObject(&block_->pBandStore);
    block_->pcTonalis = nullptr;
    tonalis_.reset();
    helper_.Detach(devobj_);
    recorder_.Detach(devobj_);
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), surfaces_) << "a temporary surface was kept";
  }

  size_t surfaces_ = 0;
  unidrv::DriverHelper helper_;
  unidrv::DrawingRecorder recorder_;
  CQVCommon common_;
  std::unique_ptr<OEMPDEV> block_;
  std::unique_ptr<CTonalisPCL6> tonalis_;
  SURFOBJ band_{};
  CLIPOBJ clip_{};
};

// ProcessBltSource on its own, with the blit's objects of a 24-bit source.
class RoutingTest : public BlitHooksTest {
 protected:
  BOOL Route(SURFOBJ* source, RECTL* sourceRect, SURFOBJ** sourceSlot = nullptr) {
    SURFOBJ* slot = source;
    SURFOBJ* mask = nullptr;
    RECTL destination{10, 10, 14, 13};
    const BOOL result = ProcessBltSource(
        &devobj_, block_.get(), &band_, sourceSlot != nullptr ? sourceSlot : &slot, &mask, &clip_,
        nullptr, nullptr, nullptr, &destination, sourceRect, 0, nullptr, 0xCCCC, "OEMBitBlt");
    return result;
  }
};

TEST_F(RoutingTest, TheRecordingPassDrawsNothingWithOrWithoutABandStore) {
  Surface s(BMF_24BPP, 4, 3);
  s.Gradient();
  block_->bPreAnalysisOn = TRUE;
  block_->bRecordingPass = TRUE;
  for (bool store : {false, true}) {
    SCOPED_TRACE(store ? "with a band store" : "without a band store");
    if (store) {
      ASSERT_TRUE(EnsureBandStore(&devobj_, block_.get()));
    }
    RECTL rect{0, 0, 4, 3};
    EXPECT_FALSE(Route(s.so, &rect));
    EXPECT_TRUE(sink_.Bytes().empty());
    if (store) {
      EXPECT_EQ(block_->pBandStore->PieceCount(), 0u);
    }
  }
  // A fill without a source draws nothing either.
  RECTL rect{0, 0, 0, 0};
  EXPECT_FALSE(Route(nullptr, &rect));
  // Without a colour-enhancement object the recording pass still draws
  // nothing: Unidrv must not draw the page twice.
  block_->pcTonalis = nullptr;
  EXPECT_FALSE(Route(s.so, &rect));
  EXPECT_TRUE(sink_.Bytes().empty());
}

TEST_F(RoutingTest, UnidrvDrawsWhatThePipelineCannotTake) {
  Surface s(BMF_24BPP, 4, 3);
  // No source (a pattern or solid fill), no colour-enhancement object, no
  // block: Unidrv draws, and the source and its rectangle are as given.
  RECTL rect{1, 2, 3, 4};
  SURFOBJ* slot = nullptr;
  EXPECT_TRUE(Route(nullptr, &rect, &slot));
  EXPECT_EQ(slot, nullptr);
  block_->pcTonalis = nullptr;
  slot = s.so;
  EXPECT_TRUE(Route(s.so, &rect, &slot));
  EXPECT_EQ(slot, s.so);
  EXPECT_TRUE(ProcessBltSource(&devobj_, nullptr, &band_, &slot, nullptr, &clip_, nullptr, nullptr,
                               nullptr, &rect, &rect, 0, nullptr, 0xCCCC, "OEMBitBlt"));
  EXPECT_EQ(rect.left, 1);
  EXPECT_EQ(rect.bottom, 4);
  EXPECT_TRUE(sink_.Bytes().empty());
}

// Every hook, called through its GDI signature with one set of objects.
enum class Hook { BitBlt, StretchBlt, StretchBltROP, CopyBits, PlgBlt, GradientFill, AlphaBlend };

struct HookArgs {
  SURFOBJ* destination = nullptr;
  SURFOBJ* source = nullptr;
  CLIPOBJ* clip = nullptr;
  RECTL* destinationRect = nullptr;
  RECTL* sourceRect = nullptr;
  POINTL* sourcePoint = nullptr;
};

BOOL CallHook(Hook hook, const HookArgs& a) {
  switch (hook) {
    case Hook::BitBlt:
      return OEMBitBlt(a.destination, a.source, nullptr, a.clip, nullptr, a.destinationRect,
                       a.sourcePoint, nullptr, nullptr, nullptr, 0xCCCC);
    case Hook::StretchBlt:
      return OEMStretchBlt(a.destination, a.source, nullptr, a.clip, nullptr, nullptr, nullptr,
                           a.destinationRect, a.sourceRect, nullptr, COLORONCOLOR);
    case Hook::StretchBltROP:
      return OEMStretchBltROP(a.destination, a.source, nullptr, a.clip, nullptr, nullptr, nullptr,
                              a.destinationRect, a.sourceRect, nullptr, COLORONCOLOR, nullptr,
                              0xCCCC);
    case Hook::CopyBits:
      return OEMCopyBits(a.destination, a.source, a.clip, nullptr, a.destinationRect,
                         a.sourcePoint);
    case Hook::PlgBlt: {
      POINTFIX corners[3] = {};
      return OEMPlgBlt(a.destination, a.source, nullptr, a.clip, nullptr, nullptr, nullptr, corners,
                       a.sourceRect, nullptr, COLORONCOLOR);
    }
    case Hook::GradientFill: {
      TRIVERTEX vertices[2] = {};
      ULONG mesh[2] = {0, 1};
      return OEMGradientFill(a.destination, a.clip, nullptr, vertices, 2, mesh, 1,
                             a.destinationRect, nullptr, 0);
    }
    case Hook::AlphaBlend: {
      BLENDOBJ blend{};
      return OEMAlphaBlend(a.destination, a.source, a.clip, nullptr, a.destinationRect,
                           a.sourceRect, &blend);
    }
  }
  return FALSE;
}

constexpr Hook kAllHooks[] = {Hook::BitBlt, Hook::StretchBlt,   Hook::StretchBltROP, Hook::CopyBits,
                              Hook::PlgBlt, Hook::GradientFill, Hook::AlphaBlend};
constexpr DWORD kUntouched = 0x5EED;

TEST_F(BlitHooksTest, WithoutADeviceOrBlockEveryHookAnswersFalse) {
  // A 1-bit source is always left to Unidrv, which here has no function.
  Surface s(BMF_1BPP, 4, 3);
  ASSERT_NE(s.so, nullptr);
  RECTL rect{0, 0, 4, 3};
  OEMPDEV_WRAPPER emptyWrapper{OEMPDEV_WRAPPER_SIGNATURE, 0, nullptr};
  auto unsaved = std::make_unique<OEMPDEV>();  // enabled, but Unidrv gave no functions
  unsaved->dwSignature = OEMPDEV_SIGNATURE;
  unsaved->pSettings = &unsaved->abSettings;
  unsaved->pcTonalis = tonalis_.get();
  DWORD foreign[4] = {0x12345678, 0, 0, 0};
  struct Case {
    const char* name;
    SURFOBJ* destination;  // null: no destination surface
    void* device;          // the destination's device handle
    void* block;           // the device object's pdevOEM
    DWORD errorOfImageBlits;
    DWORD errorOfForwarders;
  } cases[] = {
      {"no destination", nullptr, nullptr, nullptr, ERROR_INVALID_DATA, ERROR_INVALID_DATA},
      {"no device object", &band_, nullptr, nullptr, kUntouched, ERROR_INVALID_DATA},
      {"device handle -1", &band_, reinterpret_cast<void*>(intptr_t(-1)), nullptr, kUntouched,
       kUntouched},
      {"no block", &band_, &devobj_, nullptr, kUntouched, kUntouched},
      {"a foreign block", &band_, &devobj_, foreign, kUntouched, kUntouched},
      {"a wrapper of nothing", &band_, &devobj_, &emptyWrapper, kUntouched, kUntouched},
      {"no saved Unidrv function", &band_, &devobj_, unsaved.get(), kUntouched, kUntouched},
  };
  for (const Case& c : cases) {
    band_.dhpdev = c.device;
    devobj_.pdevOEM = c.block;
    for (Hook hook : kAllHooks) {
      SCOPED_TRACE(testing::Message() << c.name << ", hook " << int(hook));
      HookArgs args{c.destination, s.so, &clip_, &rect, &rect, nullptr};
      SetLastError(kUntouched);
      EXPECT_FALSE(CallHook(hook, args));
      const bool imageBlit = hook <= Hook::CopyBits;
      EXPECT_EQ(GetLastError(), imageBlit ? c.errorOfImageBlits : c.errorOfForwarders);
    }
  }
  EXPECT_TRUE(sink_.Bytes().empty());
  EXPECT_EQ(recorder_.CallCount(), 0u);
}

TEST_F(BlitHooksTest, CopyBitsWithoutSourceOrDestinationRectangleAnswersFalseFirst) {
  Surface s(BMF_24BPP, 4, 3);
  RECTL rect{0, 0, 4, 3};
  SetLastError(kUntouched);
  EXPECT_FALSE(OEMCopyBits(nullptr, nullptr, &clip_, nullptr, &rect, nullptr));
  EXPECT_FALSE(OEMCopyBits(nullptr, s.so, &clip_, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), kUntouched);
}

// The four image blits hand the pipeline the right part of the source:
// the images read back carry the pixels of that rectangle.
TEST_F(BlitHooksTest, SourceRectangleOfEachImageBlit) {
  Surface s(BMF_24BPP, 8, 6);
  FillCoordinates(s);
  struct Case {
    const char* name;
    Hook hook;
    RECTL destination;
    bool sourcePoint;
    POINTL point;
    RECTL sourceRect;  // StretchBlt and StretchBltROP
    RECTL expected;    // the source pixels that go out
  } cases[] = {
      {"BitBlt from a point", Hook::BitBlt, {100, 200, 104, 202}, true, {2, 3}, {}, {2, 3, 6, 5}},
      {"BitBlt without a point", Hook::BitBlt, {100, 200, 104, 202}, false, {}, {}, {0, 0, 4, 2}},
      {"CopyBits from a point",
       Hook::CopyBits,
       {100, 200, 103, 203},
       true,
       {5, 1},
       {},
       {5, 1, 8, 4}},
      {"CopyBits without a point",
       Hook::CopyBits,
       {100, 200, 103, 203},
       false,
       {},
       {},
       {0, 0, 3, 3}},
      {"CopyBits of a raster in the lower half",
       Hook::CopyBits,
       {100, 700, 103, 703},
       true,
       {1, 1},
       {},
       {1, 1, 4, 4}},
      {"StretchBlt", Hook::StretchBlt, {100, 200, 108, 206}, false, {}, {1, 1, 5, 4}, {1, 1, 5, 4}},
      {"StretchBltROP",
       Hook::StretchBltROP,
       {100, 200, 104, 203},
       false,
       {},
       {3, 2, 7, 5},
       {3, 2, 7, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.Clear();
    RECTL destination = c.destination;
    RECTL sourceRect = c.sourceRect;
    POINTL point = c.point;
    HookArgs args{&band_,       s.so,        &clip_,
                  &destination, &sourceRect, c.sourcePoint ? &point : nullptr};
    ASSERT_TRUE(CallHook(c.hook, args));
    const auto images = Images();
    ASSERT_EQ(images.size(), 1u);
    const Image& image = images[0];
    const LONG width = c.expected.right - c.expected.left;
    const LONG height = c.expected.bottom - c.expected.top;
    EXPECT_EQ(image.colourSpace, kRGB);
    EXPECT_EQ(image.compression, 0);
    EXPECT_EQ(image.sourceWidth, width);
    EXPECT_EQ(image.sourceHeight, height);
    EXPECT_EQ(image.destinationWidth, c.destination.right - c.destination.left);
    EXPECT_EQ(image.destinationHeight, c.destination.bottom - c.destination.top);
    EXPECT_EQ(image.cursorX, c.destination.left);
    EXPECT_EQ(image.cursorY, c.destination.top);
    EXPECT_TRUE(image.clipToPage);
    EXPECT_EQ(image.data, CoordinateRows(c.expected.left, c.expected.top, width, height));
    // The caller's rectangles are as they were.
    EXPECT_EQ(std::memcmp(&destination, &c.destination, sizeof(RECTL)), 0);
    EXPECT_EQ(std::memcmp(&sourceRect, &c.sourceRect, sizeof(RECTL)), 0);
  }
}

// Whole images handed over by the application, over files made here.
struct WholeImage {
  Bytes file;
  SURFOBJ so{};
  WholeImage(ULONG format, Bytes bytes, LONG width, LONG height) : file(std::move(bytes)) {
    so = codec_fixtures::PassThrough(format, file, width, height);
  }
};

WholeImage Jpeg(int width, int height) {
  return WholeImage(BMF_JPEG, codec_fixtures::WriteJpeg(codec_fixtures::TwoBands(width, height)),
                    width, height);
}

// An opaque RGB PNG whose pixel (x, y) is R = 10 + x, G = 20 + y, B = 30.
WholeImage Png(int width, int height) {
  std::vector<Bytes> rows;
  for (int y = 0; y < height; ++y) {
    Bytes row;
    for (int x = 0; x < width; ++x) row.insert(row.end(), {BYTE(10 + x), BYTE(20 + y), 30});
    rows.push_back(row);
  }
  return WholeImage(BMF_PNG, codec_fixtures::WritePng(width, height, rows), width, height);
}

// Raster and whole-image sources through the hooks: what the device gets.
TEST_F(BlitHooksTest, EachSourceFormatGoesOutInItsForm) {
  Surface gray(BMF_8BPP, 5, 3);
  gray.Gradient();
  Surface rgb(BMF_24BPP, 5, 3);
  rgb.Gradient();
  Surface rgba(BMF_32BPP, 5, 3);
  for (LONG y = 0; y < 3; ++y)
    for (LONG x = 0; x < 5; ++x) {
      BYTE* p = rgba.Row(y) + x * 4;
      p[0] = BYTE(x), p[1] = BYTE(y), p[2] = 0x80, p[3] = 0xFF;
    }
  WholeImage jpeg = Jpeg(16, 16);
  WholeImage png = Png(5, 3);
  Bytes pngRows;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) pngRows.insert(pngRows.end(), {BYTE(10 + x), BYTE(20 + y), 30});
    pngRows.push_back(0);  // rows padded to 4 bytes
  }
  struct Case {
    const char* name;
    SURFOBJ* source;
    DWORD tonalisOn;
    int colourSpace;
    int compression;
    int width, height;
    Bytes data;  // empty: not compared
  } cases[] = {
      {"8-bit grey", gray.so, 0, kGray, 0, 5, 3, {}},
      {"24-bit", rgb.so, 0, kRGB, 0, 5, 3, {}},
      {"32-bit without its alpha", rgba.so, 0, kRGB, 0, 5, 3, CoordinateRows(0, 0, 5, 3)},
      {"JPEG passed through", &jpeg.so, 1, kRGB, 2, 16, 16, jpeg.file},
      {"JPEG as raster with Tonalis off", &jpeg.so, 0, kRGB, 0, 16, 16, {}},
      {"PNG as raster", &png.so, 1, kRGB, 0, 5, 3, pngRows},
  };
  for (const Case& c : cases) {
    for (Hook hook : {Hook::BitBlt, Hook::StretchBlt, Hook::StretchBltROP, Hook::CopyBits}) {
      SCOPED_TRACE(testing::Message() << c.name << ", hook " << int(hook));
      sink_.Clear();
      block_->bTonalis = c.tonalisOn;
      const SURFOBJ before = *c.source;
      RECTL destination{100, 200, 100 + c.width, 200 + c.height};
      RECTL sourceRect{0, 0, c.source->sizlBitmap.cx, c.source->sizlBitmap.cy};
      POINTL point{0, 0};
      HookArgs args{&band_, c.source, &clip_, &destination, &sourceRect, &point};
      ASSERT_TRUE(CallHook(hook, args));
      const auto images = Images();
      ASSERT_EQ(images.size(), 1u);
      EXPECT_EQ(images[0].colourSpace, c.colourSpace);
      EXPECT_EQ(images[0].compression, c.compression);
      EXPECT_EQ(images[0].sourceWidth, c.width);
      EXPECT_EQ(images[0].sourceHeight, c.height);
      EXPECT_EQ(images[0].destinationWidth, c.width);
      EXPECT_EQ(images[0].destinationHeight, c.height);
      EXPECT_EQ(images[0].rop3, 0xCC);
      if (!c.data.empty()) {
        EXPECT_EQ(images[0].data, c.data);
      }
      EXPECT_EQ(std::memcmp(&before, c.source, sizeof(SURFOBJ)), 0)
          << "the caller's surface changed";
    }
  }
}

// A whole image drawn by CopyBits into the lower half of a band is read
// from its last rows: the image lands so that those rows fill the
// destination, clipped to the destination asked for.
TEST_F(BlitHooksTest, CopyBitsOfAWholeImageInTheLowerHalfOfABandReadsItsLastRows) {
  WholeImage jpeg = Jpeg(16, 32);
  block_->bTonalis = 1;
  struct Case {
    const char* name;
    LONG top;  // of the 16 x 8 destination in the 1000-row band
    bool sourcePoint;
    LONG imageTop;  // where the whole image lands
  } cases[] = {
      {"lower half", 600, true, 600 - 24},
      {"the half's first row", 500, true, 500 - 24},
      {"upper half", 499, true, 499},
      {"lower half without a source point", 600, false, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.Clear();
    RECTL destination{50, c.top, 66, c.top + 8};
    POINTL point{0, 0};
    ASSERT_TRUE(OEMCopyBits(&band_, &jpeg.so, &clip_, nullptr, &destination,
                            c.sourcePoint ? &point : nullptr));
    const auto images = Images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].compression, 2);
    EXPECT_EQ(images[0].data, jpeg.file);
    EXPECT_EQ(images[0].cursorX, 50);
    EXPECT_EQ(images[0].cursorY, c.imageTop);
    EXPECT_EQ(images[0].destinationWidth, 16);
    EXPECT_EQ(images[0].destinationHeight, 32);
    ASSERT_EQ(images[0].clipRects.size(), 1u);
    EXPECT_EQ(images[0].clipRects[0].top, c.top);
    EXPECT_EQ(images[0].clipRects[0].bottom, c.top + 8);
  }
}

// A whole image taller than the band part it is drawn into from a point
// near the band's end starts at its first row, never above it.
TEST_F(BlitHooksTest, CopyBitsOfAShortWholeImageInTheLowerHalfStartsAtItsFirstRow) {
  WholeImage jpeg = Jpeg(16, 8);
  block_->bTonalis = 1;
  RECTL destination{50, 900, 66, 920};
  POINTL point{0, 0};
  ASSERT_TRUE(OEMCopyBits(&band_, &jpeg.so, &clip_, nullptr, &destination, &point));
  const auto images = Images();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].data, jpeg.file);
  EXPECT_EQ(images[0].cursorY, 900);
}

// On a monochrome page a whole image goes out as grey rows, never passed
// through, and a raster image is left as it is.
TEST_F(BlitHooksTest, MonochromePagesReduceWholeImagesToGrey) {
  WholeImage jpeg = Jpeg(16, 16);
  WholeImage png = Png(5, 3);
  Surface rgb(BMF_24BPP, 5, 3);
  rgb.Gradient();
  block_->bTonalis = 1;
  struct Case {
    const char* name;
    SURFOBJ* source;
    DWORD pageColourMode;
    BOOL forcedMonochrome;
    int colourSpace;
    int compression;
  } cases[] = {
      {"JPEG on a colour page", &jpeg.so, 1, FALSE, kRGB, 2},
      {"JPEG on a monochrome page", &jpeg.so, 2, FALSE, kGray, 0},
      {"JPEG forced monochrome", &jpeg.so, 1, TRUE, kGray, 0},
      {"PNG on a monochrome page", &png.so, 2, FALSE, kGray, 0},
      {"raster on a monochrome page", rgb.so, 2, FALSE, kRGB, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.Clear();
    block_->dwPageColorMode = c.pageColourMode;
    block_->bForcedMonochrome = c.forcedMonochrome;
    const LONG width = c.source->sizlBitmap.cx, height = c.source->sizlBitmap.cy;
    RECTL destination{100, 100, 100 + width, 100 + height};
    POINTL point{0, 0};
    ASSERT_TRUE(OEMBitBlt(&band_, c.source, nullptr, &clip_, nullptr, &destination, &point, nullptr,
                          nullptr, nullptr, 0xCCCC));
    const auto images = Images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].colourSpace, c.colourSpace);
    EXPECT_EQ(images[0].compression, c.compression);
    EXPECT_EQ(images[0].sourceWidth, width);
    EXPECT_EQ(images[0].sourceHeight, height);
    if (c.colourSpace == kGray) {
      const size_t row = (size_t(width) + 3) & ~size_t(3);
      EXPECT_EQ(images[0].data.size(), row * size_t(height));
    }
  }
}

// The objects of one image blit as a caller hands them over, with a copy
// of each taken before the call.
struct BlitObjects {
  SURFOBJ* source = nullptr;
  SURFOBJ* mask = nullptr;
  CLIPOBJ clip{};
  XLATEOBJ xlate{};
  ULONG colourTable[2] = {0x000000, 0xFFFFFF};
  COLORADJUSTMENT adjustment{};
  BRUSHOBJ brush{};
  RECTL destination{100, 200, 116, 216};
  RECTL sourceRect{0, 0, 16, 16};
  POINTL sourcePoint{0, 0};
  POINTL maskPoint{0, 0};
  POINTL origin{3, 4};

  SURFOBJ sourceBefore{};
  CLIPOBJ clipBefore{};
  XLATEOBJ xlateBefore{};
  RECTL destinationBefore{}, sourceRectBefore{};
  POINTL sourcePointBefore{};

  BlitObjects(SURFOBJ* s, bool colourTableTranslation) : source(s) {
    clip.iDComplexity = DC_TRIVIAL;
    xlate.flXlate = XO_TRIVIAL;
    if (colourTableTranslation) {
      xlate.flXlate = XO_TABLE;
      xlate.cEntries = 2;
      xlate.pulXlate = colourTable;
    }
    adjustment.caSize = sizeof(COLORADJUSTMENT);
    brush.iSolidColor = 0xFFFFFFFF;
    sourceBefore = *source;
    clipBefore = clip;
    xlateBefore = xlate;
    destinationBefore = destination;
    sourceRectBefore = sourceRect;
    sourcePointBefore = sourcePoint;
  }
  BOOL Call(Hook hook, SURFOBJ* band, ROP4 rop4) {
    switch (hook) {
      case Hook::BitBlt:
        return OEMBitBlt(band, source, mask, &clip, &xlate, &destination, &sourcePoint, &maskPoint,
                         nullptr, &origin, rop4);
      case Hook::StretchBlt:
        return OEMStretchBlt(band, source, mask, &clip, &xlate, &adjustment, &origin, &destination,
                             &sourceRect, &maskPoint, kHalftoneMode);
      case Hook::StretchBltROP:
        return OEMStretchBltROP(band, source, mask, &clip, &xlate, &adjustment, &origin,
                                &destination, &sourceRect, &maskPoint, kHalftoneMode, nullptr,
                                rop4);
      case Hook::CopyBits:
        return OEMCopyBits(band, source, &clip, &xlate, &destination, &sourcePoint);
      default:
        return FALSE;
    }
  }
  // The recorded call came with exactly these objects, as they were before.
  void ExpectReached(const unidrv::RecordedCall& call, Hook hook, const SURFOBJ* band,
                     ROP4 rop4) const {
    const bool bitBlt = hook == Hook::BitBlt;
    EXPECT_TRUE(call.CameWith(bitBlt ? "psoTrg" : "psoDest", *band));
    EXPECT_TRUE(call.CameWith("psoSrc", *source));
    EXPECT_EQ(*call.Contents<SURFOBJ>("psoSrc"), sourceBefore);
    EXPECT_TRUE(call.CameWith("pco", clip));
    EXPECT_EQ(clip, clipBefore);
    EXPECT_TRUE(call.CameWith("pxlo", xlate));
    EXPECT_EQ(xlate, xlateBefore);
    EXPECT_TRUE(call.CameWith(bitBlt ? "prclTrg" : "prclDest", destination));
    EXPECT_EQ(destination, destinationBefore);
    if (hook == Hook::BitBlt || hook == Hook::CopyBits) {
      EXPECT_TRUE(call.CameWith("pptlSrc", sourcePoint));
      EXPECT_EQ(sourcePoint, sourcePointBefore);
    } else {
      EXPECT_TRUE(call.CameWith("prclSrc", sourceRect));
      EXPECT_EQ(sourceRect, sourceRectBefore);
      EXPECT_TRUE(call.CameWith("pca", adjustment));
      EXPECT_TRUE(call.CameWith("pptlHTOrg", origin));
      EXPECT_EQ(call.Value("iMode"), kHalftoneMode);
    }
    if (hook == Hook::BitBlt) {
      EXPECT_TRUE(call.CameWith("pptlBrush", origin));
    }
    if (hook == Hook::BitBlt || hook == Hook::StretchBltROP) {
      EXPECT_EQ(call.Value("rop4"), rop4);
    }
    if (hook != Hook::CopyBits) {
      EXPECT_EQ(call.Pointer("psoMask"), mask);
    }
  }
};

// Unidrv's function behind each hook, in the order of Hook.
DrvCall CallOf(Hook hook) {
  constexpr DrvCall kCalls[] = {DrvCall::BitBlt,    DrvCall::StretchBlt, DrvCall::StretchBltROP,
                                DrvCall::CopyBits,  DrvCall::PlgBlt,     DrvCall::GradientFill,
                                DrvCall::AlphaBlend};
  return kCalls[size_t(hook)];
}

// A blit the pipeline declines reaches Unidrv with the caller's objects
// exactly as they came in, even when the preparation had decoded, widened
// or fitted its source, and the hook answers what Unidrv answered.
TEST_F(BlitHooksTest, DeclinedBlitsReachUnidrvWithTheCallersObjects) {
  Surface bilevel(BMF_1BPP, 16, 16);
  Surface rgb(BMF_24BPP, 16, 16);
  rgb.Gradient();
  Surface rgba(BMF_32BPP, 16, 16);
  // A JPEG with bytes after its image, which the decoder cuts off its length.
  WholeImage jpeg = Jpeg(16, 16);
  jpeg.file.insert(jpeg.file.end(), 64, 0xAB);
  jpeg.so = codec_fixtures::PassThrough(BMF_JPEG, jpeg.file, 16, 16);
  block_->bTonalis = 1;
  block_->dwJPEGMode = 1;
  struct Case {
    const char* name;
    SURFOBJ* source;
    bool colourTable;
    ROP4 rop4;  // of BitBlt and StretchBltROP
  } cases[] = {
      {"1-bit source", bilevel.so, false, 0xCCCC},
      {"24-bit with a pattern", rgb.so, false, 0xF0F0},
      {"24-bit through a colour table", rgb.so, true, 0xCCCC},
      {"32-bit through a colour table", rgba.so, true, 0xCCCC},
      {"decoded JPEG through a colour table", &jpeg.so, true, 0xCCCC},
  };
  for (const Case& c : cases) {
    for (Hook hook : {Hook::BitBlt, Hook::StretchBlt, Hook::StretchBltROP, Hook::CopyBits}) {
      const bool fixedRop = hook == Hook::StretchBlt || hook == Hook::CopyBits;
      if (fixedRop && c.rop4 != 0xCCCC) continue;
      for (ULONG answer : {TRUE, FALSE}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", hook " << int(hook) << ", answer " << answer);
        sink_.Clear();
        recorder_.Clear();
        recorder_.SetAnswer(CallOf(hook), answer);
        BlitObjects objects(c.source, c.colourTable);
        EXPECT_EQ(objects.Call(hook, &band_, c.rop4), BOOL(answer));
        EXPECT_TRUE(sink_.Bytes().empty());
        const auto calls = recorder_.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].call, CallOf(hook));
        EXPECT_EQ(calls[0].devobj, &devobj_);
        objects.ExpectReached(calls[0], hook, &band_, c.rop4);
      }
    }
  }
}

// One page of pre-analysis: the recording pass draws nothing and calls no
// Unidrv function but the two that are forwarded in every pass; the
// printing pass draws every image once.
TEST_F(BlitHooksTest, TheRecordingPassDrawsNothingAndThePrintingPassDrawsOnce) {
  Surface rgb(BMF_24BPP, 16, 16);
  rgb.Gradient();
  Surface bilevel(BMF_1BPP, 16, 16);
  WholeImage jpeg = Jpeg(16, 16);
  block_->bTonalis = 1;
  block_->bPreAnalysisOn = TRUE;
  ASSERT_TRUE(EnsureBandStore(&devobj_, block_.get()));
  auto playPage = [&] {
    int results = 0;
    for (Hook hook : {Hook::BitBlt, Hook::StretchBlt, Hook::StretchBltROP, Hook::CopyBits}) {
      for (SURFOBJ* source : {rgb.so, bilevel.so, &jpeg.so}) {
        BlitObjects objects(source, false);
        results += objects.Call(hook, &band_, 0xCCCC);
      }
    }
    // A solid fill without a source, and a parallelogram blit.
    RECTL fill{0, 0, 50, 50};
    results += OEMBitBlt(&band_, nullptr, nullptr, &clip_, nullptr, &fill, nullptr, nullptr,
                         nullptr, nullptr, 0xF0F0);
    HookArgs args{&band_, rgb.so, &clip_, &fill, &fill, nullptr};
    results += CallHook(Hook::PlgBlt, args);
    return results;
  };

  block_->bRecordingPass = TRUE;
  EXPECT_EQ(playPage(), 14) << "every hook answers TRUE";
  EXPECT_TRUE(sink_.Bytes().empty());
  EXPECT_EQ(recorder_.CallCount(), 0u);
  EXPECT_EQ(block_->pBandStore->PieceCount(), 0u);

  block_->bRecordingPass = FALSE;
  EXPECT_EQ(playPage(), 14);
  const auto images = Images();
  ASSERT_EQ(images.size(), 8u) << "the 24-bit image and the JPEG of each of the four hooks";
  int passedThrough = 0;
  for (const Image& image : images) passedThrough += image.compression == 2;
  EXPECT_EQ(passedThrough, 4);
  // Unidrv drew the four 1-bit blits, the fill and the parallelogram.
  EXPECT_EQ(recorder_.Sequence(),
            "DrvBitBlt DrvStretchBlt DrvStretchBltROP DrvCopyBits DrvBitBlt DrvPlgBlt");
  const auto calls = recorder_.Calls();
  ASSERT_EQ(calls.size(), 6u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(calls[i].Pointer("psoSrc"), bilevel.so);
  EXPECT_EQ(calls[4].Pointer("psoSrc"), nullptr);
}

// Until enable has finished the hooks only forward, and not while a page
// is being recorded.
TEST_F(BlitHooksTest, BeforeEnableFinishesTheImageBlitsOnlyForward) {
  Surface rgb(BMF_24BPP, 16, 16);
  rgb.Gradient();
  block_->pSettings = nullptr;
  for (Hook hook : {Hook::BitBlt, Hook::StretchBlt, Hook::StretchBltROP, Hook::CopyBits}) {
    SCOPED_TRACE(int(hook));
    recorder_.Clear();
    block_->bRecordingPass = TRUE;
    BlitObjects recording(rgb.so, false);
    EXPECT_TRUE(recording.Call(hook, &band_, 0xCCCC));
    EXPECT_EQ(recorder_.CallCount(), 0u);
    block_->bRecordingPass = FALSE;
    recorder_.SetAnswer(CallOf(hook), FALSE);
    BlitObjects printing(rgb.so, false);
    EXPECT_FALSE(printing.Call(hook, &band_, 0xCCCC)) << "Unidrv's answer";
    const auto calls = recorder_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    printing.ExpectReached(calls[0], hook, &band_, 0xCCCC);
  }
  EXPECT_TRUE(sink_.Bytes().empty());
}

// Without a colour-enhancement object Unidrv draws every image.
TEST_F(BlitHooksTest, WithoutAColourEnhancementObjectUnidrvDraws) {
  Surface rgb(BMF_24BPP, 16, 16);
  block_->pcTonalis = nullptr;
  BlitObjects objects(rgb.so, false);
  EXPECT_TRUE(objects.Call(Hook::StretchBlt, &band_, 0xCCCC));
  const auto calls = recorder_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  objects.ExpectReached(calls[0], Hook::StretchBlt, &band_, 0xCCCC);
  EXPECT_TRUE(sink_.Bytes().empty());
}

// Through a wrapper block the hooks work on the real block behind it.
TEST_F(BlitHooksTest, AWrapperLeadsToTheRealBlock) {
  Surface rgb(BMF_24BPP, 16, 16);
  rgb.Gradient();
  Surface bilevel(BMF_1BPP, 16, 16);
  OEMPDEV_WRAPPER wrapper{OEMPDEV_WRAPPER_SIGNATURE, 0, block_.get()};
  devobj_.pdevOEM = &wrapper;
  BlitObjects image(rgb.so, false);
  EXPECT_TRUE(image.Call(Hook::BitBlt, &band_, 0xCCCC));
  EXPECT_EQ(Images().size(), 1u);
  BlitObjects declined(bilevel.so, false);
  EXPECT_TRUE(declined.Call(Hook::BitBlt, &band_, 0xCCCC));
  EXPECT_EQ(recorder_.CallCount(DrvCall::BitBlt), 1u);
}

// The image blit that Unidrv makes of a parallelogram blit goes back to
// Unidrv untouched, JPEG or not; the blits after it take the normal path.
TEST_F(BlitHooksTest, TheBlitInsideAParallelogramBlitGoesToUnidrv) {
  WholeImage jpeg = Jpeg(16, 16);
  jpeg.file.insert(jpeg.file.end(), 64, 0xAB);  // the decoder cuts these off its length
  jpeg.so = codec_fixtures::PassThrough(BMF_JPEG, jpeg.file, 16, 16);
  block_->bTonalis = 1;
  std::unique_ptr<BlitObjects> inner;
  recorder_.ReenterOnPlgBlt([&](const unidrv::PlgBltArgs& a) {
    inner = std::make_unique<BlitObjects>(&jpeg.so, false);
    return inner->Call(Hook::BitBlt, a.psoTrg, 0xCCCC);
  });
  RECTL rect{0, 0, 16, 16};
  HookArgs args{&band_, &jpeg.so, &clip_, &rect, &rect, nullptr};
  EXPECT_TRUE(CallHook(Hook::PlgBlt, args));
  EXPECT_EQ(recorder_.Sequence(), "DrvPlgBlt DrvBitBlt");
  ASSERT_NE(inner, nullptr);
  inner->ExpectReached(recorder_.Calls(DrvCall::BitBlt).at(0), Hook::BitBlt, &band_, 0xCCCC);
  EXPECT_TRUE(sink_.Bytes().empty());

  // The next JPEG goes to the device.
  BlitObjects next(&jpeg.so, false);
  EXPECT_TRUE(next.Call(Hook::BitBlt, &band_, 0xCCCC));
  EXPECT_EQ(recorder_.CallCount(DrvCall::BitBlt), 1u);
  auto images = Images();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].compression, 2);
}

// A parallelogram blit that Unidrv draws without coming back leaves no mark
// on the next blit: a JPEG that only the device can draw is not sent to
// Unidrv.
TEST_F(BlitHooksTest, AParallelogramBlitThatDoesNotComeBackLeavesNoMark) {
  WholeImage jpeg = Jpeg(16, 16);
  block_->bTonalis = 1;
  Surface rgb(BMF_24BPP, 16, 16);
  RECTL rect{0, 0, 16, 16};
  HookArgs args{&band_, rgb.so, &clip_, &rect, &rect, nullptr};
  for (ULONG answer : {TRUE, FALSE}) {
    SCOPED_TRACE(answer);
    sink_.Clear();
    recorder_.Clear();
    recorder_.SetAnswer(DrvCall::PlgBlt, answer);
    EXPECT_EQ(CallHook(Hook::PlgBlt, args), BOOL(answer));
    EXPECT_FALSE(block_->bBypassNextBlit);
    BlitObjects next(&jpeg.so, false);
    EXPECT_TRUE(next.Call(Hook::CopyBits, &band_, 0xCCCC));
    EXPECT_EQ(recorder_.Sequence(), "DrvPlgBlt");
    EXPECT_EQ(Images().size(), 1u);
  }
}

// Gradient fills and alpha blends go to Unidrv in every pass, with the
// caller's objects, and answer what Unidrv answered.
TEST_F(BlitHooksTest, GradientFillAndAlphaBlendAlwaysForward) {
  Surface rgb(BMF_32BPP, 16, 16);
  TRIVERTEX vertices[2] = {{0, 0, 0xFF00, 0, 0, 0}, {16, 16, 0, 0xFF00, 0, 0}};
  ULONG mesh[2] = {0, 1};
  RECTL extents{0, 0, 16, 16};
  RECTL sourceRect{0, 0, 16, 16};
  POINTL dither{1, 2};
  XLATEOBJ xlate{};
  BLENDOBJ blend{{0, 0, 0x80, 1}};
  for (BOOL recording : {TRUE, FALSE}) {
    for (ULONG answer : {TRUE, FALSE}) {
      SCOPED_TRACE(testing::Message() << "recording " << recording << ", answer " << answer);
      recorder_.Clear();
      block_->bRecordingPass = recording;
      recorder_.SetAnswer(DrvCall::GradientFill, answer);
      recorder_.SetAnswer(DrvCall::AlphaBlend, answer);
      EXPECT_EQ(OEMGradientFill(&band_, &clip_, &xlate, vertices, 2, mesh, 1, &extents, &dither,
                                kGradientRectH),
                BOOL(answer));
      EXPECT_EQ(OEMAlphaBlend(&band_, rgb.so, &clip_, &xlate, &extents, &sourceRect, &blend),
                BOOL(answer));
      const auto calls = recorder_.Calls();
      ASSERT_EQ(calls.size(), 2u);
      const auto& fill = calls[0];
      EXPECT_EQ(fill.call, DrvCall::GradientFill);
      EXPECT_TRUE(fill.CameWith("psoDest", band_));
      EXPECT_TRUE(fill.CameWith("pco", clip_));
      EXPECT_TRUE(fill.CameWith("pxlo", xlate));
      EXPECT_EQ(fill.Pointer("pVertex"), vertices);
      EXPECT_EQ(fill.Value("nVertex"), 2u);
      EXPECT_EQ(fill.Pointer("pMesh"), mesh);
      EXPECT_EQ(fill.Value("nMesh"), 1u);
      EXPECT_TRUE(fill.CameWith("prclExtents", extents));
      EXPECT_TRUE(fill.CameWith("pptlDitherOrg", dither));
      EXPECT_EQ(fill.Value("ulMode"), kGradientRectH);
      const auto& alpha = calls[1];
      EXPECT_EQ(alpha.call, DrvCall::AlphaBlend);
      EXPECT_TRUE(alpha.CameWith("psoDest", band_));
      EXPECT_TRUE(alpha.CameWith("psoSrc", *rgb.so));
      EXPECT_TRUE(alpha.CameWith("prclDest", extents));
      EXPECT_TRUE(alpha.CameWith("prclSrc", sourceRect));
      EXPECT_TRUE(alpha.CameWith("pBlendObj", blend));
    }
  }
  EXPECT_TRUE(sink_.Bytes().empty());
}

// With Tonalis on and JPEGEnable "Auto", a raster image is reduced to half
// the device's pixels before it goes out; the part of the source that the
// caller asked for is the part that is reduced.
TEST_F(BlitHooksTest, RasterImagesAreFittedOnlyWithTonalisOn) {
  Surface rgb(BMF_24BPP, 40, 30);
  FillCoordinates(rgb);
  block_->dwJPEGMode = 1;
  struct Case {
    const char* name;
    DWORD tonalisOn;
    RECTL sourceRect;
    RECTL destination;
    int width, height;  // of the image that goes out
  } cases[] = {
      {"Tonalis off", 0, {0, 0, 40, 30}, {100, 100, 140, 130}, 40, 30},
      {"the whole source", 1, {0, 0, 40, 30}, {100, 100, 140, 130}, 20, 15},
      {"a part of the source", 1, {20, 10, 40, 30}, {100, 100, 120, 120}, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.Clear();
    block_->bTonalis = c.tonalisOn;
    RECTL sourceRect = c.sourceRect;
    RECTL destination = c.destination;
    ASSERT_TRUE(OEMStretchBlt(&band_, rgb.so, nullptr, &clip_, nullptr, nullptr, nullptr,
                              &destination, &sourceRect, nullptr, COLORONCOLOR));
    const auto images = Images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].sourceWidth, c.width);
    EXPECT_EQ(images[0].sourceHeight, c.height);
    EXPECT_EQ(images[0].destinationWidth, c.destination.right - c.destination.left);
    EXPECT_EQ(images[0].destinationHeight, c.destination.bottom - c.destination.top);
    // A JPEG costs more than the rows of a small image.
    if (c.width * c.height <= 100) {
      EXPECT_EQ(images[0].compression, 0);
    }
    if (images[0].compression == 0) {
      // The first pixel is the corner of the part asked for (a reduction
      // may sample the pixel next to it).
      ASSERT_GE(images[0].data.size(), 3u);
      EXPECT_NEAR(images[0].data[1], c.sourceRect.top, 1);
      EXPECT_NEAR(images[0].data[2], c.sourceRect.left, 1);
    }
  }
}

// A blit without a destination rectangle is left to Unidrv as it came.
TEST_F(BlitHooksTest, ABitBltWithoutADestinationRectangleGoesToUnidrv) {
  Surface rgb(BMF_24BPP, 16, 16);
  POINTL point{1, 1};
  EXPECT_TRUE(OEMBitBlt(&band_, rgb.so, nullptr, &clip_, nullptr, nullptr, &point, nullptr, nullptr,
                        nullptr, 0xCCCC));
  const auto calls = recorder_.Calls(DrvCall::BitBlt);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Pointer("prclTrg"), nullptr);
  EXPECT_TRUE(calls[0].CameWith("pptlSrc", point));
  EXPECT_TRUE(sink_.Bytes().empty());
}

// BitBlt and StretchBltROP hand their own ROP4 to the writer; StretchBlt
// (in any stretch mode) and CopyBits are source copies.
TEST_F(BlitHooksTest, EachImageBlitRoutesItsRasterOperation) {
  Surface rgb(BMF_24BPP, 16, 16);
  rgb.Gradient();
  const struct {
    Hook hook;
    int rop3;
  } cases[] = {{Hook::BitBlt, 0x88},
               {Hook::StretchBlt, 0xCC},
               {Hook::StretchBltROP, 0x88},
               {Hook::CopyBits, 0xCC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.hook));
    sink_.Clear();
    BlitObjects objects(rgb.so, false);
    ASSERT_TRUE(objects.Call(c.hook, &band_, 0x8888));
    const auto images = Images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].rop3, c.rop3);
  }
  EXPECT_EQ(recorder_.CallCount(), 0u);
}

// A blit handed back after its JPEG was decoded has its source, its
// rectangle and the JPEG's length back as soon as the routing answers.
TEST_F(RoutingTest, AJpegHandedBackHasItsObjectsBackAtOnce) {
  WholeImage jpeg = Jpeg(16, 16);
  jpeg.file.insert(jpeg.file.end(), 64, 0xAB);  // the decoder cuts these off its length
  jpeg.so = codec_fixtures::PassThrough(BMF_JPEG, jpeg.file, 16, 16);
  const SURFOBJ before = jpeg.so;
  block_->bTonalis = 1;
  block_->bBypassNextBlit = TRUE;
  RECTL rect{0, 0, 16, 16};
  SURFOBJ* slot = &jpeg.so;
  tonalis_->BeginBlit(&jpeg.so, nullptr);
  EXPECT_TRUE(Route(&jpeg.so, &rect, &slot));
  EXPECT_EQ(slot, &jpeg.so);
  EXPECT_EQ(rect, (RECTL{0, 0, 16, 16}));
  EXPECT_EQ(jpeg.so, before);
  EXPECT_FALSE(block_->bBypassNextBlit);
  tonalis_->EndBlit();
  EXPECT_TRUE(sink_.Bytes().empty());
}

// Pre-analysis whose band store could not be made still prints every
// image in the printing pass: no blank pages.
TEST_F(BlitHooksTest, PreAnalysisWithoutABandStorePrintsNormally) {
  Surface rgb(BMF_24BPP, 16, 16);
  rgb.Gradient();
  WholeImage jpeg = Jpeg(16, 16);
  block_->bTonalis = 1;
  block_->bPreAnalysisOn = TRUE;
  ASSERT_EQ(block_->pBandStore, nullptr);
  for (SURFOBJ* source : {rgb.so, &jpeg.so}) {
    BlitObjects objects(source, false);
    EXPECT_TRUE(objects.Call(Hook::StretchBltROP, &band_, 0xCCCC));
  }
  EXPECT_EQ(Images().size(), 2u);
  EXPECT_EQ(recorder_.CallCount(), 0u);
}

}  // namespace

namespace {

// A JPEG that no step after the preparation looks at goes out as it is
// without a decoded surface being made (its data is only checked to the end
// of the image, the bytes after it cut as a decode cuts them); any step that
// may look at the pixels, and data that is not whole, still get the decode.
TEST_F(BlitHooksTest, AJpegNoStepLooksAtIsCheckedNotDecoded) {
  const Bytes file = codec_fixtures::WriteJpeg(codec_fixtures::TwoBands(16, 16));
  Bytes trailing = file;
  trailing.insert(trailing.end(), 40, 0xAB);
  const Bytes cut(file.begin(), file.end() - 3);  // no end-of-image marker
  struct Case {
    const char* name;
    const Bytes* data;
    DWORD jpegMode, identification, tonalis, pageColorMode;
    uint64_t surfacesMade;
    bool passedThrough;
  } cases[] = {
      {"Best", &file, 2, 0, 1, 0, 0, true},
      {"no JPEGEnable", &file, 0, 0, 1, 0, 0, true},
      {"bytes after the image", &trailing, 2, 0, 1, 0, 0, true},
      {"photo test on", &file, 2, 1, 1, 0, 1, true},
      {"Auto fits it to the device", &file, 1, 0, 1, 0, 1, false},
      {"Tonalis off", &file, 2, 0, 0, 0, 1, false},
      {"monochrome page", &file, 2, 0, 1, 2, 1, false},
      {"data cut short", &cut, 2, 0, 1, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.Clear();
    block_->dwJPEGMode = c.jpegMode;
    block_->bImageIdentification = c.identification;
    block_->bTonalis = c.tonalis;
    block_->dwPageColorMode = c.pageColorMode;
    Bytes data = *c.data;
    SURFOBJ so = codec_fixtures::PassThrough(BMF_JPEG, data, 16, 16);
    const uint64_t before = imaging_testing::JpegOutputSurfacesMade();
    BlitObjects objects(&so, false);
    EXPECT_TRUE(objects.Call(Hook::StretchBltROP, &band_, 0xCCCC));
    EXPECT_EQ(imaging_testing::JpegOutputSurfacesMade() - before, c.surfacesMade);
    const auto images = Images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].compression == 2 && images[0].data == file, c.passedThrough);
    EXPECT_EQ(so.cjBits, c.data->size());  // the caller's length is back
  }
}

}  // namespace
