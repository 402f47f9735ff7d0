/*
 * Exercises the surface helpers from row length through creation and deletion to the bitmap header
 * and the photo test. The tests that make surfaces run on SurfaceTest, whose TearDown expects no
 * live engine surface, so each one deletes what it creates before it returns. The buffer tests
 * read rows by way of pvScan0 and lDelta or straight from pvBits, which tells row order apart from
 * memory order.
 */
#include "libs/imaging/surfacehelpers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "libs/imaging/photoimage.h"
#include "shared/memory/memory.h"
#include "surfacefixture.h"

namespace {

using surface_fixture::SurfaceTest;

TEST(SurfaceStride, RowBytesByFormat) {
  // Rows are rounded up to four bytes: 33 pixels of one bit need 5 bytes and take 8, and 3 pixels
  // of 24 bits need 9 and take 12. The sign of the width is ignored, so -3 gives 12 as well.
  // Formats without a fixed pixel size give 0.
  struct Case {
    ULONG format;
    LONG width;
    ULONG stride;
  } cases[] = {
      {BMF_24BPP, 1, 4},  {BMF_1BPP, 33, 8},   {BMF_GRAYALPHA, 3, 8}, {BMF_16BPP, 3, 8},
      {BMF_4BPP, 9, 8},   {BMF_8BPP, 5, 8},    {BMF_32BPP, 3, 12},    {BMF_24BPP, -3, 12},
      {BMF_24BPP, 0, 0},  {BMF_JPEG, 10, 0},   {BMF_PNG, 10, 0},      {7, 10, 0},
      {BMF_32BPP, 0x20000000, 0},  // beyond the size cap
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imaging::SurfaceStride(c.format, c.width), c.stride) << c.format << " " << c.width;
  }
  SURFOBJ so{};
  so.iBitmapFormat = BMF_24BPP;
  so.sizlBitmap = SIZEL{5, 1};
  EXPECT_EQ(imaging::SurfaceStrideOf(&so), 16u);
  EXPECT_EQ(imaging::SurfaceStrideOf(nullptr), 0u);
}

TEST_F(SurfaceTest, CreateSurfaceOwnsAZeroFilledBufferInEitherRowOrder) {
  for (bool topDown : {true, false}) {
    SURFOBJ* s = imaging::CreateSurface(nullptr, 3, 2, 0, BMF_24BPP, topDown ? BMF_TOPDOWN : 0,
                                        nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->cjBits, 24u);
    // Three 24-bit pixels make 9 bytes, padded to 12, so two rows fill 24. Bottom-up, the top row
    // is the last one in the buffer: pvScan0 starts at byte 12 and the step is negative.
    EXPECT_EQ(s->lDelta, topDown ? 12 : -12);
    EXPECT_EQ(s->pvScan0, static_cast<BYTE*>(s->pvBits) + (topDown ? 0 : 12));
    EXPECT_EQ(surface_fixture::Rows(s, 12), surface_fixture::Bytes(24, 0));
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 1u);
    imaging::DeleteSurface(&s);
    EXPECT_EQ(s, nullptr);
  }
}

// Without zero-fill the caller writes the pixels; the bytes past each row's
// pixels are still zero, so that a row sent whole holds no stale bytes.  A
// block that held other bytes is reused to show it.
TEST_F(SurfaceTest, CreateSurfaceWithoutZeroFillStillZeroesEachRowsPadding) {
  const struct {
    ULONG format;
    LONG width;
    size_t used, stride;
  } cases[] = {{BMF_24BPP, 5, 15, 16}, {BMF_8BPP, 3, 3, 4}, {BMF_1BPP, 9, 2, 4}, {BMF_32BPP, 2, 8, 8}};
  for (const auto& c : cases) {
    for (bool topDown : {true, false}) {
      // The block has the very size that the surface will ask for, so that the allocator can hand
      // the same bytes back.
      void* stale = TrackedMalloc(c.stride * 3);
      ASSERT_NE(stale, nullptr);
      std::memset(stale, 0xA5, c.stride * 3);
      TrackedFree(stale);
      SURFOBJ* s = imaging::CreateSurface(nullptr, c.width, 3, 0, c.format,
                                          BMF_NOZEROINIT | (topDown ? BMF_TOPDOWN : 0), nullptr);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->cjBits, c.stride * 3);
      // The no-zero-fill flag acts during creation and is not kept on the surface.
      EXPECT_EQ(s->fjBitmap, topDown ? BMF_TOPDOWN : 0);
      const BYTE* bits = static_cast<const BYTE*>(s->pvBits);
      for (size_t y = 0; y < 3; ++y) {
        // Rows are walked in memory order, so one check serves both row orders. Nine 1-bit pixels
        // use 2 bytes, leaving bytes 2 and 3 to check; two 32-bit pixels fill their 8 bytes and
        // leave nothing.
        for (size_t i = c.used; i < c.stride; ++i) EXPECT_EQ(bits[y * c.stride + i], 0) << c.format << " " << i;
      }
      imaging::DeleteSurface(&s);
    }
  }
}

