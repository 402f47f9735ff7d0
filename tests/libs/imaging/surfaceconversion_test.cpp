/*
 * Runs hand-made surfaces of a few pixels through conversion, views, grey reduction and alpha
 * merging, and compares the results with literal bytes or with a second conversion. Pixels are
 * written and read top row first through pvScan0 and lDelta, so one expected list serves both row
 * orders. Conversions write into descriptors that own a buffer, while views borrow the source's
 * bits and own nothing. Each source must be deleted inside its test, because the fixture's
 * teardown expects no surface alive. Refusal tests damage one property at a time and put it back
 * before going on.
 */
#include "libs/imaging/surfaceconversion.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/memory/memory.h"
#include "surfacefixture.h"

namespace {

using surface_fixture::Bytes;
using surface_fixture::Make;
using surface_fixture::Pixels;
using surface_fixture::SurfaceTest;
using imaging::RowOrder;

// A descriptor that frees what a conversion left in it.
struct Descriptor : SURFOBJ {
  // Zeroing the whole structure gives the destructor a null pvBits when a conversion is refused
  // before it allocates. Buffers planted here by hand must come from TrackedMalloc, since
  // FreeAndNull releases them.
  Descriptor() : SURFOBJ{} {}
  ~Descriptor() { FreeAndNull(&pvBits); }
};

// Runs each format case in both row orders. With kKeep the output must follow the source's order,
// and the expected pixels stay the same because they are listed top row first.
TEST_F(SurfaceTest, ConvertsFormatsOrderAndByteOrder) {
  struct Case {
    const char* name;
    // The source format. A 32-bit source keeps its format when no alpha descriptor is passed; with
    // one it becomes 24-bit colour, even if its alpha turns out uniform and no plane is made.
    ULONG format;
    Bytes pixels;  // 2 x 2, top row first
    // withAlpha passes a second descriptor for the plane. swap exchanges the first and third byte
    // of a colour pixel, so 1, 2, 3 becomes 3, 2, 1, and leaves a fourth byte and grey formats as
    // they are.
    bool withAlpha, swap;
    ULONG outFormat;
    // An alpha of all 0 or all 255 counts as no plane. One differing value is enough to keep it,
    // as in 0, 128, 255, 0.
    Bytes colour, alpha;  // alpha empty: no plane
  } cases[] = {
      {"24 swapped", BMF_24BPP, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, false, true, BMF_24BPP,
       {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}, {}},
      {"24 with alpha asked", BMF_24BPP, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, true, false,
       BMF_24BPP, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}},
      {"32 without alpha stays 32", BMF_32BPP,
       {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255, 10, 11, 12, 0}, false, true, BMF_32BPP,
       {3, 2, 1, 0, 6, 5, 4, 128, 9, 8, 7, 255, 12, 11, 10, 0}, {}},
      {"32 split", BMF_32BPP, {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255, 10, 11, 12, 0}, true, true,
       BMF_24BPP, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}, {0, 128, 255, 0}},
      {"32 alpha all 0", BMF_32BPP, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}, true,
       false, BMF_24BPP, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}},
      {"32 alpha all 255", BMF_32BPP,
       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}, true, false, BMF_24BPP,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}},
      {"grey-alpha kept", BMF_GRAYALPHA, {1, 255, 2, 255, 3, 255, 4, 255}, false, true,
       BMF_GRAYALPHA, {1, 255, 2, 255, 3, 255, 4, 255}, {}},
      {"grey-alpha split", BMF_GRAYALPHA, {1, 0, 2, 10, 3, 255, 4, 255}, true, false, BMF_8BPP,
       {1, 2, 3, 4}, {0, 10, 255, 255}},
      {"grey", BMF_8BPP, {1, 2, 3, 4}, false, true, BMF_8BPP, {1, 2, 3, 4}, {}},
  };
  for (const Case& c : cases) {
    for (bool topDown : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (topDown ? " top-down" : " bottom-up"));
      SURFOBJ* source = Make(c.format, 2, 2, c.pixels, topDown);
      Descriptor colour, alpha;
      alpha.pvBits = TrackedMalloc(16);  // a plane left from before is dropped when none comes
      alpha.cjBits = 16;
      ASSERT_TRUE(imaging::ConvertSurfaceFormat(source, &colour, c.withAlpha ? &alpha : nullptr,
                                                nullptr, c.swap, RowOrder::kKeep));
      EXPECT_EQ(colour.iBitmapFormat, c.outFormat);
      // The sign of lDelta and the BMF_TOPDOWN flag both state the row order, so they have to
      // agree.
      EXPECT_EQ(colour.lDelta > 0, topDown);
      EXPECT_EQ(colour.fjBitmap, topDown ? BMF_TOPDOWN : 0);
      EXPECT_EQ(colour.sizlBitmap.cx, 2);
      // Rows are padded to 4 bytes: two 24-bit pixels take 6 bytes, stored as 8, so the two rows
      // need 16.
      EXPECT_EQ(colour.cjBits, 2 * imaging::SurfaceStride(c.outFormat, 2));
      EXPECT_EQ(Pixels(&colour), c.colour);
      if (c.withAlpha && !c.alpha.empty()) {
        EXPECT_EQ(alpha.iBitmapFormat, BMF_8BPP);
        // Two alpha bytes are padded to a 4-byte row. The plane runs in the same direction as the
        // colour rows, so one row index serves both.
        EXPECT_EQ(alpha.lDelta, topDown ? 4 : -4);
        EXPECT_EQ(Pixels(&alpha), c.alpha);
      } else if (c.withAlpha) {
        // The planted 16-byte buffer must be gone and its pointer null, or a caller testing pvBits
        // would take the old bytes for this image's alpha.
        EXPECT_EQ(alpha.pvBits, nullptr);
        EXPECT_EQ(alpha.pvScan0, nullptr);
      }
      imaging::DeleteSurface(&source);
    }
  }
}

