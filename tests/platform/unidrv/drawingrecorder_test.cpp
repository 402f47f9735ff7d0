/*
 * Checks a recorder that takes the place of the Unidrv drawing functions a plug-in calls. A test
 * fetches a function from the recorder's table by its DDI index and calls it with a surface. The
 * surface leads to a device object, and the recorder attached to that object stores the call and
 * supplies the answer. Calls that lead to no attached recorder answer FALSE and are counted as
 * stray, in a count shared by all recorders. The tests then compare the recorded names, argument
 * addresses and argument contents with what was passed.
 */
#include "platform/unidrv/drawingrecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

using unidrv::DrawingRecorder;
using unidrv::DrvCall;
using unidrv::RecordedCall;

// The function a plug-in finds in the table for a DDI index, under its own
// type.
template <typename Fn>
Fn FromTable(const DRVENABLEDATA& data, ULONG index) {
  for (ULONG i = 0; i < data.c; ++i) {
    if (data.pdrvfn[i].iFunc == index) {
      // The table stores all functions under one generic pointer type. Fn has to be the function's
      // real type, because calling through a different one is undefined; the step through void
      // (*)() is only a neutral intermediate type.
      return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(data.pdrvfn[i].pfn));
    }
  }
  // A null result means that the function is not in the table. Many tests call the result
  // directly, so they depend on nothing having been withheld.
  return nullptr;
}

// Links surface_ to devobj_ and attaches recorder_ to it, so calls made with surface_ arrive at
// recorder_. The recorder is declared last and thus destroyed first, while the device object it is
// attached to still exists. The stray count is static and would carry over between tests without
// the reset.
class DrawingRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DrawingRecorder::ResetStrayCalls();
    surface_.dhpdev = &devobj_;
    recorder_.Attach(devobj_);
  }
  const DRVENABLEDATA& Table() { return *recorder_.EnableData(); }

  DEVOBJ devobj_{};
  SURFOBJ surface_{};
  DrawingRecorder recorder_;
};

TEST_F(DrawingRecorderTest, TableHoldsEveryFunctionOnceWithItsIndex) {
  const DRVENABLEDATA& data = Table();
  EXPECT_EQ(data.iDriverVersion, 0x00010000u);
  ASSERT_EQ(data.c, unidrv::kDrvCallCount);
  // Sets drop duplicates, so a size equal to kDrvCallCount proves that no two entries share an
  // index or a function address.
  std::set<ULONG> indices;
  std::set<PFN> functions;
  for (size_t i = 0; i < unidrv::kDrvCallCount; ++i) {
    const auto call = static_cast<DrvCall>(i);
    EXPECT_EQ(data.pdrvfn[i].iFunc, unidrv::DrvCallIndex(call));
    EXPECT_EQ(data.pdrvfn[i].pfn, unidrv::RecordingFunction(call));
    indices.insert(data.pdrvfn[i].iFunc);
    functions.insert(data.pdrvfn[i].pfn);
  }
  EXPECT_EQ(indices.size(), unidrv::kDrvCallCount);
  EXPECT_EQ(functions.size(), unidrv::kDrvCallCount);
  EXPECT_EQ(unidrv::DrvCallIndex(DrvCall::PlgBlt), INDEX_DrvPlgBlt);
  EXPECT_EQ(unidrv::DrvCallIndex(DrvCall::RealizeBrush), INDEX_DrvRealizeBrush);
}

TEST_F(DrawingRecorderTest, WithheldFunctionIsMissingFromTheTable) {
  // Withholding shrinks the table instead of leaving a null entry: the count falls by one, and a
  // search by index finds nothing.
  recorder_.Withhold(DrvCall::PlgBlt);
  EXPECT_EQ(Table().c, unidrv::kDrvCallCount - 1);
  EXPECT_EQ(FromTable<PFN_DrvPlgBlt>(Table(), INDEX_DrvPlgBlt), nullptr);
  EXPECT_NE(FromTable<PFN_DrvCopyBits>(Table(), INDEX_DrvCopyBits), nullptr);
}