TEST_F(SurfaceTest, CreateSurfaceOverGivenBitsWithAWiderStepAndADevice) {
  // Two rows at a step of 20 need these 40 bytes, though two 8-bit pixels would fit in 4. The
  // block must come from TrackedMalloc because the surface takes ownership of it.
  void* bits = TrackedMalloc(40);
  int device = 0;
  SURFOBJ* s = imaging::CreateSurface(reinterpret_cast<HDEV>(&device), 2, 2, 20, BMF_8BPP,
                                      BMF_TOPDOWN, bits);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->pvBits, bits);
  EXPECT_EQ(s->lDelta, 20);
  EXPECT_EQ(s->hdev, reinterpret_cast<HDEV>(&device));
  imaging::DeleteSurface(&s);  // frees the bits too
}

TEST_F(SurfaceTest, CreateSurfaceRefusesAndFreesWhatItTook) {
  struct Case {
    LONG width, height, step;
    // Refused in turn: no width, no height, a step of 8 where four 24-bit pixels need 12, a format
    // with no row length, and 0x10000 squared, which is 2^32 bytes and does not fit in 32 bits.
    ULONG format;
  } cases[] = {{0, 2, 0, BMF_24BPP},    {2, 0, 0, BMF_24BPP},        {4, 2, 8, BMF_24BPP},
               {4, 2, 0, BMF_JPEG},     {0x10000, 0x10000, 0, BMF_8BPP}};
  for (const Case& c : cases) {
    EXPECT_EQ(imaging::CreateSurface(nullptr, c.width, c.height, c.step, c.format, 0, nullptr),
              nullptr)
        << c.width << "x" << c.height;
  }
  imaging::DeleteSurface(nullptr);
  SURFOBJ* none = nullptr;
  imaging::DeleteSurface(&none);
}

TEST_F(SurfaceTest, BitmapInfoHeaderOfASurface) {
  SURFOBJ* s = imaging::CreateSurface(nullptr, 5, 3, 0, BMF_32BPP, 0, nullptr);
  BITMAPINFOHEADER header;
  // Stale bytes beforehand show that the fields expected to be zero were really written.
  std::memset(&header, 0xAA, sizeof(header));
  ASSERT_TRUE(imaging::FillBitmapInfoHeader(s, &header));
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, 5);
  // A bottom-up surface gives a positive height. The image size is 5 * 4 = 20 bytes a row, times 3
  // rows.
  EXPECT_EQ(header.biHeight, 3);
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, 32);
  EXPECT_EQ(header.biCompression, BI_RGB);
  EXPECT_EQ(header.biSizeImage, 60u);
  EXPECT_EQ(header.biXPelsPerMeter, 0);
  EXPECT_EQ(header.biClrUsed, 0u);
  EXPECT_FALSE(imaging::FillBitmapInfoHeader(nullptr, &header));
  imaging::DeleteSurface(&s);
}

TEST_F(SurfaceTest, SmallOrMissingSurfacesAreNoPhotos) {
  EXPECT_EQ(imaging::IsPhotoImage(nullptr), imaging::kOtherImage);
  struct Case {
    LONG width, height;
  } cases[] = {{10, 10}, {1, 200}, {200, 1}};
  for (const Case& c : cases) {
    SURFOBJ* s = imaging::CreateSurface(nullptr, c.width, c.height, 0, BMF_24BPP, BMF_TOPDOWN,
                                        nullptr);
    EXPECT_EQ(imaging::IsPhotoImage(s), imaging::kOtherImage) << c.width << "x" << c.height;
    imaging::DeleteSurface(&s);
  }
}

}  // namespace
