// Stand-in for Unidrv's own drawing and document functions: the 23 entry
// points that a render plug-in hooks.  Each function records its call (which
// function, the identity of every pointer argument, the contents of the
// rectangles, points, surfaces, brushes and other records it receives, and
// every scalar argument) in the recorder attached to the call's device
// object, and answers what that recorder was told (TRUE unless told
// otherwise).
//
// The device object of a call is the device handle (dhpdev) of its surface:
// the destination surface, or the target surface of DrvRealizeBrush.  Each
// device object has at most one recorder; one recorder may serve several
// device objects, and several recorders may be alive at once.  A call whose
// device object has no recorder is counted as stray and answers FALSE.
//
// The functions reach the plug-in the way Unidrv's do: through the
// DRVENABLEDATA that EnableDriver/EnablePDEV receive, one DRVFN per function
// with its INDEX_Drv* value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/gdi/winddi.h"
#include "platform/unidrv/printoem.h"

namespace unidrv {

// The recorded functions, in the order of the plug-in's hook table.
enum class DrvCall : unsigned {
  CopyBits,
  BitBlt,
  StretchBlt,
  StretchBltROP,
  TransparentBlt,
  AlphaBlend,
  GradientFill,
  TextOut,
  StartPage,
  SendPage,
  Escape,
  StartDoc,
  EndDoc,
  NextBand,
  StartBanding,
  PlgBlt,
  LineTo,
  StrokePath,
  FillPath,
  StrokeAndFillPath,
  QueryDeviceSupport,
  Paint,
  RealizeBrush,
};
constexpr size_t kDrvCallCount = 23;

// "DrvCopyBits", "DrvBitBlt", ...
QV_PLATFORM_API const char* DrvCallName(DrvCall call);
// The DDI index of a function (INDEX_DrvCopyBits, ...).
QV_PLATFORM_API ULONG DrvCallIndex(DrvCall call);
// The stand-in's function itself, as a plug-in finds it in DRVENABLEDATA.
QV_PLATFORM_API PFN RecordingFunction(DrvCall call);

// What a function received for one argument.  `pointer` is the argument
// itself for a pointer argument (NULL when the caller passed NULL) and NULL
// for a scalar, whose value is in `value`.  `contents` holds a copy of what
// a non-NULL pointer argument pointed to when the call arrived: the record
// itself, the vertices (nVertex of them), the three points of a
// parallelogram, the escape's input bytes (cjIn of them) or the document
// name up to its terminator.  Arguments that are written by the function
// (band origins, the escape's output) are recorded as they arrived.
using ArgContents =
    std::variant<std::monostate, SURFOBJ, CLIPOBJ, XLATEOBJ, BRUSHOBJ, COLORADJUSTMENT, RECTL,
                 POINTL, STROBJ, FONTOBJ, PATHOBJ, XFORMOBJ, LINEATTRS, BLENDOBJ,
                 std::vector<TRIVERTEX>, std::vector<POINTFIX>, std::vector<BYTE>, std::u16string>;

struct RecordedArg {
  std::string name;  // the DDI's parameter name: "psoDest", "prclSrc", "rop4", ...
  const void* pointer = nullptr;
  ULONG_PTR value = 0;
  ArgContents contents;
};

struct QV_PLATFORM_API RecordedCall {
  DrvCall call{};
  const DEVOBJ* devobj = nullptr;  // the device object the call came for
  std::vector<RecordedArg> args;   // in the function's parameter order