// Covers the four pairings of source and output order. The picture read top row first must be the
// same in each; only its layout in memory may differ.
TEST_F(SurfaceTest, ChangeOfRowOrderKeepsTheImageUpright) {
  const Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 1 x 3, 24-bit
  for (bool topDown : {true, false}) {
    SURFOBJ* source = Make(BMF_24BPP, 1, 3, rows, topDown);
    for (RowOrder order : {RowOrder::kTopDown, RowOrder::kBottomUp}) {
      Descriptor colour;
      ASSERT_TRUE(imaging::ConvertSurfaceFormat(source, &colour, nullptr, nullptr, false, order));
      const bool outTopDown = order == RowOrder::kTopDown;
      // A 3-byte row is padded to 4, so the step is 4 downward or -4 upward.
      EXPECT_EQ(colour.lDelta, outTopDown ? 4 : -4);
      EXPECT_EQ(Pixels(&colour), rows);
      // In the buffer, a bottom-up image begins with its last row.
      const BYTE* buffer = static_cast<const BYTE*>(colour.pvBits);
      // The first buffer byte is 1 from row 1, 2, 3 when top-down, and 7 from row 7, 8, 9 when
      // bottom-up.
      EXPECT_EQ(buffer[0], outTopDown ? 1 : 7);
    }
    imaging::DeleteSurface(&source);
  }
}

