/*
 * Exercises the store that keeps the images of a page, and EnsureBandStore, which hangs such a
 * store on the device block. The fixture supplies the block and a recorder of live allocations, so
 * each test also checks in TearDown that the store freed what it was given. Images enter through
 * AddPiece and AddStitchedImage and leave through ResetPage, FreeEntries or the destructor.
 * ExpectNewPage describes the state that a new store has and that a reset must bring back.
 */
#include "core/imaging/cmdstore.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/imaging/tonalispcl6.h"
#include "core/xlrender/oempdev.h"
#include "platform/kernel/kernel_testing.h"
#include "shared/memory/memory.h"
#include "tests/core/common/allocationrecorder.h"

namespace {

// Compared with the debug output as a whole, so the text and its line end must match exactly and
// appear just once.
constexpr char kNoTonalis[] = "~~~***The poempdev->pcTonalis pointer cannot be NULL!!***~~~\n";

class CmdStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel_testing::ClearDebugOutput();
    block_ = std::make_unique<OEMPDEV>();
    block_->dwSignature = OEMPDEV_SIGNATURE;
    devobj_.pdevOEM = block_.get();
    // The recorder starts after the block is made, so the block itself is not among the counted
    // allocations.
    recorder_ = std::make_unique<allocationrecorder::Scope>();
  }
  void TearDown() override {
    // A store left on the block is deleted before the count, or it would be reported as a leak.
    DeleteOwnedObject(&block_->pBandStore);
    EXPECT_EQ(recorder_->LiveBlocks(), 0u) << "a block of the store was not freed";
    recorder_.reset();
  }
  // A stored image with pixels and a sub-container, as stitching keeps them.
  static CMDSTORECONTAINER* StoredImage() {
    // Two containers and two pixel buffers hang together here. Freeing only the outer container
    // would leave three blocks for the recorder to find.
    CMDSTORECONTAINER* image = new CMDSTORECONTAINER();
    image->pBits = static_cast<BYTE*>(TrackedMalloc(64));
    image->pSubContainer = new CMDSTORECONTAINER();
    image->pSubContainer->pBits = static_cast<BYTE*>(TrackedMalloc(16));
    return image;
  }
  static void ExpectNewPage(const CCmdStore& store) {
    EXPECT_EQ(store.PassState(), 0u);
    EXPECT_EQ(store.PieceCount(), 0u);
    EXPECT_EQ(store.StitchedCount(), 0u);
    for (size_t i = 0; i < CCmdStore::kPageValueCount; ++i) EXPECT_EQ(store.PageValue(i), 0u);
    // The page flag is the one value that starts at 1 and not at 0, so a reset that only zeroes
    // the fields fails here.
    EXPECT_EQ(store.PageFlag(), 1u);
    EXPECT_EQ(store.ArrangementValue(), 0u);
  }

  DEVOBJ devobj_{};
  std::unique_ptr<OEMPDEV> block_;
  std::unique_ptr<allocationrecorder::Scope> recorder_;
};

TEST_F(CmdStoreTest, TakesThePoolOfTheColourEnhancementObject) {
  CTonalisPCL6 tonalis;
  block_->pcTonalis = &tonalis;
  CCmdStore store(&devobj_, block_.get());
  EXPECT_EQ(store.GetSurfacePool(), tonalis.GetSurfacePool());
  EXPECT_NE(store.GetSurfacePool(), nullptr);
  EXPECT_EQ(kernel_testing::DebugOutput(), "");
  ExpectNewPage(store);
  // The block outlives the local object, so the pointer is cleared before TearDown works with the
  // block again.
  block_->pcTonalis = nullptr;
}

TEST_F(CmdStoreTest, WithoutTheObjectOrTheBlockItSaysSoAndStillWorks) {
  // The first round has a block without a colour enhancement object, the second has no block; both
  // must behave alike.
  for (OEMPDEV* block : {block_.get(), static_cast<OEMPDEV*>(nullptr)}) {
    kernel_testing::ClearDebugOutput();
    CCmdStore store(&devobj_, block);
    EXPECT_EQ(kernel_testing::DebugOutput(), kNoTonalis);
    EXPECT_EQ(store.GetSurfacePool(), nullptr);
    ExpectNewPage(store);
    SURFOBJ source{}, mask{};
    SURFOBJ* sourcePointer = &source;
    SURFOBJ* maskPointer = &mask;
    ROP4 rop = 0xCCCC;
    RECTL rect{0, 0, 10, 10};
    EXPECT_EQ(store.RecordPiece(nullptr, &source, &mask, nullptr, nullptr, nullptr, &rect, &rect,
                                COLORONCOLOR, nullptr, rop),
              0);
    // A lookup that finds nothing still succeeds and leaves the surfaces and the raster operation
    // as the caller set them.
    EXPECT_TRUE(store.LookupPiece(nullptr, &sourcePointer, &maskPointer, nullptr, nullptr, nullptr,
                                  &rect, &rect, COLORONCOLOR, nullptr, &rop));
    EXPECT_EQ(sourcePointer, &source);
    EXPECT_EQ(maskPointer, &mask);
    EXPECT_EQ(rop, 0xCCCCu);
    store.EndAnalysisPass();
    store.FreeEntries();
    store.Clear();
    ExpectNewPage(store);
  }
}