  // The argument of that name; NULL when the function has none.
  const RecordedArg* Find(std::string_view name) const;
  // Its pointer identity / scalar value (NULL / 0 for an unknown name).
  const void* Pointer(std::string_view name) const;
  ULONG_PTR Value(std::string_view name) const;
  // What the pointer argument pointed to; NULL when it was NULL, when the
  // name is unknown or when it holds another type.
  template <typename T>
  const T* Contents(std::string_view name) const {
    const RecordedArg* arg = Find(name);
    return arg == nullptr ? nullptr : std::get_if<T>(&arg->contents);
  }
  // TRUE when the argument is `object` itself and its recorded contents
  // equal the fields `object` has now: the call came with the caller's
  // object, unchanged at the time of the call (when `object` is restored
  // after the call, compare against what it held before).
  template <typename T>
  bool CameWith(std::string_view name, const T& object) const {
    const T* seen = Contents<T>(name);
    return seen != nullptr && Pointer(name) == &object && *seen == object;
  }
};

// What DrvPlgBlt received, for a hook that it re-enters.
struct PlgBltArgs {
  SURFOBJ* psoTrg;
  SURFOBJ* psoSrc;
  SURFOBJ* psoMsk;
  CLIPOBJ* pco;
  XLATEOBJ* pxlo;
  COLORADJUSTMENT* pca;
  POINTL* pptlBrushOrg;
  POINTFIX* pptfx;
  RECTL* prcl;
  POINTL* pptl;
  ULONG iMode;
};

class QV_PLATFORM_API DrawingRecorder {
 public:
  DrawingRecorder();
  ~DrawingRecorder();
  DrawingRecorder(const DrawingRecorder&) = delete;
  DrawingRecorder& operator=(const DrawingRecorder&) = delete;

  // Records the calls that come for `devobj` (replacing another recorder
  // that served it) until Detach or destruction.
  void Attach(const DEVOBJ& devobj);
  void Detach(const DEVOBJ& devobj);
  static DrawingRecorder* Find(const DEVOBJ* devobj);

  // Unidrv's function table as a plug-in receives it: driver version
  // 0x10000 and one DRVFN for each function not withheld.  The record and
  // its entries live as long as the recorder; Withhold changes them.
  DRVENABLEDATA* EnableData() { return &enableData_; }
  void Withhold(DrvCall call);

  // The answer of every later call of `call` (TRUE, or 1 for DrvEscape,
  // until set).
  void SetAnswer(DrvCall call, ULONG answer);
  // DrvNextBand writes these origins into its band argument one call at a
  // time, then (-1, -1) once, and starts again at the first with the call
  // after that.  Without bands every call writes (-1, -1).  A call told to
  // answer FALSE writes nothing.
  void SetBands(std::vector<POINTL> bands);
  // DrvPlgBlt calls `hook` after recording its own call (as Unidrv's
  // parallelogram blit comes back into the plug-in's image blit hooks) and
  // answers the hook's answer.  An empty hook stops that.
  void ReenterOnPlgBlt(std::function<BOOL(const PlgBltArgs&)> hook);

  // The calls in the order they arrived.
  std::vector<RecordedCall> Calls() const;
  // Only those of one function.
  std::vector<RecordedCall> Calls(DrvCall call) const;
  size_t CallCount() const;
  size_t CallCount(DrvCall call) const;
  // "DrvStartDoc DrvStartPage ..." of the calls so far, one name per call
  // separated by single spaces.
  std::string Sequence() const;
  void Clear();

  // Calls that arrived for a device object without a recorder (or with no
  // surface to find one through), process-wide.
  static size_t StrayCalls();
  static void ResetStrayCalls();

  // Used by the functions themselves: records `call` and answers what this
  // recorder was told for it.
  ULONG Record(RecordedCall call);
  // The next band origin of DrvNextBand.
  POINTL NextBand();
  std::function<BOOL(const PlgBltArgs&)> PlgBltHook() const;

 private:
  void RebuildEnableData();

  mutable std::mutex mutex_;
  std::vector<RecordedCall> calls_;
  std::map<DrvCall, ULONG> answers_;
  std::vector<POINTL> bands_;
  size_t nextBand_ = 0;
  std::function<BOOL(const PlgBltArgs&)> plgBltHook_;
  std::vector<DRVFN> functions_;
  std::vector<bool> withheld_;
  DRVENABLEDATA enableData_{};
};

}  // namespace unidrv