// One call of each function through the table, found by its DDI index, is
// recorded under its own name for the surface's device object.
TEST_F(DrawingRecorderTest, EveryFunctionRecordsItsCallUnderItsName) {
  SURFOBJ* s = &surface_;
  const DRVENABLEDATA& t = Table();
  POINTL band{};
  // One entry per function, each calling it with its full parameter list. Most arguments are plain
  // zeros, which become null pointers where a pointer is expected, so the recorder has to cope
  // with null for them. The closures capture by reference and look the function up when they run.
  const std::vector<std::pair<DrvCall, std::function<ULONG()>>> cases = {
      {DrvCall::CopyBits,
       [&] { return FromTable<PFN_DrvCopyBits>(t, INDEX_DrvCopyBits)(s, s, 0, 0, 0, 0); }},
      {DrvCall::BitBlt,
       [&] {
         return FromTable<PFN_DrvBitBlt>(t, INDEX_DrvBitBlt)(s, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xCCCC);
       }},
      {DrvCall::StretchBlt,
       [&] {
         return FromTable<PFN_DrvStretchBlt>(t, INDEX_DrvStretchBlt)(s, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                      3);
       }},
      {DrvCall::StretchBltROP,
       [&] {
         return FromTable<PFN_DrvStretchBltROP>(t, INDEX_DrvStretchBltROP)(s, 0, 0, 0, 0, 0, 0, 0,
                                                                            0, 0, 3, 0, 0xCCCC);
       }},
      {DrvCall::TransparentBlt,
       [&] {
         return FromTable<PFN_DrvTransparentBlt>(t, INDEX_DrvTransparentBlt)(s, 0, 0, 0, 0, 0, 7,
                                                                              0);
       }},
      {DrvCall::AlphaBlend,
       [&] { return FromTable<PFN_DrvAlphaBlend>(t, INDEX_DrvAlphaBlend)(s, 0, 0, 0, 0, 0, 0); }},
      {DrvCall::GradientFill,
       [&] {
         return FromTable<PFN_DrvGradientFill>(t, INDEX_DrvGradientFill)(s, 0, 0, 0, 0, 0, 0, 0,
                                                                          0, 0);
       }},
      {DrvCall::TextOut,
       [&] {
         return FromTable<PFN_DrvTextOut>(t, INDEX_DrvTextOut)(s, 0, 0, 0, 0, 0, 0, 0, 0, 0x0D0D);
       }},
      {DrvCall::StartPage,
       [&] { return FromTable<PFN_DrvStartPage>(t, INDEX_DrvStartPage)(s); }},
      {DrvCall::SendPage, [&] { return FromTable<PFN_DrvSendPage>(t, INDEX_DrvSendPage)(s); }},
      {DrvCall::Escape,
       [&] { return FromTable<PFN_DrvEscape>(t, INDEX_DrvEscape)(s, 3880, 0, 0, 0, 0); }},
      {DrvCall::StartDoc,
       [&] { return FromTable<PFN_DrvStartDoc>(t, INDEX_DrvStartDoc)(s, nullptr, 5); }},
      {DrvCall::EndDoc, [&] { return FromTable<PFN_DrvEndDoc>(t, INDEX_DrvEndDoc)(s, 0); }},
      {DrvCall::NextBand,
       [&] { return FromTable<PFN_DrvNextBand>(t, INDEX_DrvNextBand)(s, &band); }},
      {DrvCall::StartBanding,
       [&] { return FromTable<PFN_DrvStartBanding>(t, INDEX_DrvStartBanding)(s, &band); }},
      {DrvCall::PlgBlt,
       [&] {
         return FromTable<PFN_DrvPlgBlt>(t, INDEX_DrvPlgBlt)(s, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3);
       }},
      {DrvCall::LineTo,
       [&] { return FromTable<PFN_DrvLineTo>(t, INDEX_DrvLineTo)(s, 0, 0, 1, 2, 3, 4, 0, 0); }},
      {DrvCall::StrokePath,
       [&] {
         return FromTable<PFN_DrvStrokePath>(t, INDEX_DrvStrokePath)(s, 0, 0, 0, 0, 0, 0, 0);
       }},
      {DrvCall::FillPath,
       [&] { return FromTable<PFN_DrvFillPath>(t, INDEX_DrvFillPath)(s, 0, 0, 0, 0, 0, 0); }},
      {DrvCall::StrokeAndFillPath,
       [&] {
         return FromTable<PFN_DrvStrokeAndFillPath>(t, INDEX_DrvStrokeAndFillPath)(
             s, 0, 0, 0, 0, 0, 0, 0, 0, 0);
       }},
      {DrvCall::QueryDeviceSupport,
       [&] {
         return FromTable<PFN_DrvQueryDeviceSupport>(t, INDEX_DrvQueryDeviceSupport)(s, 0, 0, 1,
                                                                                      0, 0, 0, 0);
       }},
      {DrvCall::Paint,
       [&] { return FromTable<PFN_DrvPaint>(t, INDEX_DrvPaint)(s, 0, 0, 0, 0x0D0D); }},
      {DrvCall::RealizeBrush,
       [&] {
         // This function takes the brush first and the surface second, so the device has to be
         // found through the second argument.
         BRUSHOBJ brush{};
         return FromTable<PFN_DrvRealizeBrush>(t, INDEX_DrvRealizeBrush)(&brush, s, 0, 0, 0, 0);
       }},
  };
  // A function added to DrvCall without an entry in this list fails here instead of going
  // untested.
  ASSERT_EQ(cases.size(), unidrv::kDrvCallCount);
  for (const auto& [call, invoke] : cases) {
    SCOPED_TRACE(unidrv::DrvCallName(call));
    // Emptying the record before each call is what lets the checks below expect exactly one call,
    // its name alone making up the whole sequence.
    recorder_.Clear();
    // No answers were set, so each function gives the default, TRUE.
    EXPECT_EQ(invoke(), ULONG{TRUE});
    ASSERT_EQ(recorder_.CallCount(), 1u);
    const RecordedCall c = recorder_.Calls().front();
    EXPECT_EQ(c.call, call);
    EXPECT_EQ(c.devobj, &devobj_);
    EXPECT_EQ(recorder_.Sequence(), unidrv::DrvCallName(call));
  }
  // Checked after all calls: none of them may have missed the recorder.
  EXPECT_EQ(DrawingRecorder::StrayCalls(), 0u);
}

