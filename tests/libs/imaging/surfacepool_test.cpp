/*
 * Exercises a fixed-size pool that owns surfaces until they are removed, released or the pool
 * ends. Pinned surfaces belong to the caller, and the pool recognises them without taking them.
 * The live-surface count tells a deleted surface from one that merely left the pool.
 */
#include "libs/imaging/surfacepool.h"

#include <gtest/gtest.h>

#include "surfacefixture.h"

namespace {

using surface_fixture::SurfaceTest;

// The surface has no owner yet: a test must hand it to a pool or delete it itself.
SURFOBJ* NewSurface() {
  return imaging::CreateSurface(nullptr, 2, 2, 0, BMF_8BPP, BMF_TOPDOWN, nullptr);
}

TEST_F(SurfaceTest, PoolHoldsTwentySurfacesAndDeletesThe21stAtOnce) {
  imaging::SurfacePool pool;
  for (int i = 0; i < imaging::SurfacePool::kSlotCount; ++i) {
    ASSERT_NE(pool.CreateSurface(nullptr, 2, 2, 0, BMF_24BPP, 0, nullptr), nullptr) << i;
  }
  EXPECT_EQ(pool.Count(), 20);
  // A full pool returns null, and the live count of 20 shows that no surface is left over from the
  // attempt.
  EXPECT_EQ(pool.CreateSurface(nullptr, 2, 2, 0, BMF_24BPP, 0, nullptr), nullptr);
  EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 20u);
  // Track deletes what the full pool cannot take.
  EXPECT_FALSE(pool.Track(NewSurface()));
  EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 20u);
  pool.ReleaseAll();
  EXPECT_EQ(pool.Count(), 0);
}

TEST_F(SurfaceTest, PinnedSurfacesAreNeverTakenOrDeleted) {
  SURFOBJ* source = NewSurface();
  SURFOBJ* mask = NewSurface();
  {
    imaging::SurfacePool pool;
    // For a pinned surface Add reports false, as nothing was taken, while Track and Release report
    // success without holding, deleting or clearing it. ReleaseAll also ends the pin.
    pool.Pin(source, mask);
    EXPECT_FALSE(pool.Add(source));
    EXPECT_TRUE(pool.Track(mask));
    EXPECT_EQ(pool.Count(), 0);
    SURFOBJ* held = source;
    EXPECT_TRUE(pool.Release(&held));
    EXPECT_EQ(held, source);
    pool.ReleaseAll();
    EXPECT_FALSE(pool.IsPinned(source));
  }
  // Both surfaces outlive the pool, so the test deletes them itself.
  EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 2u);
  imaging::DeleteSurface(&source);
  imaging::DeleteSurface(&mask);
}

TEST_F(SurfaceTest, PoolSlotBookkeeping) {
  imaging::SurfacePool pool;
  SURFOBJ* a = pool.CreateSurface(nullptr, 2, 2, 0, BMF_8BPP, 0, nullptr);
  SURFOBJ* b = NewSurface();
  EXPECT_FALSE(pool.Add(nullptr));
  // Add and Track differ for a surface already held: Add refuses the duplicate, Track accepts it
  // as done. Neither uses a second slot, which would lead to a double delete.
  EXPECT_FALSE(pool.Add(a));  // already held
  EXPECT_TRUE(pool.Track(a));
  EXPECT_TRUE(pool.Track(b));
  EXPECT_EQ(pool.Count(), 2);
  EXPECT_TRUE(pool.Contains(b));

  // Removed: out of the pool, still alive.
  EXPECT_TRUE(pool.Remove(b));
  EXPECT_FALSE(pool.Remove(b));
  EXPECT_FALSE(pool.Contains(b));
  // Release may clear the pointer it is given, so a copy is passed. For a surface the pool does
  // not hold, it must stay unchanged.
  SURFOBJ* other = b;
  EXPECT_FALSE(pool.Release(&other));
  EXPECT_EQ(other, b);

  // Released: deleted and cleared.
  EXPECT_TRUE(pool.Release(&a));
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(pool.Count(), 0);
  EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 1u);

  // The first free slot is reused; a new pin releases the last blit's
  // surfaces.
  EXPECT_TRUE(pool.Add(b));
  // Pinning releases what the pool holds even when both arguments are null, so b is deleted here.
  pool.Pin(nullptr, nullptr);
  EXPECT_EQ(pool.Count(), 0);
  EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 0u);
}

TEST_F(SurfaceTest, PoolDestructorReleasesEverySlot) {
  {
    imaging::SurfacePool pool;
    pool.CreateSurface(nullptr, 2, 2, 0, BMF_8BPP, 0, nullptr);
    pool.Track(NewSurface());
    // Both surfaces are alive inside the block. The fixture's teardown then finds none, which only
    // the pool's destructor can have achieved.
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 2u);
  }
}

}  // namespace