TEST_F(SurfaceTest, RectangleIsCutToTheSurfaceAndRebased) {
  Bytes grey(4 * 12);
  // Pixel (x, y) holds 4 * y + x, so one byte tells where it came from: (1, 2) gives 9 and (3, 11)
  // gives 47. The 48 values fit a byte without repeating.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = BYTE(i);  // 4 wide, 12 high
  struct Case {
    // Edges are put in order and then limited to the surface. {3, 4, 1, 2} becomes {1, 2, 3, 4},
    // and {3, 11, 99, 99} becomes {3, 11, 4, 12}, a single pixel.
    RECTL rect;
    bool topDown;
    LONG width, height;
    BYTE first;  // the top-left output pixel
  } cases[] = {
      {{0, 10, 4, 12}, true, 4, 2, 40},   // top 10: rows 10 onward
      {{0, 10, 4, 12}, false, 4, 2, 40},
      {{1, 2, 3, 4}, true, 2, 2, 9},
      {{-5, -5, 2, 1}, true, 2, 1, 0},    // negative edges count as 0
      {{3, 11, 99, 99}, false, 1, 1, 47},  // past the surface: cut
      {{3, 4, 1, 2}, true, 2, 2, 9},       // inverted edges
  };
  for (const Case& c : cases) {
    SURFOBJ* source = Make(BMF_8BPP, 4, 12, grey, c.topDown);
    Descriptor colour;
    // The call rewrites the rectangle, so it gets a copy and the case stays intact for the failure
    // message.
    RECTL rect = c.rect;
    ASSERT_TRUE(imaging::ConvertSurfaceFormat(source, &colour, nullptr, &rect, false,
                                              RowOrder::kTopDown))
        << c.rect.left << "," << c.rect.top;
    EXPECT_EQ(colour.sizlBitmap.cx, c.width);
    EXPECT_EQ(colour.sizlBitmap.cy, c.height);
    EXPECT_EQ(*static_cast<BYTE*>(colour.pvScan0), c.first);
    // After the call the rectangle describes the output, not the source: it starts at 0, 0 and
    // spans the cut size. A caller can go on using it with the new surface.
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, c.width);
    EXPECT_EQ(rect.bottom, c.height);
    imaging::DeleteSurface(&source);
  }
}

// Each call has one reason to fail. The descriptors are shared by all of them, so a single check
// at the end shows that no refusal left a colour buffer behind.
TEST_F(SurfaceTest, ConversionRefusals) {
  SURFOBJ* source = Make(BMF_24BPP, 2, 2, Bytes(12, 7), true);
  Descriptor colour, alpha;
  // The surface is 2 x 2, so nothing remains of this rectangle after cutting.
  RECTL outside{5, 5, 9, 9};
  EXPECT_FALSE(imaging::ConvertSurfaceFormat(source, &colour, nullptr, &outside, false,
                                             RowOrder::kKeep));
  EXPECT_EQ(outside.left, 5);  // untouched
  EXPECT_FALSE(imaging::ConvertSurfaceFormat(nullptr, &colour, nullptr, nullptr, false,
                                             RowOrder::kKeep));
  EXPECT_FALSE(imaging::ConvertSurfaceFormat(source, nullptr, nullptr, nullptr, false,
                                             RowOrder::kKeep));
  // Colour and alpha need separate descriptors, as each receives its own buffer, format and step.
  EXPECT_FALSE(imaging::ConvertSurfaceFormat(source, &colour, &colour, nullptr, false,
                                             RowOrder::kKeep));
  // The source cannot serve as the alpha output either, because its pixels are still being read.
  EXPECT_FALSE(imaging::ConvertSurfaceFormat(source, &colour, source, nullptr, false,
                                             RowOrder::kKeep));
  // Onto itself with a change of row order.
  EXPECT_FALSE(imaging::ConvertSurfaceFormat(source, source, nullptr, nullptr, false,
                                             RowOrder::kBottomUp));
  // Rows that leave the bits.
  source->lDelta = 16;
  // Two 8-byte rows make 16 bytes of bits. With a step of 16 the second row would start just where
  // they end.
  EXPECT_FALSE(imaging::ConvertSurfaceFormat(source, &colour, nullptr, nullptr, false,
                                             RowOrder::kKeep));
  source->lDelta = 8;
  // The step is valid again and wide enough for two 16-bit pixels, so the format alone causes this
  // refusal.
  source->iBitmapFormat = BMF_16BPP;
  EXPECT_FALSE(imaging::ConvertSurfaceFormat(source, &colour, nullptr, nullptr, false,
                                             RowOrder::kKeep));
  EXPECT_EQ(colour.pvBits, nullptr);
  source->iBitmapFormat = BMF_24BPP;
  imaging::DeleteSurface(&source);
}