TEST_F(DrawingRecorderTest, BlitRecordsIdentityAndContentsAsTheyArrived) {
  SURFOBJ source{};
  source.sizlBitmap = {40, 30};
  source.iBitmapFormat = BMF_24BPP;
  source.lDelta = -120;
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = {1, 2, 3, 4};
  XLATEOBJ xlate{};
  xlate.flXlate = XO_TRIVIAL;
  RECTL dest{10, 20, 50, 50};
  POINTL sourcePoint{5, 6};
  BRUSHOBJ brush{};
  brush.iSolidColor = 0x123456;
  auto bitBlt = FromTable<PFN_DrvBitBlt>(Table(), INDEX_DrvBitBlt);
  ASSERT_TRUE(bitBlt(&surface_, &source, nullptr, &clip, &xlate, &dest, &sourcePoint, nullptr,
                     &brush, nullptr, 0xB8B8));

  // The record is copied out, so the checks below do not depend on the lifetime of what Calls()
  // returned.
  const RecordedCall c = recorder_.Calls().front();
  EXPECT_TRUE(c.CameWith("psoTrg", surface_));
  EXPECT_TRUE(c.CameWith("psoSrc", source));
  EXPECT_TRUE(c.CameWith("pco", clip));
  EXPECT_TRUE(c.CameWith("pxlo", xlate));
  EXPECT_TRUE(c.CameWith("prclTrg", dest));
  EXPECT_TRUE(c.CameWith("pptlSrc", sourcePoint));
  EXPECT_TRUE(c.CameWith("pbo", brush));
  // A null argument is recorded as a null pointer without contents, so Contents must be checked
  // before it is followed when an argument may be null.
  EXPECT_EQ(c.Pointer("psoMask"), nullptr);
  EXPECT_EQ(c.Contents<SURFOBJ>("psoMask"), nullptr);
  EXPECT_EQ(c.Value("rop4"), 0xB8B8u);

  // The record holds what arrived, not what the objects hold later.
  dest.left = 0;
  source.iBitmapFormat = BMF_JPEG;
  // Both objects have been changed by now, so the old values can only come from copies made during
  // the call.
  EXPECT_EQ(c.Contents<RECTL>("prclTrg")->left, 10);
  EXPECT_EQ(c.Contents<SURFOBJ>("psoSrc")->iBitmapFormat, BMF_24BPP);
  // The address still matches but the contents no longer do, and CameWith needs both. Compare an
  // argument before changing it.
  EXPECT_FALSE(c.CameWith("prclTrg", dest));
  EXPECT_FALSE(c.CameWith("psoSrc", source));
  // Identity counts as well as contents: an equal copy is another object.
  const SURFOBJ copy = surface_;
  EXPECT_FALSE(c.CameWith("psoTrg", copy));
}

