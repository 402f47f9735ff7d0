/*
 * Smooths decoded component planes by averaging many block-transform reconstructions of each
 * sample, taken at shifted window positions. DeblockParams ties the steps together: plane sizes
 * must be set before allocation, because the allocators, the converters and the filter all take
 * their loop bounds from it. Image samples go into the interior of the byte planes, the border is
 * then replicated, and the bytes become centred integers that the filter reads. The filter sums
 * fixed-point results into separate 64-bit planes, which are finally rounded back to bytes. Apart
 * from a process-wide window counter, the code keeps no state between calls.
 */
#include "libs/imaging/jpegdeblock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "libs/imaging/diagnostics.h"
#include "libs/imaging/imagesize.h"
#include "shared/memory/memory.h"

namespace imaging {

namespace {

// Shift pattern by floor(log2(shift count)).
constexpr int32_t kRowOffsets[7] = {0, 4, 0, 2, 0, 1, 0};
// Read together with the row steps: an interior sample lies in 64 / (row step x column step)
// windows, which equals the shift count. For count 8 the entry is 3, the steps are 2 and 4, and 64
// / 8 = 8. Changing one table alone breaks the final division by the shift count.
constexpr int32_t kColIncrs[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int32_t kRowIncrs[7] = {8, 4, 4, 2, 2, 1, 1};

// The integer transform: rows are the basis vectors.
constexpr int32_t kT[8][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},     {2, 1, 1, 0, 0, -1, -1, -2}, {2, 1, -1, -2, -2, -1, 1, 2},
    {1, 0, -2, -1, 1, 2, 0, -1},  {1, -1, -1, 1, 1, -1, -1, 1}, {1, -2, 0, 1, -1, 0, 2, -1},
    {1, -2, 2, -1, -1, 2, -2, 1}, {0, -1, 1, -2, 2, -1, 1, 0}};
// Squared norms of the rows.
constexpr int32_t kNorms[8] = {8, 12, 20, 12, 8, 12, 20, 12};

// Floor of log2, held to 0..6 so that it can index the three pattern tables. For 16 the loop
// passes 2, 4, 8 and 16 and stops at 4; a count below 2 gives 0.
int PatternIndex(int32_t shiftCount) {
  int i = 0;
  while (i < 6 && (int32_t{2} << i) <= shiftCount) ++i;
  return i;
}

// Relaxed ordering is enough, since no other data is published through this counter.
std::atomic<uint64_t> g_windowsFiltered{0};

// Whole 8-sample blocks are required; together with the default border of 8 this gives each
// interior sample its full number of windows in all shift patterns.
bool IsValidPlaneSize(int32_t size) { return size > 0 && size % 8 == 0; }

// Per component: a block of paddedHeight row pointers followed by the
// samples.
template <typename T>
T*** AllocPlanes(const DeblockParams* params) {
  if (params == nullptr || params->planeCount <= 0 || params->planeCount > kDeblockMaxPlanes) {
    return nullptr;
  }
  auto planes = static_cast<T***>(DeblockMalloc(sizeof(T**) * kDeblockMaxPlanes));
  if (planes == nullptr) return nullptr;
  // Null entries let the failure paths below free a half-built set, because DeblockFree skips
  // null.
  for (int c = 0; c < kDeblockMaxPlanes; ++c) planes[c] = nullptr;
  for (int c = 0; c < params->planeCount; ++c) {
    const uint64_t rows = uint64_t(params->paddedHeights[c]);
    const uint64_t cols = uint64_t(params->paddedWidths[c]);
    uint64_t samples = 0, bytes = 0;
    // `samples` is already a byte count, as sizeof(T) is a factor. The second call puts the row
    // pointers under the cap too. With 8-byte pointers, a 496 x 656 plane of 64-bit samples needs
    // 2603008 + 3968 bytes.
    if (!CappedProduct({rows, cols, sizeof(T)}, &samples) ||
        !CappedProduct({1, samples + rows * sizeof(T*)}, &bytes)) {
      FreePaddedPlanes(planes, params);
      return nullptr;
    }
    auto block = static_cast<T**>(DeblockMalloc(bytes));
    if (block == nullptr) {
      FreePaddedPlanes(planes, params);
      return nullptr;
    }
    T* data = reinterpret_cast<T*>(block + rows);
    for (uint64_t y = 0; y < rows; ++y) block[y] = data + y * cols;
    planes[c] = block;
  }
  return planes;
}

// One free per component releases row pointers and samples, which share a block. The plane count
// must still be the one used for allocation, or planes beyond it are not freed; null params visit
// all three entries. Interior views are freed here as well, and their samples stay with the planes
// they point into.
template <typename T>
void FreePlanes(T*** planes, const DeblockParams* params) {
  if (planes == nullptr) return;
  const int count = params == nullptr ? kDeblockMaxPlanes : params->planeCount;
  for (int c = 0; c < count && c < kDeblockMaxPlanes; ++c) DeblockFree(planes[c]);
  DeblockFree(planes);
}

// Even rows of T are symmetric and odd rows antisymmetric, so each 8-point
// transform works on sums and differences of mirrored samples.
inline void ForwardPoints(const int32_t* x, int step, int32_t* y, int yStep) {
  int32_t even[4], odd[4];
  for (int i = 0; i < 4; ++i) {
    even[i] = x[i * step] + x[(7 - i) * step];
    odd[i] = x[i * step] - x[(7 - i) * step];
  }
  for (int u = 0; u < 8; ++u) {
    const int32_t* h = (u & 1) != 0 ? odd : even;
    y[u * yStep] = kT[u][0] * h[0] + kT[u][1] * h[1] + kT[u][2] * h[2] + kT[u][3] * h[3];
  }
}

// x = T^t c for one line of 8 coefficients.
inline void InversePoints(const int32_t* c, int step, int32_t* x, int xStep) {
  // Samples i and 7 - i get the same contribution from the even basis rows and opposite ones from
  // the odd rows, so one pair of sums yields both.
  for (int i = 0; i < 4; ++i) {
    const int32_t even = kT[0][i] * c[0] + kT[2][i] * c[2 * step] + kT[4][i] * c[4 * step] +
                         kT[6][i] * c[6 * step];
    const int32_t odd = kT[1][i] * c[step] + kT[3][i] * c[3 * step] + kT[5][i] * c[5 * step] +
                        kT[7][i] * c[7 * step];
    x[i * xStep] = even + odd;
    x[(7 - i) * xStep] = even - odd;
  }
}

// One window: C = T X T^t; coefficients inside the threshold dropped, the
// others scaled; then T^t C T in 16.16 fixed point.  |C x Mul| stays below
// 2^23 x 3 and each inverse stage adds at most 9 of its terms (the largest
// column sum of |T|), so 32 bits hold every step exactly.
void ReconstructBlock(const int32_t block[64], const int32_t thresholds[64],
                      const int32_t multipliers[64], int64_t result[64]) {
  // Traced for a flat window of 10: the column pass gives 80 across row 0, the row pass gives 640
  // at index 0 and zero elsewhere. Times the multiplier 1024 this is 655360, which the inverse
  // spreads to all 64 samples: 10 in 16.16.
  int32_t columns[64], coefficients[64];
  for (int j = 0; j < 8; ++j) ForwardPoints(block + j, 8, columns + j, 8);
  bool rowUsed[8];
  for (int u = 0; u < 8; ++u) {
    ForwardPoints(columns + 8 * u, 1, coefficients + 8 * u, 1);
    bool any = false;
    for (int v = 0; v < 8; ++v) {
      const int k = 8 * u + v;
      const int64_t scaled = 8 * int64_t{coefficients[k]};
      // Both bounds are strict, so a coefficient exactly at the threshold is kept. With a
      // quantiser of 16 the threshold is 784: 97 gives 776 and is dropped, 98 gives 784 and stays.
      // A zero threshold drops nothing.
      coefficients[k] = -thresholds[k] < scaled && scaled < thresholds[k]
                            ? 0
                            : coefficients[k] * multipliers[k];
      any |= coefficients[k] != 0;
    }
    rowUsed[u] = any;
  }
  // Rows of C that thresholding cleared add nothing.
  int32_t rows[64];
  // The inverse runs along the rows first, the reverse of the forward order, so that a cleared row
  // saves a whole 8-point transform. Its output must still be zeroed, as the column pass reads all
  // 64 values.
  for (int u = 0; u < 8; ++u) {
    if (rowUsed[u]) {
      InversePoints(coefficients + 8 * u, 1, rows + 8 * u, 1);
    } else {
      std::memset(rows + 8 * u, 0, sizeof(int32_t) * 8);
    }
  }
  int32_t samples[64];
  for (int j = 0; j < 8; ++j) InversePoints(rows + j, 8, samples + j, 8);
  // Widened here because up to 64 windows are added on one sample.
  for (int k = 0; k < 64; ++k) result[k] = samples[k];
}

}  // namespace

// Also resets the plane count to 0, so the sizes have to be set again before planes are allocated.
void InitDeblockParams(DeblockParams* params) {
  if (params != nullptr) *params = DeblockParams{};
}

// Stored for the caller to consult: the filter below looks at neither the mode nor the enabled
// flag, and takes its weights as an argument rather than from the strength.
void SetDeblockMode(DeblockParams* params, int32_t mode) { params->mode = mode; }
int32_t GetDeblockMode(const DeblockParams* params) { return params->mode; }

// count & (count - 1) clears the lowest set bit, leaving zero just for powers of two; 48 & 47 is
// 32, so 48 is refused. Other counts have no pattern of their own: 48 would select the 32-window
// pattern while the sums were divided by 48.
bool SetDeblockShiftCount(DeblockParams* params, int32_t count) {
  if (count < 1 || count > kDeblockMaxShiftCount || (count & (count - 1)) != 0) return false;
  params->shiftCount = count;
  return true;
}

int32_t GetDeblockShiftCount(const DeblockParams* params) { return params->shiftCount; }
float GetDeblockStrength(const DeblockParams* params) { return params->strength; }
bool IsDeblockEnabled(const DeblockParams* params) { return params->enabled != 0; }
int32_t GetDeblockBorder(const DeblockParams* params) { return params->border; }
int32_t GetDeblockPlaneCount(const DeblockParams* params) { return params->planeCount; }
const int32_t* GetDeblockPlaneHeights(const DeblockParams* params) { return params->heights; }
const int32_t* GetDeblockPlaneWidths(const DeblockParams* params) { return params->widths; }
const int32_t* GetDeblockPaddedHeights(const DeblockParams* params) {
  return params->paddedHeights;
}
const int32_t* GetDeblockPaddedWidths(const DeblockParams* params) { return params->paddedWidths; }
int32_t GetDeblockRowOffset(const DeblockParams* params) {
  return kRowOffsets[PatternIndex(params->shiftCount)];
}
int32_t GetDeblockColIncr(const DeblockParams* params) {
  return kColIncrs[PatternIndex(params->shiftCount)];
}
int32_t GetDeblockRowIncr(const DeblockParams* params) {
  return kRowIncrs[PatternIndex(params->shiftCount)];
}

bool SetDeblockPlaneSizes(DeblockParams* params, const int32_t* heights, const int32_t* widths,
                          int32_t count) {
  if (params == nullptr || heights == nullptr || widths == nullptr || count < 1 ||
      count > kDeblockMaxPlanes) {
    return false;
  }
  // 64-bit, so that adding the border to a size near the int32_t limit cannot overflow before the
  // cap is checked.
  const int64_t pad = 2 * int64_t{params->border};
  // All planes are checked before the first field is written, which is what leaves the params
  // untouched on failure. The widest sample type is used, so the check also covers the sample
  // bytes of the 8-bit and 32-bit planes.
  for (int c = 0; c < count; ++c) {
    uint64_t bytes = 0;
    if (!IsValidPlaneSize(heights[c]) || !IsValidPlaneSize(widths[c]) ||
        !CappedProduct({uint64_t(heights[c] + pad), uint64_t(widths[c] + pad), sizeof(int64_t)},
                       &bytes)) {
      return false;
    }
  }
  params->planeCount = count;
  // Unused entries are zeroed, so no size of an earlier, larger set remains. Padded sizes use the
  // border as it is now: 480 x 640 with border 8 becomes 496 x 656, and a changed border needs a
  // new call.
  for (int c = 0; c < kDeblockMaxPlanes; ++c) {
    const bool used = c < count;
    params->heights[c] = used ? heights[c] : 0;
    params->widths[c] = used ? widths[c] : 0;
    params->paddedHeights[c] = used ? int32_t(heights[c] + pad) : 0;
    params->paddedWidths[c] = used ? int32_t(widths[c] + pad) : 0;
  }
  return true;
}

void* DeblockMalloc(size_t bytes) { return TrackedMalloc(bytes); }
void DeblockFree(void* block) {
  if (block != nullptr) TrackedFree(block);
}

BytePlanes AllocPadded8BitPlanes(const DeblockParams* params) {
  return AllocPlanes<uint8_t>(params);
}
IntPlanes AllocPadded32BitPlanes(const DeblockParams* params) {
  return AllocPlanes<int32_t>(params);
}
WidePlanes AllocPadded64BitPlanes(const DeblockParams* params) {
  return AllocPlanes<int64_t>(params);
}

void FreePaddedPlanes(BytePlanes planes, const DeblockParams* params) { FreePlanes(planes, params); }
void FreePaddedPlanes(IntPlanes planes, const DeblockParams* params) { FreePlanes(planes, params); }
void FreePaddedPlanes(WidePlanes planes, const DeblockParams* params) { FreePlanes(planes, params); }

// The views own their pointer arrays but not the samples, so the padded planes must outlive their
// use. Writing through a view fills the interior and leaves the border for PadPlanesByReplication.
BytePlanes MakeInteriorRowViews(BytePlanes planes, const DeblockParams* params) {
  if (planes == nullptr || params == nullptr || params->planeCount <= 0) return nullptr;
  auto views = static_cast<BytePlanes>(DeblockMalloc(sizeof(uint8_t**) * kDeblockMaxPlanes));
  if (views == nullptr) return nullptr;
  for (int c = 0; c < kDeblockMaxPlanes; ++c) views[c] = nullptr;
  const int32_t b = params->border;
  for (int c = 0; c < params->planeCount; ++c) {
    const int32_t rows = params->heights[c];
    views[c] = static_cast<uint8_t**>(DeblockMalloc(sizeof(uint8_t*) * size_t(rows)));
    if (views[c] == nullptr) {
      FreeInteriorRowViews(views, params);
      return nullptr;
    }
    for (int32_t y = 0; y < rows; ++y) views[c][y] = planes[c][b + y] + b;
  }
  return views;
}

void FreeInteriorRowViews(BytePlanes views, const DeblockParams* params) {
  FreePlanes(views, params);
}

void PadPlanesByReplication(BytePlanes planes, const DeblockParams* params) {
  if (planes == nullptr || params == nullptr) return;
  const int32_t b = params->border;
  for (int c = 0; c < params->planeCount; ++c) {
    const int32_t h = params->heights[c], w = params->widths[c], p = params->paddedWidths[c];
    uint8_t** rows = planes[c];
    // The sides come first: the rows copied above and below are then already padded, and the
    // corners take the value of the nearest corner sample.
    for (int32_t y = b; y < b + h; ++y) {
      std::memset(rows[y], rows[y][b], size_t(b));
      std::memset(rows[y] + b + w, rows[y][b + w - 1], size_t(b));
    }
    for (int32_t y = 0; y < b; ++y) {
      std::memcpy(rows[y], rows[b], size_t(p));
      std::memcpy(rows[b + h + y], rows[b + h - 1], size_t(p));
    }
  }
}

// The weight grows with frequency, so coefficients that survive the threshold are amplified. With
// strength 0.5 it runs from 1.0 at u = v = 0 to 1.5 at u = v = 7.
void BuildDeblockWeightTable(DeblockWeights weights, float strength) {
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) weights[u * 8 + v] = 1.0f + strength * float(u + v) / 14.0f;
  }
}

