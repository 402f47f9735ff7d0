// Stand-in photo-enhancement library: its objects enhance nothing; they
// keep each call and answer as the test scripted.  Enhance reads the whole
// image it was given at Initialize and writes as many bytes as its own
// output description claims, so that a caller who sized a buffer from a
// lying description shows up under the address sanitizer.  Built without
// MHApiCreate or DestroyMHApi as the "nomhcreate" and "nodestroy" variants.
// Plain static data only, so that the library really unloads at its last
// FreeLibrary and the next load starts with the default script.
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/standins/qvmhapi/qvmhapi_standin.h"

#define QV_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kMaxCalls = 32;
constexpr int kMaxObjects = 8;

MHCall g_calls[kMaxCalls];
int g_callCount = 0;
MHScript g_script;
int g_nextNumber = 0;
[[maybe_unused]] int g_imagesMade = 0;

MHCall* Record(MHCallKind kind, int object) {
  if (g_callCount >= kMaxCalls) return nullptr;
  MHCall* call = &g_calls[g_callCount++];
  *call = MHCall{};
  call->kind = kind;
  call->object = object;
  return call;
}

void ThrowIfScripted(MHCallKind kind) {
  if (g_script.throwAt == int(kind)) throw std::runtime_error("scripted failure");
}

void KeepRectangle(MHCall* call, const RECTL* rectangle) {
  if (call == nullptr || rectangle == nullptr) return;
  call->rectangleGiven = TRUE;
  call->rectangle = *rectangle;
}

// Bytes that a description covers as this library reads it: its byte count
// or its rows, whichever is more (row bytes 0: the width padded to 4).
uint64_t CoveredBytes(const MHImageDesc& d) {
  if (d.lWidth <= 0 || d.lHeight <= 0) return d.dwImageBytes;
  const uint64_t rowBytes =
      d.dwRowBytes != 0 ? d.dwRowBytes : (uint64_t(d.lWidth) * d.dwBitsPerPixel + 31) / 32 * 4;
  const uint64_t rows = rowBytes * uint64_t(d.lHeight);
  return rows > d.dwImageBytes ? rows : d.dwImageBytes;
}

class ImageObject final : public MHImageApi {
 public:
  void Unused0() override {}
  int Initialize(const void* pixels, const MHImageDesc* image,
                 const MHEnhanceParams* params) override {
    MHCall* call = Record(MHCallKind::kInitialize, number);
    if (call != nullptr) {
      call->pixelsGiven = pixels != nullptr;
      if (image != nullptr) call->input = *image;
      if (params != nullptr) call->params = *params;
      if (pixels != nullptr && image != nullptr) {
        const uint64_t n = CoveredBytes(*image);
        DWORD sum = 0;
        for (uint64_t i = 0; i < n; ++i) sum += static_cast<const BYTE*>(pixels)[i];
        call->inputSum = sum;
      }
    }
    ThrowIfScripted(MHCallKind::kInitialize);
    return g_script.initializeAnswer;
  }
  void Uninitialize() override {
    Record(MHCallKind::kUninitialize, number);
    ThrowIfScripted(MHCallKind::kUninitialize);
  }
  int GetOutputSize(const RECTL* rectangle, const MHImageDesc* input, void* reserved,
                    MHImageDesc* output) override {
    MHCall* call = Record(MHCallKind::kGetOutputSize, number);
    KeepRectangle(call, rectangle);
    if (call != nullptr) {
      call->reservedGiven = reserved != nullptr;
      if (input != nullptr) call->input = *input;
    }
    if (output != nullptr) *output = g_script.output;
    ThrowIfScripted(MHCallKind::kGetOutputSize);
    return g_script.outputSizeAnswer;
  }
  int Enhance(const RECTL* rectangle, const MHImageDesc* input, void* outputPixels,
              MHImageDesc* output) override {
    MHCall* call = Record(MHCallKind::kEnhance, number);
    KeepRectangle(call, rectangle);
    if (call != nullptr) {
      call->pixelsGiven = outputPixels != nullptr;
      if (input != nullptr) call->input = *input;
      if (output != nullptr) call->output = *output;
    }
    if (outputPixels != nullptr)
      std::memset(outputPixels, g_script.enhanceFill, size_t(CoveredBytes(g_script.output)));
    if (output != nullptr && g_script.rewriteOutput) *output = g_script.rewritten;
    ThrowIfScripted(MHCallKind::kEnhance);
    return g_script.enhanceAnswer;
  }