TEST_F(DrawingRecorderTest, ArraysTextsAndSignedScalars) {
  TRIVERTEX vertices[2] = {{0, 0, 0xFF00, 0, 0, 0}, {100, 50, 0, 0xFF00, 0, 0}};
  // With one mesh element these two numbers are the corners of a rectangle, given as indices into
  // the vertices.
  ULONG mesh[2] = {0, 1};
  ASSERT_TRUE(FromTable<PFN_DrvGradientFill>(Table(), INDEX_DrvGradientFill)(
      &surface_, nullptr, nullptr, vertices, 2, mesh, 1, nullptr, nullptr, 0));
  // Three corners define the target parallelogram. The coordinates have four fractional bits, so
  // 160 means 10 pixels.
  POINTFIX corners[3] = {{0, 0}, {160, 0}, {0, 160}};
  ASSERT_TRUE(FromTable<PFN_DrvPlgBlt>(Table(), INDEX_DrvPlgBlt)(
      &surface_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, corners, nullptr, nullptr,
      COLORONCOLOR));
  BYTE escapeIn[3] = {1, 2, 3};
  ASSERT_EQ(FromTable<PFN_DrvEscape>(Table(), INDEX_DrvEscape)(&surface_, 3881, sizeof escapeIn,
                                                               escapeIn, 0, nullptr),
            1u);
  char16_t name[] = u"Report";
  ASSERT_TRUE(FromTable<PFN_DrvStartDoc>(Table(), INDEX_DrvStartDoc)(&surface_, name, 77));
  ASSERT_TRUE(FromTable<PFN_DrvLineTo>(Table(), INDEX_DrvLineTo)(&surface_, nullptr, nullptr, -5,
                                                                 2, 7, -9, nullptr, 0x0D0D));

  const auto calls = recorder_.Calls();
  ASSERT_EQ(calls.size(), 5u);
  // An array argument is recorded as a vector of its element type, and Contents has to be asked
  // for exactly that type. The length comes from the count passed along, here 2 vertices.
  const auto* v = calls[0].Contents<std::vector<TRIVERTEX>>("pVertex");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->size(), 2u);
  EXPECT_EQ((*v)[1], vertices[1]);
  EXPECT_EQ(calls[0].Pointer("pMesh"), mesh);
  EXPECT_EQ(calls[0].Value("nMesh"), 1u);
  const auto* p = calls[1].Contents<std::vector<POINTFIX>>("pptfx");
  ASSERT_NE(p, nullptr);
  // No count is passed for these corners; the recorder has to know that there are three.
  EXPECT_EQ(*p, std::vector<POINTFIX>(corners, corners + 3));
  // Three bytes were announced by the size argument, and all three are kept in order.
  EXPECT_EQ(*calls[2].Contents<std::vector<BYTE>>("pvIn"), std::vector<BYTE>({1, 2, 3}));
  EXPECT_EQ(calls[2].Value("iEsc"), 3881u);
  EXPECT_EQ(*calls[3].Contents<std::u16string>("pwszDocName"), u"Report");
  EXPECT_EQ(calls[3].Value("dwJobId"), 77u);
  // Scalars are stored in an unsigned value of pointer width. Negative ones must be sign-extended
  // on the way in: stored as 32 plain bits, -5 would come back as 4294967291 on a 64-bit build.
  EXPECT_EQ(static_cast<LONG_PTR>(calls[4].Value("x1")), -5);
  EXPECT_EQ(static_cast<LONG_PTR>(calls[4].Value("y2")), -9);
  EXPECT_EQ(recorder_.Sequence(), "DrvGradientFill DrvPlgBlt DrvEscape DrvStartDoc DrvLineTo");
}