bool LoadQuantTables(DeblockQuantTables tables, j_decompress_ptr decompressor) {
  if (decompressor == nullptr || decompressor->num_components < 1 ||
      decompressor->num_components > kDeblockMaxPlanes || decompressor->comp_info == nullptr) {
    return false;
  }
  // Components may share a table, and each gets its own copy. On a false return the tables of
  // earlier components may already have been written, so the contents must not be used.
  for (int c = 0; c < decompressor->num_components; ++c) {
    const int number = decompressor->comp_info[c].quant_tbl_no;
    if (number < 0 || number >= NUM_QUANT_TBLS) return false;
    const JQUANT_TBL* table = decompressor->quant_tbl_ptrs[number];
    if (table == nullptr) return false;
    for (int k = 0; k < 64; ++k) tables[c][k] = float(table->quantval[k]);
  }
  return true;
}

void BytePlanesToInt(BytePlanes bytes, IntPlanes ints, const DeblockParams* params) {
  for (int c = 0; c < params->planeCount; ++c) {
    for (int32_t y = 0; y < params->paddedHeights[c]; ++y) {
      const uint8_t* from = bytes[c][y];
      int32_t* to = ints[c][y];
      for (int32_t x = 0; x < params->paddedWidths[c]; ++x) to[x] = int32_t(from[x]) - 128;
    }
  }
}

