/*
 * Checks the bridge that hands a bitmap surface to an image enhancement library and takes back
 * either the same surface or a new one. The fixture holds the source surface, the device block and
 * the bridge; a scripted test library records each call and decides the answers. Loading makes two
 * library objects, numbered 0 and 1, and each image gets one more for its own calls. The order is
 * create, initialize, ask for the output size, enhance if a new image is wanted, uninitialize,
 * destroy. A new surface belongs to the bridge until GetResultSurface hands it over.
 */
#include "core/imaging/dibprocessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/xlrender/oempdev.h"
#include "libs/imaging/surfacehelpers.h"
#include "platform/gdi/gdi_testing.h"
#include "tests/core/imaging/mhapiscene.h"

namespace {

using mhapiscene::LibraryPath;
using K = MHCallKind;
using Order = std::vector<std::pair<MHCallKind, int>>;

// Compares records by their raw memory, so field order, field sizes and gaps are checked along
// with the values.
template <typename T>
std::vector<BYTE> BytesOf(const T& record) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&record);
  return std::vector<BYTE>(p, p + sizeof(record));
}

// Writes each number low byte first: 600 becomes 0x58, 0x02, 0, 0.
std::vector<BYTE> LittleEndian(std::initializer_list<DWORD> words) {
  std::vector<BYTE> bytes;
  for (DWORD w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(BYTE(w >> (8 * i)));
  return bytes;
}

class DibProcessorTest : public mhapiscene::MHApiScene {
 protected:
  void SetUp() override {
    MHApiScene::SetUp();
    // The count is taken before any surface of the test exists; TearDown compares with it.
    liveSurfaces_ = gdi_testing::LiveSurfaceCount();
    block_ = std::make_unique<OEMPDEV>();
    block_->dwDeviceResolution = 600;
  }
  void TearDown() override {
    imaging::DeleteSurface(&surface_);
    // The bridge may still hold a result surface, so it has to go before the surfaces are counted.
    bridge_.reset();
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), liveSurfaces_) << "a surface was left alive";
    MHApiScene::TearDown();
  }

  // A bottom-up surface whose bytes count up, so that the library's byte
  // sum shows that it read the whole image.
  SURFOBJ* MakeSurface(LONG width, LONG height, ULONG format = BMF_24BPP, LONG rowStep = 0) {
    // The old surface is released first, so a test may call this in a loop; on the first call the
    // pointer is still null.
    imaging::DeleteSurface(&surface_);
    surface_ = imaging::CreateSurface(device_, width, height, rowStep, format, 0, nullptr);
    EXPECT_NE(surface_, nullptr);
    if (surface_ != nullptr)
      for (ULONG i = 0; i < surface_->cjBits; ++i) static_cast<BYTE*>(surface_->pvBits)[i] = BYTE(i);
    return surface_;
  }
  DWORD ByteSum(const SURFOBJ* s) const {
    DWORD sum = 0;
    for (ULONG i = 0; i < s->cjBits; ++i) sum += static_cast<const BYTE*>(s->pvBits)[i];
    return sum;
  }
  void Load() {
    // Any earlier bridge is replaced. The load adds two calls to the log, which is why many tests
    // look at the calls from index 2 on.
    bridge_ = std::make_unique<CDibProcessor>();
    ASSERT_TRUE(bridge_->LoadLibrary(LibraryPath().c_str()));
  }
  // DIBEnhance with the caller's arguments for the surface: drawn at its
  // own size, the whole surface handed over, divisor 100.
  BOOL Enhance(SURFOBJ** result, RECTL destination = {0, 0, 100, 100}, DWORD divisor = 100) {
    const DibEnhanceSource description{kDibImagePath, surface_->iBitmapFormat,
                                       surface_->sizlBitmap.cx, surface_->sizlBitmap.cy, 600};
    const RECTL source{0, 0, surface_->sizlBitmap.cx, surface_->sizlBitmap.cy};
    return bridge_->DIBEnhance(block_.get(), &description, surface_, &destination, &source, result,
                               divisor);
  }
  MHScript NewImage(const MHImageDesc& output) {
    MHScript script;
    // The answer and the image description go together: without this answer the description is not
    // used.
    script.outputSizeAnswer = MH_OUTPUT_NEW_IMAGE;
    script.output = output;
    return script;
  }

  // No real device stands behind this handle; it is only passed along and must reappear in the new
  // surface.
  HDEV device_ = reinterpret_cast<HDEV>(0x5EED);
  size_t liveSurfaces_ = 0;
  std::unique_ptr<OEMPDEV> block_;
  std::unique_ptr<CDibProcessor> bridge_;
  SURFOBJ* surface_ = nullptr;
};