// Checks a view against a real conversion with the same rectangle. The view must give the same
// pixels while its pointers and step remain those of the source.
TEST_F(SurfaceTest, ViewStandsForTheConversionWithoutCopying) {
  Bytes grey(4 * 12);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = BYTE(i);
  const RECTL rects[] = {{0, 10, 4, 12}, {1, 2, 3, 4}, {-5, -5, 2, 1}, {3, 11, 99, 99},
                         {3, 4, 1, 2}};
  for (bool topDown : {true, false}) {
    for (const RECTL& r : rects) {
      SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top) + " " +
                   std::to_string(topDown));
      SURFOBJ* source = Make(BMF_8BPP, 4, 12, grey, topDown);
      // A plain SURFOBJ and not a Descriptor: the view points at the source's bits, and freeing
      // them here would free them a second time in DeleteSurface.
      SURFOBJ view{};
      RECTL cut = r;
      // The rectangle is ordered and cut but not moved to 0, 0, since the view still covers the
      // whole source. {-5, -5, 2, 1} becomes {0, 0, 2, 1}, while {0, 10, 4, 12} keeps its top of
      // 10.
      ASSERT_TRUE(imaging::ViewSurfaceFormat(source, &view, &cut, true));
      // The same pixels as the converted copy, read from the source's rows.
      Descriptor colour;
      RECTL rebased = r;
      ASSERT_TRUE(imaging::ConvertSurfaceFormat(source, &colour, nullptr, &rebased, true,
                                                RowOrder::kTopDown));
      EXPECT_EQ(view.pvBits, source->pvBits);
      EXPECT_EQ(view.pvScan0, source->pvScan0);
      EXPECT_EQ(view.lDelta, source->lDelta);
      EXPECT_EQ(view.fjBitmap, source->fjBitmap);  // nothing to swap in grey
      // The sizes must match before the loop, which indexes both images with the same x and y.
      ASSERT_EQ(cut.right - cut.left, colour.sizlBitmap.cx);
      ASSERT_EQ(cut.bottom - cut.top, colour.sizlBitmap.cy);
      // The view is addressed from the source's top row, so cut.top and cut.left are added; the
      // copy starts at its own corner. For {1, 2, 3, 4} the first pair compared is view pixel (1,
      // 2) and copy pixel (0, 0), both 9. A negative lDelta works unchanged because pvScan0 is the
      // top row.
      for (LONG y = 0; y < colour.sizlBitmap.cy; ++y)
        for (LONG x = 0; x < colour.sizlBitmap.cx; ++x)
          EXPECT_EQ(static_cast<BYTE*>(view.pvScan0)[(cut.top + y) * view.lDelta + cut.left + x],
                    static_cast<BYTE*>(colour.pvScan0)[y * colour.lDelta + x]);
      imaging::DeleteSurface(&source);
    }
  }
}

// A view cannot reorder bytes it does not own, so a red-blue swap is recorded as a flag in
// fjBitmap. A requested swap toggles that flag, which lets views be made of views.
TEST_F(SurfaceTest, ViewOfColourRowsLeavesTheSwapPending) {
  SURFOBJ* source = Make(BMF_24BPP, 2, 2, Bytes(12, 7), false);
  SURFOBJ view{}, again{};
  ASSERT_TRUE(imaging::ViewSurfaceFormat(source, &view, nullptr, true));
  EXPECT_EQ(view.fjBitmap, source->fjBitmap | imaging::kBmfRedBlueSwapPending);
  EXPECT_EQ(view.iBitmapFormat, BMF_24BPP);
  // A second swap undoes the first; no swap keeps it.
  ASSERT_TRUE(imaging::ViewSurfaceFormat(&view, &again, nullptr, true));
  EXPECT_EQ(again.fjBitmap, source->fjBitmap);
  ASSERT_TRUE(imaging::ViewSurfaceFormat(&view, &again, nullptr, false));
  EXPECT_EQ(again.fjBitmap, view.fjBitmap);
  // Here view still carries the flag from the first call. It must be replaced from the source, not
  // combined with what the descriptor held.
  ASSERT_TRUE(imaging::ViewSurfaceFormat(source, &view, nullptr, false));
  EXPECT_EQ(view.fjBitmap, source->fjBitmap);
  imaging::DeleteSurface(&source);
}