TEST_F(DrawingRecorderTest, AnswersWhatItIsTold) {
  recorder_.SetAnswer(DrvCall::BitBlt, FALSE);
  // Answers belong to one function each and are not limited to TRUE and FALSE, since DrvEscape
  // returns a number.
  recorder_.SetAnswer(DrvCall::Escape, 42);
  EXPECT_FALSE(FromTable<PFN_DrvBitBlt>(Table(), INDEX_DrvBitBlt)(
      &surface_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      0xCCCC));
  EXPECT_EQ(FromTable<PFN_DrvEscape>(Table(), INDEX_DrvEscape)(&surface_, 1, 0, 0, 0, 0), 42u);
  // Other functions keep answering TRUE, and a failing call is recorded too.
  EXPECT_TRUE(FromTable<PFN_DrvSendPage>(Table(), INDEX_DrvSendPage)(&surface_));
  // Counts the refused blit, the escape and the page, so an answer of FALSE does not keep a call
  // out of the record.
  EXPECT_EQ(recorder_.CallCount(), 3u);
  EXPECT_EQ(recorder_.CallCount(DrvCall::BitBlt), 1u);
}

TEST_F(DrawingRecorderTest, NextBandHandsOutBandsThenTheEndOfThePage) {
  recorder_.SetBands({{0, 0}, {0, 100}});
  auto nextBand = FromTable<PFN_DrvNextBand>(Table(), INDEX_DrvNextBand);
  // Two bands are set. The third call gives {-1, -1}, which ends the page, and the fourth starts
  // over with the first band for the next page.
  const std::vector<POINTL> expected = {{0, 0}, {0, 100}, {-1, -1}, {0, 0}};
  for (const POINTL& want : expected) {
    // The odd start value shows whether the call wrote the band, and it serves as the recorded
    // input checked below.
    POINTL band{7, 7};
    ASSERT_TRUE(nextBand(&surface_, &band));
    EXPECT_EQ(band, want);
  }
  // The band argument is recorded as it came in.
  EXPECT_EQ(*recorder_.Calls().front().Contents<POINTL>("pptl"), (POINTL{7, 7}));
  // A failing call leaves the band alone.
  recorder_.SetAnswer(DrvCall::NextBand, FALSE);
  POINTL band{7, 7};
  EXPECT_FALSE(nextBand(&surface_, &band));
  EXPECT_EQ(band, (POINTL{7, 7}));
  // Without bands the page ends at once.
  recorder_.SetAnswer(DrvCall::NextBand, TRUE);
  // The answer must be back at TRUE for this part, because a failing call would not write the band
  // at all.
  recorder_.SetBands({});
  EXPECT_TRUE(nextBand(&surface_, &band));
  EXPECT_EQ(band, (POINTL{-1, -1}));
}

TEST_F(DrawingRecorderTest, CallsGoToTheRecorderOfTheirDeviceObject) {
  DEVOBJ second{};
  SURFOBJ secondSurface{};
  secondSurface.dhpdev = &second;
  DrawingRecorder other;
  other.Attach(second);
  // This device object never gets a recorder, so calls that lead to it have nowhere to go.
  DEVOBJ stranger{};
  SURFOBJ strangerSurface{};
  strangerSurface.dhpdev = &stranger;

  auto startPage = FromTable<PFN_DrvStartPage>(Table(), INDEX_DrvStartPage);
  // Any recorder's table reaches the same functions.
  EXPECT_EQ(startPage, FromTable<PFN_DrvStartPage>(*other.EnableData(), INDEX_DrvStartPage));
  EXPECT_TRUE(startPage(&surface_));
  // The function came from the other recorder's table, yet the call is recorded by the one
  // attached to the second device. The surface decides, not the table.
  EXPECT_TRUE(startPage(&secondSurface));
  EXPECT_TRUE(startPage(&secondSurface));
  EXPECT_FALSE(startPage(&strangerSurface));
  EXPECT_FALSE(startPage(nullptr));
  // DrvRealizeBrush finds its device through the target surface.
  BRUSHOBJ brush{};
  EXPECT_TRUE(FromTable<PFN_DrvRealizeBrush>(Table(), INDEX_DrvRealizeBrush)(
      &brush, &secondSurface, nullptr, nullptr, nullptr, 0));

  EXPECT_EQ(recorder_.CallCount(), 1u);
  EXPECT_EQ(other.Sequence(), "DrvStartPage DrvStartPage DrvRealizeBrush");
  EXPECT_EQ(other.Calls().front().devobj, &second);
  // The two are the unattached device object and the null surface.
  EXPECT_EQ(DrawingRecorder::StrayCalls(), 2u);

  // Function pointers fetched earlier stay callable after detaching, but their calls for this
  // device now answer FALSE and count as stray.
  other.Detach(second);
  EXPECT_FALSE(startPage(&secondSurface));
  EXPECT_EQ(DrawingRecorder::StrayCalls(), 3u);
}