TEST_F(DibProcessorTest, TheRecordsOfA24BitPhotoAt600Dpi) {
  MakeSurface(100, 100);
  Load();
  // The user's levels stay in the block and never reach the library.
  block_->lContrast = 1;
  block_->lShadowDetail = -1;
  block_->lSharpening = 0;
  block_->lSmoothing = -99;
  block_->lKeenEdge = 1;
  block_->bRedEyeReduction = 99;
  SURFOBJ* result = nullptr;
  EXPECT_FALSE(Enhance(&result));
  // When nothing is enhanced the caller gets its own surface back and not null, so it can go on
  // drawing with the result.
  EXPECT_EQ(result, surface_);
  EXPECT_FALSE(bridge_->Enhanced());

  const std::vector<MHCall> calls = Calls();
  ASSERT_EQ(calls.size(), 7u);
  // Index 3 because the load takes calls 0 and 1 and the creation of the image's object is call 2.
  const MHCall& init = calls[3];
  ASSERT_EQ(init.kind, K::kInitialize);
  EXPECT_TRUE(init.pixelsGiven);
  // The record starts with its own size, six fields of 4 bytes. The rows need no padding, as 100 x
  // 3 = 300 divides by 4, so the image has 300 x 100 = 30000 bytes. The row length is left at 0.
  EXPECT_EQ(BytesOf(init.input), LittleEndian({24, 100, 100, 24, 30000, 0}));
  // The size is again first: nine numbers, four flag bytes and a last number make 36 + 4 + 4 = 44.
  // All five levels are 99, whatever the block says.
  std::vector<BYTE> params = LittleEndian({44, 600, 600, 1, 99, 99, 99, 99, 99});
  for (BYTE b : {1, 1, 0, 0}) params.push_back(b);
  for (BYTE b : LittleEndian({0})) params.push_back(b);
  EXPECT_EQ(BytesOf(init.params), params);
  // Equal sums show that the pixel pointer and the byte count together cover the whole surface.
  EXPECT_EQ(init.inputSum, ByteSum(surface_));
  const MHCall& size = calls[4];
  ASSERT_EQ(size.kind, K::kGetOutputSize);
  EXPECT_TRUE(size.rectangleGiven);
  EXPECT_EQ(BytesOf(size.rectangle), LittleEndian({0, 0, 100, 100}));
  EXPECT_FALSE(size.reservedGiven);
  EXPECT_EQ(BytesOf(size.input), BytesOf(init.input));

  // The bridge only reads the block; the user's settings are still there afterwards.
  EXPECT_EQ(block_->lContrast, 1);
  EXPECT_EQ(block_->lSmoothing, -99);
  EXPECT_EQ(block_->bRedEyeReduction, 99);
}

TEST_F(DibProcessorTest, TheDefaultParameterRecord) {
  MHEnhanceParams params;
  // The memory is filled first, so a byte that InitEnhanceParams leaves unset stays 0xCC and fails
  // the comparison.
  std::memset(&params, 0xCC, sizeof(params));
  InitEnhanceParams(&params);
  std::vector<BYTE> expected = LittleEndian({44, 600, 0, 1, 99, 99, 99, 99, 99});
  for (BYTE b : {0, 1, 0, 0}) expected.push_back(b);
  for (BYTE b : LittleEndian({0})) expected.push_back(b);
  EXPECT_EQ(BytesOf(params), expected);
}

