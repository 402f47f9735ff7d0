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
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/unidrv/driverhelper.h"
#include "shared/memory/memory.h"
#include "tests/core/imaging/testsurface.h"
#include "tests/support/spoolstream.h"

namespace {

using imaging_testing::Surface;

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
    band_.dhpdev = &devobj_;
    band_.sizlBitmap = SIZEL{1000, 1000};
    clip_.iDComplexity = DC_TRIVIAL;
  }
  void TearDown() override {
    DeleteOwnedObject(&block_->pBandStore);
    block_->pcTonalis = nullptr;
    tonalis_.reset();
    helper_.Detach(devobj_);
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), surfaces_) << "a temporary surface was kept";
  }

  size_t surfaces_ = 0;
  unidrv::DriverHelper helper_;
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
    const BOOL result = ProcessBltSource(&devobj_, block_.get(), &band_,
                                         sourceSlot != nullptr ? sourceSlot : &slot, &mask,
                                         &clip_, nullptr, nullptr, nullptr, &destination,
                                         sourceRect, 0, nullptr, 0xCCCC, "OEMBitBlt");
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
  EXPECT_TRUE(ProcessBltSource(&devobj_, nullptr, &band_, &slot, nullptr, &clip_, nullptr,
                               nullptr, nullptr, &rect, &rect, 0, nullptr, 0xCCCC, "OEMBitBlt"));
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
      return OEMPlgBlt(a.destination, a.source, nullptr, a.clip, nullptr, nullptr, nullptr,
                       corners, a.sourceRect, nullptr, COLORONCOLOR);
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

constexpr Hook kAllHooks[] = {Hook::BitBlt,   Hook::StretchBlt,   Hook::StretchBltROP,
                              Hook::CopyBits, Hook::PlgBlt,       Hook::GradientFill,
                              Hook::AlphaBlend};
constexpr DWORD kUntouched = 0x5EED;

TEST_F(BlitHooksTest, WithoutADeviceOrBlockEveryHookAnswersFalse) {
  // A 1-bit source is always left to Unidrv, which here has no function.
  Surface s(BMF_1BPP, 4, 3);
  ASSERT_NE(s.so, nullptr);
  RECTL rect{0, 0, 4, 3};
  OEMPDEV_WRAPPER emptyWrapper{OEMPDEV_WRAPPER_SIGNATURE, 0, nullptr};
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
      {"no saved Unidrv function", &band_, &devobj_, block_.get(), kUntouched, kUntouched},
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
}

TEST_F(BlitHooksTest, CopyBitsWithoutSourceOrDestinationRectangleAnswersFalseFirst) {
  Surface s(BMF_24BPP, 4, 3);
  RECTL rect{0, 0, 4, 3};
  SetLastError(kUntouched);
  EXPECT_FALSE(OEMCopyBits(nullptr, nullptr, &clip_, nullptr, &rect, nullptr));
  EXPECT_FALSE(OEMCopyBits(nullptr, s.so, &clip_, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), kUntouched);
}

}  // namespace
