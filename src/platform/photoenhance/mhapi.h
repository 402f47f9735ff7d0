// The photo-enhancement library as the plug-in calls it: four exports that
// make and destroy its two objects, the image and band interfaces with
// their operations in their slots (slot 0 is not called), and the records
// that describe an image and the enhancement to the library.
//
// The library is installed with the driver; any library that honours these
// exports, records and answers can stand in its place.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

// Description of an image: little-endian 32-bit fields.  Row bytes 0 means
// rows of the width, padded to 4 bytes.
struct MHImageDesc {
  DWORD dwSize;  // 24
  LONG lWidth;
  LONG lHeight;
  DWORD dwBitsPerPixel;  // 1, 4, 8, 16, 24 or 32
  DWORD dwImageBytes;
  DWORD dwRowBytes;
};
static_assert(sizeof(MHImageDesc) == 24);
static_assert(offsetof(MHImageDesc, dwImageBytes) == 16);
static_assert(offsetof(MHImageDesc, dwRowBytes) == 20);

// What to do with an image: resolutions in dots per inch, the photo levels
// and four switch bytes.
struct MHEnhanceParams {
  DWORD dwSize;  // 44
  DWORD dwDeviceResolution;
  DWORD dwEffectiveResolution;
  DWORD dwFlags;
  LONG lContrast;
  LONG lShadowDetail;
  LONG lSharpening;
  LONG lSmoothing;
  LONG lKeenEdge;
  BYTE bSwitch1;
  BYTE bSwitch2;
  BYTE bSwitch3;
  BYTE bRedEyeReduction;
  DWORD dwReserved;
};
static_assert(sizeof(MHEnhanceParams) == 44);
static_assert(offsetof(MHEnhanceParams, lContrast) == 16);
static_assert(offsetof(MHEnhanceParams, lKeenEdge) == 32);
static_assert(offsetof(MHEnhanceParams, bSwitch1) == 36);
static_assert(offsetof(MHEnhanceParams, bRedEyeReduction) == 39);
static_assert(offsetof(MHEnhanceParams, dwReserved) == 40);

// Answers of GetOutputSize.
constexpr int MH_OUTPUT_NEW_IMAGE = 0;  // a new image of the output description follows
constexpr int MH_OUTPUT_UNCHANGED = 1;  // nothing to change

// The image interface.  The library owns its objects; they are destroyed
// through MHApiDestroy, never deleted by the caller.
class MHImageApi {
 public:
  virtual void Unused0() = 0;
  // 0 on success.
  virtual int Initialize(const void* pixels, const MHImageDesc* image,
                         const MHEnhanceParams* params) = 0;
  virtual void Uninitialize() = 0;
  // MH_OUTPUT_UNCHANGED, or MH_OUTPUT_NEW_IMAGE with `output` filled.
  virtual int GetOutputSize(const RECTL* rectangle, const MHImageDesc* input, void* reserved,
                            MHImageDesc* output) = 0;
  // Writes the new image into `outputPixels`; 0 on success.
  virtual int Enhance(const RECTL* rectangle, const MHImageDesc* input, void* outputPixels,
                      MHImageDesc* output) = 0;

 protected:
  ~MHImageApi() = default;
};

// The band interface: made with the library and kept alive with it.
class MHBandApi {
 public:
  virtual void Unused0() = 0;
  virtual void Unused1() = 0;
  virtual void Unused2() = 0;
  virtual int GetOutputSize(const RECTL* rectangle, const MHImageDesc* input, void* reserved,
                            MHImageDesc* output) = 0;
  virtual int EnhanceRect(const RECTL* rectangle, const MHImageDesc* input, void* pixels,
                          MHImageDesc* output) = 0;

 protected:
  ~MHBandApi() = default;
};

// The exports.
using PFN_MHApiCreate = MHImageApi* (*)();
using PFN_MHApiDestroy = void (*)(MHImageApi* object);
using PFN_CreateMHApi = MHBandApi* (*)();
using PFN_DestroyMHApi = void (*)(MHBandApi* object);
constexpr char kMHApiCreateExport[] = "MHApiCreate";
constexpr char kMHApiDestroyExport[] = "MHApiDestroy";
constexpr char kCreateMHApiExport[] = "CreateMHApi";
constexpr char kDestroyMHApiExport[] = "DestroyMHApi";