TEST_F(DibProcessorTest, TheEffectiveResolutionFollowsTheDrawnHeight) {
  const struct {
    RECTL destination;
    DWORD divisor;
    DWORD resolution;
    // In these cases, each with 100 source rows, the value is resolution x drawn height / divisor:
    // 300 x 7 / 100 = 21, and 600 x 100 / 50 = 1200. The height counts without its sign, so an
    // upside-down image gives the same 600.
    DWORD expected;
  } cases[] = {
      {{0, 0, 100, 100}, 100, 600, 600},  {{0, 0, 100, 50}, 100, 600, 300},
      {{0, 100, 100, 0}, 100, 600, 600},  // drawn upside down
      {{0, 0, 100, 33}, 100, 600, 198},   // 600 x 33 / 100 = 198
      {{0, 0, 100, 100}, 50, 600, 1200},  {{0, 0, 100, 7}, 100, 300, 21},
  };
  MakeSurface(100, 100);
  Load();
  for (const auto& c : cases) {
    block_->dwDeviceResolution = c.resolution;
    SURFOBJ* result = nullptr;
    // The log grows through the whole loop, so each round remembers where its own calls start:
    // creation first, initialization second.
    const size_t before = Calls().size();
    Enhance(&result, c.destination, c.divisor);
    const std::vector<MHCall> calls = Calls();
    ASSERT_GT(calls.size(), before + 1);
    EXPECT_EQ(calls[before + 1].params.dwEffectiveResolution, c.expected);
    EXPECT_EQ(calls[before + 1].params.dwDeviceResolution, c.resolution);
  }
}

TEST_F(DibProcessorTest, CallOrderOfAnUnchangedImage) {
  MakeSurface(100, 100);
  Load();
  SURFOBJ* result = nullptr;
  Enhance(&result);
  // The number beside each call is the object it was made on. Objects 0 and 1 stay alive for the
  // life of the bridge, while object 2 goes with the image.
  EXPECT_EQ(CallOrder(), (Order{{K::kMHApiCreate, 0},
                                {K::kCreateMHApi, 1},
                                {K::kMHApiCreate, 2},
                                {K::kInitialize, 2},
                                {K::kGetOutputSize, 2},
                                {K::kUninitialize, 2},
                                {K::kMHApiDestroy, 2}}));
  EXPECT_EQ(LiveObjects(), 2);
}

TEST_F(DibProcessorTest, AFailedInitializeSkipsUninitializeButDestroysTheObject) {
  MakeSurface(100, 100);
  Load();
  MHScript script;
  // An answer other than 0 counts as failure. The object exists but was never initialized, so it
  // is destroyed without being uninitialized.
  script.initializeAnswer = 5;
  Script(script);
  SURFOBJ* result = nullptr;
  EXPECT_FALSE(Enhance(&result));
  EXPECT_EQ(result, surface_);
  EXPECT_EQ(CallOrder(2), (Order{{K::kMHApiCreate, 2}, {K::kInitialize, 2}, {K::kMHApiDestroy, 2}}));
}

TEST_F(DibProcessorTest, OtherOutputSizeAnswersLeaveTheImageAlone) {
  MakeSurface(100, 100);
  Load();
  const int answers[] = {2, -1, -2};
  for (int i = 0; i < 3; ++i) {
    // The description is a usable one, so only the answer can be the reason that no enhancement
    // follows.
    MHScript script = NewImage({24, 100, 100, 24, 0, 0});
    script.outputSizeAnswer = answers[i];
    Script(script);
    SURFOBJ* result = nullptr;
    const size_t before = Calls().size();
    EXPECT_FALSE(Enhance(&result));
    EXPECT_EQ(result, surface_);
    // Objects are numbered in the order they are made, and each image makes exactly one.
    const int object = 2 + i;  // after the load's two
    EXPECT_EQ(CallOrder(before), (Order{{K::kMHApiCreate, object},
                                        {K::kInitialize, object},
                                        {K::kGetOutputSize, object},
                                        {K::kUninitialize, object},
                                        {K::kMHApiDestroy, object}}));
  }
}