// A refused view must leave both the descriptor and the rectangle as they were, so a caller can
// continue with its old values.
TEST_F(SurfaceTest, ViewRefusals) {
  SURFOBJ* source = Make(BMF_24BPP, 2, 2, Bytes(12, 7), true);
  SURFOBJ view{};
  view.cjBits = 99;  // untouched on refusal
  RECTL outside{5, 5, 9, 9};
  EXPECT_FALSE(imaging::ViewSurfaceFormat(source, &view, &outside, true));
  EXPECT_EQ(outside.left, 5);
  EXPECT_FALSE(imaging::ViewSurfaceFormat(nullptr, &view, nullptr, true));
  EXPECT_FALSE(imaging::ViewSurfaceFormat(source, nullptr, nullptr, true));
  source->lDelta = 16;  // rows that leave the bits
  EXPECT_FALSE(imaging::ViewSurfaceFormat(source, &view, nullptr, true));
  source->lDelta = 8;
  // The step of 8 is just enough for two 32-bit pixels, so that case too is refused for its format
  // and not for its rows.
  for (ULONG format : {BMF_32BPP, BMF_GRAYALPHA, BMF_16BPP, BMF_1BPP, BMF_JPEG}) {
    source->iBitmapFormat = format;
    EXPECT_FALSE(imaging::ViewSurfaceFormat(source, &view, nullptr, true)) << format;
  }
  EXPECT_EQ(view.cjBits, 99u);
  source->iBitmapFormat = BMF_24BPP;
  imaging::DeleteSurface(&source);
}

// Source and output may be the same surface if the row order stays. The second half checks when a
// descriptor's buffer is reused.
TEST_F(SurfaceTest, ConversionOntoItselfSwapsInPlaceAndReusesBuffers) {
  SURFOBJ* source = Make(BMF_32BPP, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, false);
  void* bits = source->pvBits;
  ASSERT_TRUE(imaging::ConvertSurfaceFormat(source, source, nullptr, nullptr, true,
                                            RowOrder::kKeep));
  // The swap happens within the existing bits, so other pointers to them stay valid.
  EXPECT_EQ(source->pvBits, bits);
  EXPECT_EQ(Pixels(source), (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));

  // A descriptor's buffer that is big enough is kept; a small one replaced.
  Descriptor big, small;
  // pvBits and cjBits go together: cjBits tells the conversion how much the buffer can hold. The
  // output needs 8 bytes, so 64 is enough and 2 is not.
  big.pvBits = TrackedMalloc(64);
  big.cjBits = 64;
  small.pvBits = TrackedMalloc(2);
  small.cjBits = 2;
  void* kept = big.pvBits;
  ASSERT_TRUE(imaging::ConvertSurfaceFormat(source, &big, nullptr, nullptr, false,
                                            RowOrder::kKeep));
  ASSERT_TRUE(imaging::ConvertSurfaceFormat(source, &small, nullptr, nullptr, false,
                                            RowOrder::kKeep));
  EXPECT_EQ(big.pvBits, kept);
  EXPECT_EQ(small.cjBits, 8u);
  EXPECT_EQ(Pixels(&small), Pixels(source));
  imaging::DeleteSurface(&source);
}

