// What the stand-in photo-enhancement library answers and receives, for the
// tests that script it through GetProcAddress while they hold it loaded.
#pragma once

#include "platform/base/windef.h"
#include "platform/photoenhance/mhapi.h"

// How the library answers.  The defaults: every object is made, Initialize
// and Enhance answer 0, GetOutputSize answers MH_OUTPUT_UNCHANGED.
struct MHScript {
  int imageObjects = -1;  // MHApiCreate calls that make an object (-1: all)
  BOOL bandObjectNull = FALSE;
  int initializeAnswer = 0;
  int outputSizeAnswer = MH_OUTPUT_UNCHANGED;
  MHImageDesc output = {};  // what GetOutputSize reports
  int enhanceAnswer = 0;
  BYTE enhanceFill = 0x5A;
  // Enhance writes max(image bytes, height x row bytes) of what it reported
  // (row bytes 0: the padded width), and with `rewriteOutput` overwrites
  // the caller's output description with `rewritten` afterwards.
  BOOL rewriteOutput = FALSE;
  MHImageDesc rewritten = {};
  // The call that throws a C++ exception after it was logged (0: none).
  int throwAt = 0;
};

enum class MHCallKind : int {
  kMHApiCreate = 1,
  kMHApiDestroy,
  kCreateMHApi,
  kDestroyMHApi,
  kInitialize,
  kUninitialize,
  kGetOutputSize,
  kEnhance,
};

// One call as the library received it.  Objects are numbered in the order
// they were made since the library was loaded (-1: none, or not one of its
// own).
struct MHCall {
  MHCallKind kind;
  int object;
  BOOL rectangleGiven;
  RECTL rectangle;
  BOOL pixelsGiven;
  BOOL reservedGiven;
  MHImageDesc input;       // Initialize, GetOutputSize, Enhance
  MHEnhanceParams params;  // Initialize
  MHImageDesc output;      // Enhance: as the caller gave it
  DWORD inputSum;          // Initialize: byte sum of the image bytes it was given
};

using PFN_MHScriptSet = void (*)(const MHScript* script);
using PFN_MHCallCount = int (*)();
using PFN_MHCallAt = BOOL (*)(int index, MHCall* call);
using PFN_MHLiveObjects = int (*)();
constexpr char kMHScriptExport[] = "StandinMHScript";
constexpr char kMHCallCountExport[] = "StandinMHCallCount";
constexpr char kMHCallAtExport[] = "StandinMHCallAt";
constexpr char kMHLiveObjectsExport[] = "StandinMHLiveObjects";