TEST_F(DibProcessorTest, ANewOutputSurfaceOfItsComputedStride) {
  MakeSurface(100, 100);
  Load();
  // The last two fields, byte count and row length, are 0, which leaves them for the bridge to
  // work out.
  Script(NewImage({24, 51, 40, 24, 0, 0}));
  SURFOBJ* result = nullptr;
  EXPECT_TRUE(Enhance(&result));
  EXPECT_TRUE(bridge_->Enhanced());
  ASSERT_NE(result, nullptr);
  ASSERT_NE(result, surface_);
  EXPECT_EQ(result->iBitmapFormat, BMF_24BPP);
  EXPECT_EQ(result->sizlBitmap.cx, 51);
  EXPECT_EQ(result->sizlBitmap.cy, 40);
  // 51 x 3 = 153 is padded to 156. The step is negative because the rows are stored bottom-up, so
  // the first scan line lies at 156 x 39 = 6084, the start of the last row in memory.
  EXPECT_EQ(result->lDelta, -156) << "bottom-up rows of 51 x 3 bytes padded to 4";
  EXPECT_EQ(result->cjBits, 156u * 40u);
  EXPECT_EQ(result->hdev, device_);
  EXPECT_EQ(result->pvScan0, static_cast<BYTE*>(result->pvBits) + 156 * 39);
  // The very last byte was written, so the library was told the full size of the buffer.
  EXPECT_EQ(static_cast<BYTE*>(result->pvBits)[156 * 40 - 1], 0x5A) << "the library's pixels";

  const std::vector<MHCall> calls = Calls();
  EXPECT_EQ(CallOrder(2), (Order{{K::kMHApiCreate, 2},
                                 {K::kInitialize, 2},
                                 {K::kGetOutputSize, 2},
                                 {K::kEnhance, 2},
                                 {K::kUninitialize, 2},
                                 {K::kMHApiDestroy, 2}}));
  // Call 5 follows creation, initialization and the size question, which are calls 2 to 4.
  const MHCall& enhance = calls[5];
  EXPECT_TRUE(enhance.pixelsGiven);
  // The computed values 156 x 40 = 6240 and 156 replace the zeros that the library had reported.
  EXPECT_EQ(BytesOf(enhance.output), LittleEndian({24, 51, 40, 24, 6240, 156}));
  EXPECT_EQ(BytesOf(enhance.input), LittleEndian({24, 100, 100, 24, 30000, 0}));

  // Handed over, the surface is the caller's; a second image makes another.
  SURFOBJ* taken = bridge_->GetResultSurface();
  EXPECT_EQ(taken, result);
  EXPECT_EQ(bridge_->GetResultSurface(), nullptr);
  imaging::DeleteSurface(&taken);
}

TEST_F(DibProcessorTest, ANewImageReplacesTheHeldResult) {
  MakeSurface(100, 100);
  Load();
  Script(NewImage({32, 60, 50, 32, 0, 0}));
  SURFOBJ* first = nullptr;
  ASSERT_TRUE(Enhance(&first));
  EXPECT_EQ(first->iBitmapFormat, BMF_32BPP);
  EXPECT_EQ(first->lDelta, -240);
  const size_t live = gdi_testing::LiveSurfaceCount();
  SURFOBJ* second = nullptr;
  // The bridge holds one result at a time. After this call the first pointer is dead and may no
  // longer be used.
  ASSERT_TRUE(Enhance(&second));
  EXPECT_EQ(gdi_testing::LiveSurfaceCount(), live) << "the first result was released";
  // Releasing another surface leaves the held one alone.
  bridge_->ReleaseResultSurface(surface_);
  EXPECT_EQ(gdi_testing::LiveSurfaceCount(), live);
  bridge_->ReleaseResultSurface(second);
  EXPECT_EQ(gdi_testing::LiveSurfaceCount(), live - 1);
  EXPECT_EQ(bridge_->GetResultSurface(), nullptr);
}

TEST_F(DibProcessorTest, AFailedEnhanceDeletesTheNewSurface) {
  MakeSurface(100, 100);
  Load();
  MHScript script = NewImage({24, 100, 100, 24, 0, 0});
  // The surface already exists when this failure comes, so it must be deleted and the caller given
  // its original back.
  script.enhanceAnswer = 3;
  Script(script);
  const size_t live = gdi_testing::LiveSurfaceCount();
  SURFOBJ* result = nullptr;
  EXPECT_FALSE(Enhance(&result));
  EXPECT_EQ(result, surface_);
  EXPECT_EQ(gdi_testing::LiveSurfaceCount(), live);
  EXPECT_EQ(bridge_->GetResultSurface(), nullptr);
}

