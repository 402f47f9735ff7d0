// Reduction of the 8 x 8 blocking artifacts of a JPEG in its decoded
// component planes (Y, Cb, Cr at their own resolutions), before they are
// upsampled and colour-converted.  The planes carry a replicated border; the
// filter re-applies a thresholded integer block transform at shifted 8 x 8
// grids and averages the reconstructions in exact integer arithmetic.
#pragma once

#include <cstdint>

#include <cstdio>

#include <jpeglib.h>

namespace imaging {

constexpr int kDeblockMaxPlanes = 3;
constexpr int kDeblockMaxShiftCount = 64;
constexpr int32_t kDeblockModeIntegerTransform = 0;
constexpr int32_t kDeblockModeOff = -1;

struct DeblockParams {
  int32_t mode = kDeblockModeIntegerTransform;
  float strength = 0.5f;
  int32_t enabled = 1;
  int32_t shiftCount = kDeblockMaxShiftCount;
  int32_t border = 8;
  int32_t planeCount = 0;
  int32_t heights[kDeblockMaxPlanes] = {};
  int32_t widths[kDeblockMaxPlanes] = {};
  int32_t paddedHeights[kDeblockMaxPlanes] = {};
  int32_t paddedWidths[kDeblockMaxPlanes] = {};
};

// Padded planes: per component an array of padded-height row pointers into
// one block of samples (rows padded-width apart, so that each plane is also
// one contiguous image); an array of those per image.
using BytePlanes = uint8_t***;
using IntPlanes = int32_t***;
using WidePlanes = int64_t***;
// Per component the 64 quantisation values in natural order; W likewise.
using DeblockQuantTables = float[kDeblockMaxPlanes][64];
using DeblockWeights = float[64];

void InitDeblockParams(DeblockParams* params);
void SetDeblockMode(DeblockParams* params, int32_t mode);
int32_t GetDeblockMode(const DeblockParams* params);
// False (nothing changed) unless a power of two from 1 to 64.
bool SetDeblockShiftCount(DeblockParams* params, int32_t count);
int32_t GetDeblockShiftCount(const DeblockParams* params);
float GetDeblockStrength(const DeblockParams* params);
bool IsDeblockEnabled(const DeblockParams* params);
int32_t GetDeblockBorder(const DeblockParams* params);
int32_t GetDeblockPlaneCount(const DeblockParams* params);
const int32_t* GetDeblockPlaneHeights(const DeblockParams* params);
const int32_t* GetDeblockPlaneWidths(const DeblockParams* params);
const int32_t* GetDeblockPaddedHeights(const DeblockParams* params);
const int32_t* GetDeblockPaddedWidths(const DeblockParams* params);
// The shift pattern of the current shift count.
int32_t GetDeblockRowOffset(const DeblockParams* params);
int32_t GetDeblockColIncr(const DeblockParams* params);
int32_t GetDeblockRowIncr(const DeblockParams* params);

// Stores 1 to 3 planes of the given sizes (positive multiples of 8) and
// their padded sizes; false (nothing stored) for any other count or size,
// or planes whose 64-bit samples would pass the size cap.
bool SetDeblockPlaneSizes(DeblockParams* params, const int32_t* heights, const int32_t* widths,
                          int32_t count);

// Allocations through DeblockMalloc; null (and nothing left over) when one
// fails.  Samples are not zero-filled.
void* DeblockMalloc(size_t bytes);
void DeblockFree(void* block);
BytePlanes AllocPadded8BitPlanes(const DeblockParams* params);
IntPlanes AllocPadded32BitPlanes(const DeblockParams* params);
WidePlanes AllocPadded64BitPlanes(const DeblockParams* params);
// Per component `height` row pointers, each past the left border of an
// interior row: row 0 column 0 is the first image sample.
BytePlanes MakeInteriorRowViews(BytePlanes planes, const DeblockParams* params);
void FreeInteriorRowViews(BytePlanes views, const DeblockParams* params);
void FreePaddedPlanes(BytePlanes planes, const DeblockParams* params);
void FreePaddedPlanes(IntPlanes planes, const DeblockParams* params);
void FreePaddedPlanes(WidePlanes planes, const DeblockParams* params);

// Fills every border from the nearest interior sample.
void PadPlanesByReplication(BytePlanes planes, const DeblockParams* params);

// W[u][v] = 1 + strength x (u + v) / 14.
void BuildDeblockWeightTable(DeblockWeights weights, float strength);
// Each component's quantisation table (through its table number); false
// when a number or table is missing or there are more than 3 components.
bool LoadQuantTables(DeblockQuantTables tables, j_decompress_ptr decompressor);

// sample - 128, over the whole padded planes.
void BytePlanesToInt(BytePlanes bytes, IntPlanes ints, const DeblockParams* params);
// 16.16 fixed point back to samples, rounded and clamped.
void Fixed16PlanesToBytes(WidePlanes values, BytePlanes bytes, const DeblockParams* params);

// The filter: `work` (samples - 128) into `accumulation` (16.16 averages).
void DeblockIntegerTransform(IntPlanes work, WidePlanes accumulation,
                             const DeblockQuantTables quantisation, const DeblockWeights weights,
                             const DeblockParams* params);

// Steps of the filter.
void ClearDeblockPlanes(WidePlanes planes, const int32_t* paddedHeights,
                        const int32_t* paddedWidths, int32_t count);
void DivideIntPlanes(WidePlanes planes, const int32_t* paddedHeights, const int32_t* paddedWidths,
                     int32_t count, int32_t divisor);
// The 8 x 8 window whose rows begin at rows[0..7] (column already applied).
void GatherIntBlock(int32_t* const* rows, int32_t block[64]);
void AccumulateIntBlock(const int64_t block[64], int64_t* const* rows);

}  // namespace imaging

namespace imaging_testing {

// 8 x 8 windows reconstructed by the filter since the process started.
uint64_t DeblockWindowsFiltered();

}  // namespace imaging_testing