  bool live = false;
  int number = -1;
};

class BandObject final : public MHBandApi {
 public:
  void Unused0() override {}
  void Unused1() override {}
  void Unused2() override {}
  int GetOutputSize(const RECTL*, const MHImageDesc*, void*, MHImageDesc*) override { return -1; }
  int EnhanceRect(const RECTL*, const MHImageDesc*, void*, MHImageDesc*) override { return -1; }

  bool live = false;
  int number = -1;
};

ImageObject g_images[kMaxObjects];
BandObject g_bands[kMaxObjects];

template <typename T>
T* Take(T (&pool)[kMaxObjects]) {
  for (T& object : pool) {
    if (!object.live) {
      object.live = true;
      object.number = g_nextNumber++;
      return &object;
    }
  }
  return nullptr;
}

// The number of one of the pool's live objects, -1 for any other pointer.
template <typename T, typename I>
int NumberOf(T (&pool)[kMaxObjects], I* object) {
  for (T& candidate : pool)
    if (candidate.live && static_cast<I*>(&candidate) == object) return candidate.number;
  return -1;
}

template <typename T, typename I>
void Give(T (&pool)[kMaxObjects], I* object) {
  for (T& candidate : pool)
    if (candidate.live && static_cast<I*>(&candidate) == object) candidate.live = false;
}

}  // namespace

#if !defined(QVMHAPI_NO_MHAPICREATE)
QV_STANDIN_EXPORT MHImageApi* MHApiCreate() {
  ImageObject* object = nullptr;
  if (g_script.imageObjects < 0 || g_imagesMade < g_script.imageObjects) object = Take(g_images);
  if (object != nullptr) ++g_imagesMade;
  Record(MHCallKind::kMHApiCreate, object != nullptr ? object->number : -1);
  if (g_script.throwAt == int(MHCallKind::kMHApiCreate) && object != nullptr) {
    object->live = false;
    throw std::runtime_error("scripted failure");
  }
  return object;
}
#endif

QV_STANDIN_EXPORT void MHApiDestroy(MHImageApi* object) {
  Record(MHCallKind::kMHApiDestroy, NumberOf(g_images, object));
  Give(g_images, object);
}

QV_STANDIN_EXPORT MHBandApi* CreateMHApi() {
  BandObject* object = g_script.bandObjectNull ? nullptr : Take(g_bands);
  Record(MHCallKind::kCreateMHApi, object != nullptr ? object->number : -1);
  if (g_script.throwAt == int(MHCallKind::kCreateMHApi) && object != nullptr) {
    object->live = false;
    throw std::runtime_error("scripted failure");
  }
  return object;
}

#if !defined(QVMHAPI_NO_DESTROYMHAPI)
QV_STANDIN_EXPORT void DestroyMHApi(MHBandApi* object) {
  Record(MHCallKind::kDestroyMHApi, NumberOf(g_bands, object));
  Give(g_bands, object);
}
#endif

QV_STANDIN_EXPORT void StandinMHScript(const MHScript* script) {
  if (script != nullptr) g_script = *script;
}

QV_STANDIN_EXPORT int StandinMHCallCount() { return g_callCount; }

QV_STANDIN_EXPORT BOOL StandinMHCallAt(int index, MHCall* call) {
  if (call == nullptr || index < 0 || index >= g_callCount) return FALSE;
  *call = g_calls[index];
  return TRUE;
}

QV_STANDIN_EXPORT int StandinMHLiveObjects() {
  int live = 0;
  for (const ImageObject& object : g_images) live += object.live ? 1 : 0;
  for (const BandObject& object : g_bands) live += object.live ? 1 : 0;
  return live;
}