TEST_F(DibProcessorTest, HostileOutputSizesAreRefused) {
  const struct {
    const char* name;
    // The fields are record size, width, height, bits per pixel, byte count and row length. At 100
    // pixels of 24 bits a row needs 300 bytes, so 200 is too short, and 10 such rows need 3000, so
    // 2999 does not hold the last one. The caps keep very large numbers from overflowing the size
    // or asking for that much memory.
    MHImageDesc output;
  } cases[] = {
      {"bits per pixel 0", {24, 10, 10, 0, 0, 0}},
      {"bits per pixel 12", {24, 10, 10, 12, 0, 0}},
      {"width 0", {24, 0, 10, 24, 0, 0}},
      {"height 0", {24, 10, 0, 24, 0, 0}},
      {"negative width", {24, -10, 10, 24, 0, 0}},
      {"negative height", {24, 10, -10, 24, 400, 32}},
      {"row bytes below the stride", {24, 100, 10, 24, 3000, 200}},
      {"byte count short of the last row", {24, 100, 10, 24, 2999, 300}},
      {"byte count of one row", {24, 100, 10, 24, 300, 300}},
      {"rows beyond the cap", {24, 0x7FFFFFFF, 2, 24, 0, 0}},
      {"byte count beyond the cap", {24, 10, 10, 24, 0xFFFFFFFF, 32}},
      {"row bytes beyond the cap", {24, 10, 10, 24, 1000, 0x80000000}},
      {"huge byte count with row bytes 0", {24, 10, 10, 24, 0xF0000000, 0}},
  };
  MakeSurface(100, 100);
  Load();
  const size_t live = gdi_testing::LiveSurfaceCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script(NewImage(c.output));
    const size_t before = Calls().size();
    SURFOBJ* result = nullptr;
    EXPECT_FALSE(Enhance(&result));
    EXPECT_EQ(result, surface_);
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), live);
    // A refused size must stop the sequence before the library gets a buffer to write to.
    for (const auto& [kind, object] : CallOrder(before)) EXPECT_NE(kind, K::kEnhance);
  }
}

TEST_F(DibProcessorTest, TheLibraryWritesWithinWhateverSizeItReported) {
  // Each is accepted; the stand-in writes the most of its byte count and
  // its rows, which the new surface must hold (the address sanitizer
  // watches).
  const struct {
    const char* name;
    // Ten pixels of 24 bits are 30 bytes, padded to 32. Both reported sizes are used only if
    // neither is 0; otherwise the bridge computes its own, 32 x 10 = 320. The last row may lack
    // its padding, so 64 x 9 + 32 = 608 is enough. A larger byte count such as 5000 is kept. For 1
    // bit, 33 pixels need 5 bytes, padded to 8, so 3 rows make 24.
    MHImageDesc output;
    LONG delta;
    ULONG bytes;
  } cases[] = {
      {"byte count beyond the rows", {24, 10, 10, 24, 5000, 32}, -32, 5000},
      {"row bytes with byte count 0", {24, 10, 10, 24, 0, 64}, -32, 320},
      {"byte count with row bytes 0", {24, 10, 10, 24, 4000, 0}, -32, 320},
      {"byte count short of the last row's padding", {24, 10, 10, 24, 64 * 9 + 32, 64}, -64,
       64 * 9 + 32},
      {"wide row bytes", {24, 10, 10, 24, 640, 64}, -64, 640},
      {"1 bit per pixel", {24, 33, 3, 1, 0, 0}, -8, 24},
  };
  MakeSurface(100, 100);
  Load();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script(NewImage(c.output));
    SURFOBJ* result = nullptr;
    ASSERT_TRUE(Enhance(&result));
    EXPECT_EQ(result->lDelta, c.delta);
    EXPECT_EQ(result->cjBits, c.bytes);
  }
}

TEST_F(DibProcessorTest, WhatTheLibraryRewritesAfterEnhanceIsNotRead) {
  MakeSurface(100, 100);
  Load();
  MHScript script = NewImage({24, 20, 10, 24, 0, 0});
  script.rewriteOutput = TRUE;
  // These values would describe a far larger surface. The size must come from what was agreed
  // before the call: 20 x 3 = 60 bytes a row, 600 for 10 rows.
  script.rewritten = {24, 5000, 5000, 32, 0x7FFFFFFF, 99};
  Script(script);
  SURFOBJ* result = nullptr;
  ASSERT_TRUE(Enhance(&result));
  EXPECT_EQ(result->sizlBitmap.cx, 20);
  EXPECT_EQ(result->sizlBitmap.cy, 10);
  EXPECT_EQ(result->iBitmapFormat, BMF_24BPP);
  EXPECT_EQ(result->cjBits, 600u);
}