TEST_F(CmdStoreTest, ARecordingPassStoresNothingAndItsEndClearsOnlyThePassState) {
  CCmdStore store(&devobj_, block_.get());
  RECTL rect{0, 0, 10, 10};
  for (int i = 0; i < 3; ++i)
    store.RecordPiece(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &rect, &rect,
                      COLORONCOLOR, nullptr, 0xCCCC);
  EXPECT_EQ(store.PieceCount(), 0u);
  EXPECT_EQ(store.StitchedCount(), 0u);
  store.EndAnalysisPass();
  ExpectNewPage(store);
}

TEST_F(CmdStoreTest, ResetPageFreesWhatItClears) {
  CCmdStore store(&devobj_, block_.get());
  // An accepted image belongs to the store from here on; the test keeps no pointer and never frees
  // it.
  ASSERT_TRUE(store.AddPiece(StoredImage()));
  ASSERT_TRUE(store.AddPiece(StoredImage()));
  ASSERT_TRUE(store.AddStitchedImage(StoredImage()));
  EXPECT_EQ(store.PieceCount(), 2u);
  EXPECT_EQ(store.StitchedCount(), 1u);
  store.ResetPage();
  ExpectNewPage(store);
  EXPECT_EQ(recorder_->LiveBlocks(), 0u) << "the stored images and their pixels went";
}

TEST_F(CmdStoreTest, FreeEntriesAndTheDestructorFreeEverySlot) {
  CCmdStore* store = new CCmdStore(&devobj_, block_.get());
  ASSERT_NE(store, nullptr);
  for (size_t i = 0; i < CCmdStore::kSlotCount; ++i) ASSERT_TRUE(store->AddPiece(new CMDSTORECONTAINER()));
  CMDSTORECONTAINER* extra = StoredImage();
  // A refused image stays with the caller. The same pointer is added again below, once FreeEntries
  // has made room, so a refusal must not free it.
  EXPECT_FALSE(store->AddPiece(extra)) << "all 20,000 slots are taken";
  EXPECT_EQ(store->PieceCount(), CCmdStore::kSlotCount);
  store->FreeEntries();
  EXPECT_EQ(store->PieceCount(), 0u);
  EXPECT_TRUE(store->AddPiece(extra));
  EXPECT_FALSE(store->AddPiece(nullptr));
  store->AddStitchedImage(StoredImage());
  DeleteOwnedObject(&store);  // the scene checks that every block went
}

TEST_F(CmdStoreTest, AContainerStartsAtMinusOne) {
  CMDSTORECONTAINER container;
  // Containers start at -1, unlike the page values of the store, which start at 0.
  for (LONG value : container.alValues) EXPECT_EQ(value, -1);
  for (double value : container.adValues) EXPECT_EQ(value, -1.0);
  EXPECT_EQ(container.pBits, nullptr);
  EXPECT_EQ(container.pSubContainer, nullptr);
}

TEST_F(CmdStoreTest, ADocumentWhoseStoreCannotBeMadeIsPrintedInOnePass) {
  block_->bPreAnalysisOn = TRUE;
  block_->bRecordingPass = TRUE;
  // Allocations fail only during this one call. EnsureBandStore then turns off both the analysis
  // and the recording pass, since neither can work without a store.
  recorder_->state().fail = true;
  EXPECT_FALSE(EnsureBandStore(&devobj_, block_.get()));
  recorder_->state().fail = false;
  EXPECT_EQ(block_->pBandStore, nullptr);
  EXPECT_FALSE(block_->bPreAnalysisOn);
  EXPECT_FALSE(block_->bRecordingPass);

  block_->bPreAnalysisOn = TRUE;
  block_->bRecordingPass = TRUE;
  EXPECT_TRUE(EnsureBandStore(&devobj_, block_.get()));
  CCmdStore* store = block_->pBandStore;
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(block_->bPreAnalysisOn);
  EXPECT_TRUE(block_->bRecordingPass);
  // The second call must not make another store: it would lose the first one with all it holds.
  EXPECT_TRUE(EnsureBandStore(&devobj_, block_.get()));
  EXPECT_EQ(block_->pBandStore, store) << "a store the block has is kept";
  EXPECT_FALSE(EnsureBandStore(&devobj_, nullptr));
}

}  // namespace