// The grey result is written over the colour pixels and the surface's format, step and size are
// updated to match. 24-bit becomes 8-bit grey, and 32-bit becomes grey-alpha with its fourth byte
// carried over.
TEST_F(SurfaceTest, ReduceToGrayInPlace) {
  struct Case {
    ULONG format;
    bool topDown;
    Bytes pixels;  // 2 x 2
    ULONG outFormat;
    // The expected lDelta after reduction. Rows move closer together: 8 bytes per colour row
    // become 4, either two grey bytes with padding or two grey-alpha pairs.
    LONG step;
    Bytes grey;
  } cases[] = {
      // (30 R + 59 G + 11 B) / 100 with bytes B, G, R.
      {BMF_24BPP, true, {0, 0, 255, 0, 255, 0, 255, 0, 0, 10, 20, 30}, BMF_8BPP, 4,
       {76, 150, 28, 21}},
      {BMF_24BPP, false, {0, 0, 255, 0, 255, 0, 255, 0, 0, 10, 20, 30}, BMF_8BPP, -4,
       {76, 150, 28, 21}},
      {BMF_32BPP, true, {0, 0, 255, 9, 0, 255, 0, 8, 255, 255, 255, 7, 0, 0, 0, 6}, BMF_GRAYALPHA,
       4, {76, 9, 150, 8, 255, 7, 0, 6}},
      {BMF_32BPP, false, {0, 0, 255, 9, 0, 255, 0, 8, 255, 255, 255, 7, 0, 0, 0, 6},
       BMF_GRAYALPHA, -4, {76, 9, 150, 8, 255, 7, 0, 6}},
  };
  for (const Case& c : cases) {
    SURFOBJ* s = Make(c.format, 2, 2, c.pixels, c.topDown);
    // The weighted sum is truncated, not rounded. Pure red gives 30 * 255 / 100 = 76.5, stored as
    // 76; bytes 10, 20, 30 give (900 + 1180 + 110) / 100 = 21.9, stored as 21.
    ASSERT_TRUE(imaging::ReduceToGray(s));
    EXPECT_EQ(s->iBitmapFormat, c.outFormat);
    EXPECT_EQ(s->lDelta, c.step);
    EXPECT_EQ(s->cjBits, 8u);
    // For a bottom-up surface the top row is the second in the buffer, so pvScan0 must follow the
    // new step and move from offset 8 to 4.
    EXPECT_EQ(s->pvScan0, static_cast<BYTE*>(s->pvBits) + (c.topDown ? 0 : 4));
    EXPECT_EQ(Pixels(s), c.grey) << c.format << " " << c.topDown;
    imaging::DeleteSurface(&s);
  }
  // A surface that is already grey counts as success and keeps its pixels, so callers need not
  // test the format first.
  SURFOBJ* grey = Make(BMF_8BPP, 2, 2, {1, 2, 3, 4});
  EXPECT_TRUE(imaging::ReduceToGray(grey));
  EXPECT_EQ(Pixels(grey), (Bytes{1, 2, 3, 4}));
  imaging::DeleteSurface(&grey);
  EXPECT_FALSE(imaging::ReduceToGray(nullptr));
}

TEST_F(SurfaceTest, ReduceToGrayKeepsRowsThatCannotWiden) {
  // One pixel a row, rows 3 bytes apart (a surface from outside): the grey
  // rows stay 3 bytes apart.
  BYTE bits[6] = {0, 0, 255, 255, 255, 255};
  // The bits are a local array, so this surface must not be passed to DeleteSurface.
  SURFOBJ s{};
  s.sizlBitmap = SIZEL{1, 2};
  s.pvBits = s.pvScan0 = bits;
  s.cjBits = 6;
  s.lDelta = 3;
  s.iBitmapFormat = BMF_24BPP;
  ASSERT_TRUE(imaging::ReduceToGray(&s));
  // Padding the one-byte grey row to 4 would need 8 bytes for two rows, and only 6 exist. The old
  // step is kept, so the grey values sit at offsets 0 and 3.
  EXPECT_EQ(s.lDelta, 3);
  EXPECT_EQ(s.cjBits, 6u);
  EXPECT_EQ(Pixels(&s), (Bytes{76, 255}));
}

// Joins 24-bit colour and an 8-bit plane into 32-bit pixels, with the alpha as the fourth byte.
// The result surface must exist beforehand.
TEST_F(SurfaceTest, MergeAlphaPlane) {
  SURFOBJ* colour = Make(BMF_24BPP, 2, 1, {1, 2, 3, 4, 5, 6}, false);
  SURFOBJ* alpha = Make(BMF_8BPP, 2, 1, {100, 200});
  SURFOBJ* result = Make(BMF_32BPP, 2, 1, Bytes(8, 0));
  ASSERT_TRUE(imaging::MergeAlphaPlane(result, colour, alpha));
  EXPECT_EQ(Pixels(result), (Bytes{1, 2, 3, 100, 4, 5, 6, 200}));
  SURFOBJ* wide = Make(BMF_32BPP, 3, 1, Bytes(12, 0));
  // A result 3 pixels wide does not match inputs of 2, and below, an 8-bit surface is not accepted
  // as colour.
  EXPECT_FALSE(imaging::MergeAlphaPlane(wide, colour, alpha));
  EXPECT_FALSE(imaging::MergeAlphaPlane(result, alpha, alpha));
  for (SURFOBJ** s : {&colour, &alpha, &result, &wide}) imaging::DeleteSurface(s);
}

}  // namespace