TEST_F(DibProcessorTest, OnlyLargeColourSurfacesInTheLibrarysLayoutAreHandedOver) {
  const struct {
    const char* name;
    LONG width, height;
    ULONG format;
    LONG rowStep;
    // The limit is 2500 pixels: 49 x 51 = 2499 stays below it and 50 x 50 just reaches it. A row
    // step of 400 is refused because 100 pixels pad to 300.
    bool handed;
  } cases[] = {
      {"49 x 51", 49, 51, BMF_24BPP, 0, false},
      {"50 x 50", 50, 50, BMF_24BPP, 0, true},
      {"32-bit 50 x 50", 50, 50, BMF_32BPP, 0, true},
      {"8-bit", 100, 100, BMF_8BPP, 0, false},
      {"rows wider than the padded width", 100, 100, BMF_24BPP, 400, false},
  };
  Load();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeSurface(c.width, c.height, c.format, c.rowStep);
    const size_t before = Calls().size();
    SURFOBJ* result = nullptr;
    Enhance(&result);
    EXPECT_EQ(result, surface_);
    // The result is the same surface either way, so only the growth of the call log tells whether
    // the library saw it.
    EXPECT_EQ(Calls().size() > before, c.handed);
  }
  // A surface whose byte count does not cover its rows.
  MakeSurface(100, 100);
  // 29999 bytes for rows that need 30000: reading the whole image would run past the end.
  surface_->cjBits -= 1;
  const size_t before = Calls().size();
  SURFOBJ* result = nullptr;
  Enhance(&result);
  EXPECT_EQ(Calls().size(), before);
}

TEST_F(DibProcessorTest, MissingArgumentsOrNoLibraryDoNothing) {
  MakeSurface(100, 100);
  // This bridge never loaded a library, yet it still passes the surface through.
  bridge_ = std::make_unique<CDibProcessor>();
  SURFOBJ* result = nullptr;
  EXPECT_FALSE(Enhance(&result));
  EXPECT_EQ(result, surface_);
  Load();
  const DibEnhanceSource description{kDibImagePath, BMF_24BPP, 100, 100, 600};
  // Same image, but its kind is 2 and not kDibImagePath, so it is not taken.
  const DibEnhanceSource band{2, BMF_24BPP, 100, 100, 600};
  const RECTL rect{0, 0, 100, 100};
  EXPECT_FALSE(bridge_->DIBEnhance(nullptr, &description, surface_, &rect, &rect, &result, 100));
  EXPECT_FALSE(bridge_->DIBEnhance(block_.get(), nullptr, surface_, &rect, &rect, &result, 100));
  EXPECT_FALSE(bridge_->DIBEnhance(block_.get(), &band, surface_, &rect, &rect, &result, 100));
  EXPECT_FALSE(bridge_->DIBEnhance(block_.get(), &description, surface_, &rect, nullptr, &result, 100));
  EXPECT_FALSE(bridge_->DIBEnhance(block_.get(), &description, surface_, &rect, &rect, nullptr, 100));
  EXPECT_FALSE(bridge_->DIBEnhance(block_.get(), &description, surface_, &rect, &rect, &result, 0));
  EXPECT_FALSE(bridge_->DIBEnhance(block_.get(), &description, nullptr, &rect, &rect, &result, 100));
  // The result was the surface after the first call. Null here shows that a refused call still
  // writes it; the last one was given a null surface to pass through.
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(Calls().size(), 2u) << "only the load's objects";
}

TEST_F(DibProcessorTest, NoImageObjectForAnImageLeavesItAlone) {
  MHScript script;
  // The load uses up this one object, so the creation for the image answers null. The script has
  // to be set before Load for that.
  script.imageObjects = 1;  // the load's own
  Script(script);
  MakeSurface(100, 100);
  Load();
  SURFOBJ* result = nullptr;
  EXPECT_FALSE(Enhance(&result));
  EXPECT_EQ(result, surface_);
  // The failed creation is logged as object -1, and nothing is initialized or destroyed after it.
  EXPECT_EQ(CallOrder(2), (Order{{K::kMHApiCreate, -1}}));
}