TEST_F(DrawingRecorderTest, DestroyedRecorderNoLongerReceivesCalls) {
  DEVOBJ second{};
  SURFOBJ secondSurface{};
  secondSurface.dhpdev = &second;
  {
    // The block ends the recorder's life before the device object's. Its destruction has to undo
    // the attachment, or Find would return a pointer to a dead object.
    DrawingRecorder shortLived;
    shortLived.Attach(second);
    EXPECT_EQ(DrawingRecorder::Find(&second), &shortLived);
  }
  EXPECT_EQ(DrawingRecorder::Find(&second), nullptr);
  EXPECT_FALSE(FromTable<PFN_DrvSendPage>(Table(), INDEX_DrvSendPage)(&secondSurface));
  // The recorder of the fixture must remain attached when another one goes away.
  EXPECT_EQ(DrawingRecorder::Find(&devobj_), &recorder_);
}

TEST_F(DrawingRecorderTest, PlgBltReentersTheGivenHook) {
  SURFOBJ source{};
  source.sizlBitmap = {8, 8};
  RECTL sourceRect{0, 0, 8, 8};
  // In units of a sixteenth of a pixel, 128 is 8 pixels, so the target has the same size as the 8
  // by 8 source.
  POINTFIX corners[3] = {{0, 0}, {128, 0}, {0, 128}};
  auto copyBits = FromTable<PFN_DrvCopyBits>(Table(), INDEX_DrvCopyBits);
  // The hook stands for the plug-in's image blit hook, which passes on to
  // Unidrv's DrvCopyBits.
  int hookCalls = 0;
  // The hook runs inside the DrvPlgBlt call and refers to local variables of this test, so it must
  // not be called after the test body ends.
  recorder_.ReenterOnPlgBlt([&](const unidrv::PlgBltArgs& a) -> BOOL {
    ++hookCalls;
    EXPECT_EQ(a.psoSrc, &source);
    EXPECT_EQ(a.pptfx, corners);
    EXPECT_EQ(a.iMode, ULONG{COLORONCOLOR});
    RECTL dest{0, 0, 8, 8};
    POINTL from{a.prcl->left, a.prcl->top};
    // This enters the same recorder again while DrvPlgBlt is still running. It works because the
    // outer call is recorded before the hook starts, which the sequence below confirms by listing
    // DrvPlgBlt first.
    copyBits(a.psoTrg, a.psoSrc, a.pco, a.pxlo, &dest, &from);
    // Differs from the default TRUE on purpose: the FALSE that plgBlt returns below can only be
    // the hook's own result.
    return FALSE;
  });
  auto plgBlt = FromTable<PFN_DrvPlgBlt>(Table(), INDEX_DrvPlgBlt);
  EXPECT_FALSE(plgBlt(&surface_, &source, nullptr, nullptr, nullptr, nullptr, nullptr, corners,
                      &sourceRect, nullptr, COLORONCOLOR));
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(recorder_.Sequence(), "DrvPlgBlt DrvCopyBits");
  EXPECT_TRUE(recorder_.Calls(DrvCall::CopyBits).front().CameWith("psoSrc", source));

  // Without a hook the told answer comes back and nothing re-enters.
  recorder_.ReenterOnPlgBlt(nullptr);
  // Drops the two calls recorded so far; otherwise the final sequence would still contain them.
  recorder_.Clear();
  EXPECT_TRUE(plgBlt(&surface_, &source, nullptr, nullptr, nullptr, nullptr, nullptr, corners,
                     &sourceRect, nullptr, COLORONCOLOR));
  EXPECT_EQ(recorder_.Sequence(), "DrvPlgBlt");
}

}  // namespace