void Fixed16PlanesToBytes(WidePlanes values, BytePlanes bytes, const DeblockParams* params) {
  for (int c = 0; c < params->planeCount; ++c) {
    for (int32_t y = 0; y < params->paddedHeights[c]; ++y) {
      const int64_t* from = values[c][y];
      uint8_t* to = bytes[c][y];
      for (int32_t x = 0; x < params->paddedWidths[c]; ++x) {
        // Adding half a unit before the shift rounds to nearest, with ties going up: 655360 gives
        // 10 and the byte 138. Clamping comes before the narrowing, since amplified coefficients
        // can overshoot and 128 + 128 would wrap to 0.
        const int64_t h = (from[x] + 0x8000) >> 16;
        to[x] = h > 127 ? 255 : h < -128 ? 0 : uint8_t(h + 128);
      }
    }
  }
}

void ClearDeblockPlanes(WidePlanes planes, const int32_t* paddedHeights,
                        const int32_t* paddedWidths, int32_t count) {
  for (int c = 0; c < count; ++c) {
    for (int32_t y = 0; y < paddedHeights[c]; ++y) {
      std::memset(planes[c][y], 0, sizeof(int64_t) * size_t(paddedWidths[c]));
    }
  }
}

void DivideIntPlanes(WidePlanes planes, const int32_t* paddedHeights, const int32_t* paddedWidths,
                     int32_t count, int32_t divisor) {
  if (divisor == 0) return;
  for (int c = 0; c < count; ++c) {
    for (int32_t y = 0; y < paddedHeights[c]; ++y) {
      int64_t* row = planes[c][y];
      // Integer division truncates toward zero; at 16.16 scale the loss is below 1/65536 of a
      // sample level.
      for (int32_t x = 0; x < paddedWidths[c]; ++x) row[x] /= divisor;
    }
  }
}