TEST_F(DibProcessorTest, WhatTheLibraryThrowsStaysInTheBridge) {
  const struct {
    MHCallKind at;
    // An exception in the clean-up comes after the pixels are done, so that result is kept; one at
    // any earlier step loses it.
    bool enhanced;
  } cases[] = {
      {K::kMHApiCreate, false},  {K::kInitialize, false},  {K::kGetOutputSize, false},
      {K::kEnhance, false},      {K::kUninitialize, true},
  };
  MakeSurface(100, 100);
  Load();
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.at));
    MHScript script = NewImage({24, 100, 100, 24, 0, 0});
    script.throwAt = int(c.at);
    Script(script);
    const size_t live = gdi_testing::LiveSurfaceCount();
    SURFOBJ* result = nullptr;
    EXPECT_EQ(Enhance(&result) != FALSE, c.enhanced);
    EXPECT_EQ(bridge_->Enhanced() != FALSE, c.enhanced);
    EXPECT_EQ(result == surface_, !c.enhanced);
    EXPECT_EQ(LiveObjects(), 2) << "the image's object was destroyed";
    // The surface is taken out of the bridge and deleted at the end of the round, so the next
    // round starts with none held. It is still alive when the count is made.
    SURFOBJ* held = bridge_->GetResultSurface();
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), live + (c.enhanced ? 1 : 0));
    imaging::DeleteSurface(&held);
  }
  for (MHCallKind at : {K::kMHApiCreate, K::kCreateMHApi}) {
    MHScript script;
    script.throwAt = int(at);
    Script(script);
    // A second bridge beside the loaded one: if its second creation throws, the object it had
    // already made must be destroyed, leaving just the two of the first bridge.
    CDibProcessor bridge;
    EXPECT_FALSE(bridge.LoadLibrary(LibraryPath().c_str()));
    EXPECT_FALSE(bridge.IsLoaded());
    EXPECT_EQ(LiveObjects(), 2) << "only those of the first bridge";
  }
}

TEST_F(DibProcessorTest, TheHeldResultIsNotHandedOverAgain) {
  MakeSurface(100, 100);
  Load();
  Script(NewImage({24, 80, 80, 24, 0, 0}));
  SURFOBJ* first = nullptr;
  ASSERT_TRUE(Enhance(&first));
  const size_t before = Calls().size();
  // 80 x 80 is well above the size limit, so the image is turned away because the bridge already
  // holds it as its own result.
  const DibEnhanceSource description{kDibImagePath, BMF_24BPP, 80, 80, 600};
  const RECTL rect{0, 0, 80, 80};
  SURFOBJ* second = nullptr;
  EXPECT_FALSE(bridge_->DIBEnhance(block_.get(), &description, first, &rect, &rect, &second, 100));
  EXPECT_EQ(second, first);
  EXPECT_EQ(Calls().size(), before);
  // Enhancing again would have released this surface while the caller was still using it.
  EXPECT_EQ(bridge_->GetResultSurface(), first);
  imaging::DeleteSurface(&first);
}

TEST_F(DibProcessorTest, DestructionOrder) {
  // Taken before the load, so the count shows both the reference that the bridge adds and that it
  // is given back.
  const size_t references = loader_testing::Stats(mhapiscene::kLibraryFile).references;
  MakeSurface(100, 100);
  Load();
  Script(NewImage({24, 100, 100, 24, 0, 0}));
  SURFOBJ* result = nullptr;
  ASSERT_TRUE(Enhance(&result));
  EXPECT_EQ(loader_testing::Stats(mhapiscene::kLibraryFile).references, references + 1);
  const size_t before = Calls().size();
  bridge_.reset();  // the held result surface goes with it
  // The objects go in the order they were made, and both before the library reference is dropped,
  // since their code lives in that library.
  EXPECT_EQ(CallOrder(before), (Order{{K::kMHApiDestroy, 0}, {K::kDestroyMHApi, 1}}));
  EXPECT_EQ(LiveObjects(), 0);
  EXPECT_EQ(loader_testing::Stats(mhapiscene::kLibraryFile).references, references);
  // With the source deleted as well, the count is back at its start, which proves that the result
  // went with the bridge.
  imaging::DeleteSurface(&surface_);
  EXPECT_EQ(gdi_testing::LiveSurfaceCount(), liveSurfaces_);
}

