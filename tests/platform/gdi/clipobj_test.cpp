/*
 * Attaches a scripted set of rectangles or path records to a CLIPOBJ and reads them back through
 * the CLIPOBJ_ and PATHOBJ_ enumeration calls. An enumeration is started first, then drained one
 * record a call, and a fresh start rewinds it. The scripts live outside the fixture, so teardown
 * clears them and the next test begins with an unscripted clip.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/winddi.h"

namespace {

class ClipObjTest : public ::testing::Test {
 protected:
  void TearDown() override { gdi_testing::ClearClipScripts(); }
  CLIPOBJ clip_{};
};

TEST_F(ClipObjTest, RectanglesComeOneACallWithTheLastOneOnFalse) {
  gdi_testing::ClipScript script;
  script.rectangles = {RECTL{1, 2, 3, 4}, RECTL{5, 6, 7, 8}, RECTL{9, 10, 11, 12}};
  gdi_testing::ScriptClip(&clip_, script);
  ASSERT_EQ(CLIPOBJ_cEnumStart(&clip_, FALSE, CT_RECTANGLES, CD_ANY, 256), 3u);
  // ENUMRECTS holds a count and room for a single RECTL, so passing its size limits each call to
  // one rectangle.
  ENUMRECTS rects{};
  std::vector<LONG> lefts;
  BOOL more = TRUE;
  int calls = 0;
  while (more) {
    // The result tells whether more follow after this rectangle, so the last one arrives together
    // with FALSE. The body must use the data before the loop tests the flag; the three calls
    // answer TRUE, TRUE, FALSE.
    more = CLIPOBJ_bEnum(&clip_, sizeof(rects), reinterpret_cast<ULONG*>(&rects));
    ASSERT_EQ(rects.c, 1u);
    lefts.push_back(rects.arcl[0].left);
    ++calls;
  }
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(lefts, (std::vector<LONG>{1, 5, 9}));
  // A further call answers nothing; a new start begins again.
  EXPECT_FALSE(CLIPOBJ_bEnum(&clip_, sizeof(rects), reinterpret_cast<ULONG*>(&rects)));
  EXPECT_EQ(rects.c, 0u);
  CLIPOBJ_cEnumStart(&clip_, FALSE, CT_RECTANGLES, CD_ANY, 256);
  CLIPOBJ_bEnum(&clip_, sizeof(rects), reinterpret_cast<ULONG*>(&rects));
  EXPECT_EQ(rects.arcl[0].bottom, 4);
}

TEST_F(ClipObjTest, MoreThanTheLimitAnswersAllOnes) {
  gdi_testing::ClipScript script;
  script.rectangles.assign(3, RECTL{0, 0, 1, 1});
  gdi_testing::ScriptClip(&clip_, script);
  // The limit is inclusive: three rectangles exceed 2 but fit 3.
  EXPECT_EQ(CLIPOBJ_cEnumStart(&clip_, FALSE, CT_RECTANGLES, CD_ANY, 2), 0xFFFFFFFFu);
  EXPECT_EQ(CLIPOBJ_cEnumStart(&clip_, FALSE, CT_RECTANGLES, CD_ANY, 3), 3u);
}

TEST_F(ClipObjTest, BufferTooSmallForARectangleGetsNone) {
  gdi_testing::ClipScript script;
  script.rectangles = {RECTL{1, 2, 3, 4}};
  gdi_testing::ScriptClip(&clip_, script);
  CLIPOBJ_cEnumStart(&clip_, FALSE, CT_RECTANGLES, CD_ANY, 256);
  // The 7 is a marker, so the 0 below must have been written by the call. The answer is still TRUE
  // because the rectangle remains to be fetched.
  ULONG count = 7;
  EXPECT_TRUE(CLIPOBJ_bEnum(&clip_, sizeof(count), &count));
  EXPECT_EQ(count, 0u);
}

TEST_F(ClipObjTest, UnscriptedClipHasNoRectanglesAndNoPath) {
  EXPECT_EQ(CLIPOBJ_cEnumStart(&clip_, FALSE, CT_RECTANGLES, CD_ANY, 256), 0u);
  EXPECT_EQ(CLIPOBJ_ppoGetPath(&clip_), nullptr);
}

TEST_F(ClipObjTest, PathRecordsEnumerateAndDeletionIsCounted) {
  gdi_testing::ClipScript script;
  script.hasPath = true;
  script.path = {{PD_BEGINSUBPATH, {{16, 32}, {48, 64}}},
                 {PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE, {{1, 2}, {3, 4}, {5, 6}}}};
  gdi_testing::ScriptClip(&clip_, script);
  // The deletion count keeps running, so it is compared with its value from before this test.
  const size_t deleted = gdi_testing::DeletedPathCount();
  PATHOBJ* path = CLIPOBJ_ppoGetPath(&clip_);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(gdi_testing::LivePathCount(), 1u);
  PATHOBJ_vEnumStart(path);
  PATHDATA data{};
  EXPECT_TRUE(PATHOBJ_bEnum(path, &data));
  EXPECT_EQ(data.flags, PD_BEGINSUBPATH);
  ASSERT_EQ(data.count, 2u);
  EXPECT_EQ(data.pptfx[1].y, 64);
  // As with rectangles, FALSE marks the last record, whose flags and points are still valid. Only
  // the call after it comes back with a count of 0.
  EXPECT_FALSE(PATHOBJ_bEnum(path, &data));
  EXPECT_EQ(data.flags, PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE);
  EXPECT_EQ(data.count, 3u);
  EXPECT_FALSE(PATHOBJ_bEnum(path, &data));
  EXPECT_EQ(data.count, 0u);
  EngDeletePath(path);
  EXPECT_EQ(gdi_testing::LivePathCount(), 0u);
  EXPECT_EQ(gdi_testing::DeletedPathCount(), deleted + 1);
}

}  // namespace