void GatherIntBlock(int32_t* const* rows, int32_t block[64]) {
  for (int i = 0; i < 8; ++i) std::memcpy(block + 8 * i, rows[i], sizeof(int32_t) * 8);
}

void AccumulateIntBlock(const int64_t block[64], int64_t* const* rows) {
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) rows[i][j] += block[8 * i + j];
  }
}

// `work` is only read and the results go to `accumulation`, so each window sees the unfiltered
// samples and the order of windows does not matter. The two must be separate planes allocated for
// the same sizes, with the border already filled.
void DeblockIntegerTransform(IntPlanes work, WidePlanes accumulation,
                             const DeblockQuantTables quantisation, const DeblockWeights weights,
                             const DeblockParams* params) {
  const int32_t count = params->planeCount;
  // The planes come from the allocator unfilled, and the windows below add to what is there.
  ClearDeblockPlanes(accumulation, params->paddedHeights, params->paddedWidths, count);

  int32_t thresholds[kDeblockMaxPlanes][64];
  int32_t multipliers[kDeblockMaxPlanes][64];
  for (int c = 0; c < count; ++c) {
    for (int u = 0; u < 8; ++u) {
      for (int v = 0; v < 8; ++v) {
        const int k = 8 * u + v;
        // T is not normalised: applying it and then its transpose scales coefficient (u, v) by the
        // product of the two row norms. The multiplier divides that out, and takes in the weight
        // and the 16.16 scale. At u = v = 7, 65536 / 144 gives 455 for chroma, and 683 for luma
        // with weight 1.5.
        const double g = 1.0 / (double(kNorms[u]) * kNorms[v]);
        // Weights beyond 3 in size could overflow the 32-bit reconstruction.
        const double weight = c == 0 ? std::clamp(double(weights[k]), -3.0, 3.0) : 1.0;
        thresholds[c][k] = int32_t(quantisation[c][k] * 49.0f);
        multipliers[c][k] = int32_t(g * weight * 65536.0 + 0.5);
      }
    }
  }
  const int32_t rowOffset = GetDeblockRowOffset(params);
  const int32_t rowIncr = GetDeblockRowIncr(params);
  const int32_t colIncr = GetDeblockColIncr(params);
  char line[128];
  std::snprintf(line, sizeof(line),
                "DEBUG: rowtoggle = %d, rowoffset = %d, rowincr = %d, colincr = %d\n", 0,
                rowOffset, rowIncr, colIncr);
  WriteDiagnostic(line);

  uint64_t windows = 0;
  for (int c = 0; c < count; ++c) {
    const int32_t height = params->paddedHeights[c], width = params->paddedWidths[c];
    if (height <= 8) continue;
    int band = 0;
    // Windows start before height - 8, so samples near the plane's edge get fewer than the shift
    // count and come out too small after the division. With border 8 this touches border samples
    // only: the last interior row, h + 7, is still a valid start in a plane of h + 16 rows. A 496
    // x 656 plane at count 64 takes 488 x 648 = 316224 windows.
    for (int32_t y = 0; y < height - 8; y += rowIncr, ++band) {
      // Odd bands are shifted sideways in the patterns whose column step is twice the row step or
      // whose steps are both 8, which staggers the window edges between bands.
      const int32_t offset = band % 2 == 0 ? 0 : rowOffset;
      // The second condition keeps a shifted window inside the row, since t alone does not include
      // the offset.
      for (int32_t t = 0; t < width - 8 && offset + t + 8 <= width; t += colIncr) {
        const int32_t x = offset + t;
        int32_t* rows[8];
        int64_t* sums[8];
        for (int i = 0; i < 8; ++i) {
          rows[i] = work[c][y + i] + x;
          sums[i] = accumulation[c][y + i] + x;
        }
        int32_t block[64];
        GatherIntBlock(rows, block);
        int64_t result[64];
        ReconstructBlock(block, thresholds[c], multipliers[c], result);
        AccumulateIntBlock(result, sums);
        ++windows;
      }
    }
  }
  // Added once per call, so the window loop carries no atomic operation.
  g_windowsFiltered.fetch_add(windows, std::memory_order_relaxed);
  DivideIntPlanes(accumulation, params->paddedHeights, params->paddedWidths, count,
                  params->shiftCount);
}

}  // namespace imaging

namespace imaging_testing {

uint64_t DeblockWindowsFiltered() {
  return imaging::g_windowsFiltered.load(std::memory_order_relaxed);
}

}  // namespace imaging_testing