TEST_F(DibProcessorTest, ALoadedLibraryIsKept) {
  Load();
  // The path is not looked at once a library is loaded: the call succeeds and makes no further
  // objects.
  EXPECT_TRUE(bridge_->LoadLibrary(u"C:\\elsewhere\\OTHER.DLL"));
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(DibProcessorTest, LoadFailuresHoldNothing) {
  // The name has 3 + 300 + 4 = 307 units, over the limit of 260.
  const std::u16string tooLong = u"C:\\" + std::u16string(300, u'a') + u".DLL";
  const struct {
    const char* name;
    std::u16string path;
    MHScript script;
  } cases[] = {
      {"no library there", u"C:\\Windows\\NOSUCH.DLL", {}},
      {"empty path", u"", {}},
      {"path beyond 260 units", tooLong, {}},
      {"no image object", LibraryPath(), [] { MHScript s; s.imageObjects = 0; return s; }()},
      {"no band object", LibraryPath(), [] { MHScript s; s.bandObjectNull = TRUE; return s; }()},
  };
  // Each round must return to this count, also in the last two cases, where the library is loaded
  // before an object is missing.
  const size_t references = loader_testing::Stats(mhapiscene::kLibraryFile).references;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.script);
    CDibProcessor bridge;
    EXPECT_FALSE(bridge.LoadLibrary(c.path.c_str()));
    EXPECT_FALSE(bridge.IsLoaded());
    EXPECT_EQ(LiveObjects(), 0) << "an object made was destroyed again";
    EXPECT_EQ(loader_testing::Stats(mhapiscene::kLibraryFile).references, references);
    // The bridge object is still in scope here, so a failed load has to clean up at once and not
    // leave it to the destructor.
    EXPECT_EQ(LiveBlocks(), 0u);
  }
  CDibProcessor bridge;
  EXPECT_FALSE(bridge.LoadLibrary(nullptr));
}

TEST_F(DibProcessorTest, AMissingExportFailsTheLoadBeforeAnyObjectIsMade) {
  for (const char* variant : {"nomhcreate", "nodestroy"}) {
    SCOPED_TRACE(variant);
    InstallVariant(variant);
    // Read after the variant is installed, so the comparison concerns the library that this round
    // loads.
    const size_t references = loader_testing::Stats(mhapiscene::kLibraryFile).references;
    CDibProcessor bridge;
    EXPECT_FALSE(bridge.LoadLibrary(LibraryPath().c_str()));
    EXPECT_FALSE(bridge.IsLoaded());
    // The exports are looked up before the first of them is called, so no object can be made that
    // could not be destroyed again.
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(loader_testing::Stats(mhapiscene::kLibraryFile).references, references);
    EXPECT_EQ(LiveBlocks(), 0u);
  }
}

TEST(DibProcessorFormats, EnhanceableSurfacesAndFormats) {
  SURFOBJ s{};
  s.iBitmapFormat = BMF_24BPP;
  s.sizlBitmap = {50, 50};
  EXPECT_TRUE(IsEnhanceableSurface(&s));
  // Only the product counts, not the shape: 2500 x 1 reaches the limit as well.
  s.sizlBitmap = {2500, 1};
  EXPECT_TRUE(IsEnhanceableSurface(&s));
  // The product of two negative sides is also 2500, so the signs have to be checked apart from it.
  s.sizlBitmap = {-50, -50};
  EXPECT_FALSE(IsEnhanceableSurface(&s));
  // In 32 bits this product would wrap to 1 and look too small, so it needs a wider type.
  s.sizlBitmap = {0x7FFFFFFF, 0x7FFFFFFF};
  EXPECT_TRUE(IsEnhanceableSurface(&s));
  s.iBitmapFormat = BMF_JPEG;
  EXPECT_FALSE(IsEnhanceableSurface(&s));
  EXPECT_FALSE(IsEnhanceableSurface(nullptr));
  // Depths without a bitmap format of their own give 0, which is not a valid format; the others
  // give the numbers 1 to 6 of the BMF constants.
  const std::pair<DWORD, ULONG> formats[] = {{1, 1}, {4, 2}, {8, 3}, {16, 4}, {24, 5},
                                            {32, 6}, {0, 0}, {2, 0}, {48, 0}, {0xFFFFFFFF, 0}};
  for (const auto& [bits, format] : formats) EXPECT_EQ(BitsPerPixelToFormat(bits), format) << bits;
}

}  // namespace
