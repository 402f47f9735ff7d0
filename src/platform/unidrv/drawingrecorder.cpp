/*
 * Captures calls to 23 printer-driver drawing and document functions so that they can be inspected
 * afterwards. Each function feeds its arguments to a CallBuilder, whose Finish looks up the
 * recorder paired with the surface's device object and hands the finished record over; that
 * recorder's answer goes back to the caller. DrvNextBand and DrvPlgBlt do more once recorded: one
 * writes a band origin, the other may run a hook. The pairing table and the stray counter are
 * process-wide, while calls, answers, bands and hook belong to a recorder and sit behind its
 * mutex. A recorder must be attached to a device object before calls for it are kept.
 */
#include "platform/unidrv/drawingrecorder.h"

#include <array>
#include <atomic>
#include <utility>

#include "platform/base/wstr.h"
#include "platform/unidrv/devicetable.h"

namespace unidrv {
namespace {

// Built on first use, so a recorder may be attached during static initialisation of another source
// file without depending on initialisation order.
DeviceTable<DrawingRecorder>& Table() {
  static DeviceTable<DrawingRecorder> t;
  return t;
}

// Atomic because Finish increments it without holding a lock, possibly from several threads at
// once.
std::atomic<size_t>& StrayCount() {
  static std::atomic<size_t> count{0};
  return count;
}

// A document name is read up to its terminator, and never further than this.
constexpr size_t kMaxDocNameUnits = 32767;

// The version of Unidrv's function table.
constexpr ULONG kFunctionTableVersion = 0x00010000;

// Builds the record of one call, then routes it to the recorder of the
// device object behind `surface`.
class CallBuilder {
 public:
  // `surface` decides which recorder gets the call and is not itself added to the arguments, so
  // the functions below also pass it to Object. It may be NULL, which makes the call stray.
  CallBuilder(DrvCall call, const SURFOBJ* surface) : surface_(surface) { record_.call = call; }

  // A pointer argument whose record is copied.
  template <typename T>
  CallBuilder& Object(const char* name, T* object) {
    // The argument is added before the NULL test, so a NULL pointer still shows up under its name,
    // with its contents left as std::monostate.
    RecordedArg& arg = Add(name, object);
    // The copy is taken while the call is being built, before anything is written back through the
    // pointer. The type must be one of the alternatives of ArgContents, or this does not compile.
    if (object != nullptr) arg.contents = *object;
    return *this;
  }
  // A pointer argument recorded only by its identity.
  CallBuilder& Opaque(const char* name, const void* pointer) {
    Add(name, pointer);
    return *this;
  }
  CallBuilder& Scalar(const char* name, ULONG_PTR value) {
    Add(name, nullptr).value = value;
    return *this;
  }
  // A pointer argument whose `count` elements are copied.
  template <typename T>
  CallBuilder& Array(const char* name, const T* first, size_t count) {
    // `count` matters only when `first` is not NULL. A non-NULL pointer with a count of 0 yields
    // an empty vector, which a reader can tell from the std::monostate of a NULL pointer. The
    // caller vouches that `count` elements are readable.
    RecordedArg& arg = Add(name, first);
    if (first != nullptr) arg.contents = std::vector<T>(first, first + count);
    return *this;
  }
  CallBuilder& Text(const char* name, const WCHAR* text) {
    RecordedArg& arg = Add(name, text);
    if (text != nullptr) {
      arg.contents = std::u16string(text, wstr::Length(text, kMaxDocNameUnits));
    }
    return *this;
  }

  // Records the call with the recorder of its device object; answers that
  // recorder's answer, or FALSE for a stray call.  `*recorder` (when given)
  // receives the recorder, NULL for a stray call.
  ULONG Finish(DrawingRecorder** recorder = nullptr) {
    // The device handle of the surface is the DEVOBJ address itself, the same address that Attach
    // used as the key.
    const DEVOBJ* devobj =
        surface_ == nullptr ? nullptr : static_cast<const DEVOBJ*>(surface_->dhpdev);
    // The table's lock is released when Find returns, and the table does not own the recorder. A
    // recorder must therefore outlive any call still running for its device object.
    DrawingRecorder* target = devobj == nullptr ? nullptr : DrawingRecorder::Find(devobj);
    // Set ahead of the stray exit, so a caller that passed `recorder` can test it for NULL
    // whatever happened.
    if (recorder != nullptr) *recorder = target;
    if (target == nullptr) {
      ++StrayCount();
      return FALSE;
    }
    record_.devobj = devobj;
    // The record is moved out here, so a builder is good for one Finish.
    return target->Record(std::move(record_));
  }

 private:
  // The reference points into the argument vector, and the next Add may reallocate it. Object,
  // Array, Text and Scalar are therefore done with it before they return.
  RecordedArg& Add(const char* name, const void* pointer) {
    RecordedArg& arg = record_.args.emplace_back();
    arg.name = name;
    arg.pointer = pointer;
    return arg;
  }

  const SURFOBJ* surface_;
  RecordedCall record_;
};

// The pattern of the functions below: the surface given to CallBuilder selects the recorder, and
// the chained calls follow the parameter order, which becomes the order of the recorded arguments.
// The names are the keys that RecordedCall::Find looks up, so they must be unique within one
// function.
BOOL StandInCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                     RECTL* prclDest, POINTL* pptlSrc) {
  return CallBuilder(DrvCall::CopyBits, psoDest)
      .Object("psoDest", psoDest)
      .Object("psoSrc", psoSrc)
      .Object("pco", pco)
      .Object("pxlo", pxlo)
      .Object("prclDest", prclDest)
      .Object("pptlSrc", pptlSrc)
      .Finish();
}

BOOL StandInBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                   BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  return CallBuilder(DrvCall::BitBlt, psoTrg)
      .Object("psoTrg", psoTrg)
      .Object("psoSrc", psoSrc)
      .Object("psoMask", psoMask)
      .Object("pco", pco)
      .Object("pxlo", pxlo)
      .Object("prclTrg", prclTrg)
      .Object("pptlSrc", pptlSrc)
      .Object("pptlMask", pptlMask)
      .Object("pbo", pbo)
      .Object("pptlBrush", pptlBrush)
      .Scalar("rop4", rop4)
      .Finish();
}

// The arguments that DrvStretchBlt and DrvStretchBltROP share.
CallBuilder& StretchArgs(CallBuilder& call, SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                         CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                         RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  // Adds eleven arguments and returns the same builder, so a caller can append its own arguments
  // before Finish.
  return call.Object("psoDest", psoDest)
      .Object("psoSrc", psoSrc)
      .Object("psoMask", psoMask)
      .Object("pco", pco)
      .Object("pxlo", pxlo)
      .Object("pca", pca)
      .Object("pptlHTOrg", pptlHTOrg)
      .Object("prclDest", prclDest)
      .Object("prclSrc", prclSrc)
      .Object("pptlMask", pptlMask)
      .Scalar("iMode", iMode);
}

BOOL StandInStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                       XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                       RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  // A named builder is needed because StretchArgs takes a non-const reference, which cannot bind
  // to a temporary.
  CallBuilder call(DrvCall::StretchBlt, psoDest);
  return StretchArgs(call, psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc,
                     pptlMask, iMode)
      .Finish();
}

BOOL StandInStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                          XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                          RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode,
                          BRUSHOBJ* pbo, DWORD rop4) {
  CallBuilder call(DrvCall::StretchBltROP, psoDest);
  // `pbo` and `rop4` come after the eleven shared arguments, giving thirteen in the DDI's
  // parameter order.
  return StretchArgs(call, psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc,
                     pptlMask, iMode)
      .Object("pbo", pbo)
      .Scalar("rop4", rop4)
      .Finish();
}

BOOL StandInTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                           RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
  return CallBuilder(DrvCall::TransparentBlt, psoDst)
      .Object("psoDst", psoDst)
      .Object("psoSrc", psoSrc)
      .Object("pco", pco)
      .Object("pxlo", pxlo)
      .Object("prclDst", prclDst)
      .Object("prclSrc", prclSrc)
      .Scalar("iTransColor", iTransColor)
      .Scalar("ulReserved", ulReserved)
      .Finish();
}

BOOL StandInAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  return CallBuilder(DrvCall::AlphaBlend, psoDest)
      .Object("psoDest", psoDest)
      .Object("psoSrc", psoSrc)
      .Object("pco", pco)
      .Object("pxlo", pxlo)
      .Object("prclDest", prclDest)
      .Object("prclSrc", prclSrc)
      .Object("pBlendObj", pBlendObj)
      .Finish();
}

BOOL StandInGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                         ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                         POINTL* pptlDitherOrg, ULONG ulMode) {
  // The vertices are copied because their type and number are known. `pMesh` is an untyped pointer
  // whose element type depends on `ulMode`, so its address and `nMesh` are kept but not its
  // elements.
  return CallBuilder(DrvCall::GradientFill, psoDest)
      .Object("psoDest", psoDest)
      .Object("pco", pco)
      .Object("pxlo", pxlo)
      .Array("pVertex", pVertex, nVertex)
      .Scalar("nVertex", nVertex)
      .Opaque("pMesh", pMesh)
      .Scalar("nMesh", nMesh)
      .Object("prclExtents", prclExtents)
      .Object("pptlDitherOrg", pptlDitherOrg)
      .Scalar("ulMode", ulMode)
      .Finish();
}

BOOL StandInTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                    RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                    MIX mix) {
  return CallBuilder(DrvCall::TextOut, pso)
      .Object("pso", pso)
      .Object("pstro", pstro)
      .Object("pfo", pfo)
      .Object("pco", pco)
      .Object("prclExtra", prclExtra)
      .Object("prclOpaque", prclOpaque)
      .Object("pboFore", pboFore)
      .Object("pboOpaque", pboOpaque)
      .Object("pptlOrg", pptlOrg)
      .Scalar("mix", mix)
      .Finish();
}

BOOL StandInStartPage(SURFOBJ* pso) {
  return CallBuilder(DrvCall::StartPage, pso).Object("pso", pso).Finish();
}

BOOL StandInSendPage(SURFOBJ* pso) {
  return CallBuilder(DrvCall::SendPage, pso).Object("pso", pso).Finish();
}

ULONG StandInEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  // The input is copied as raw bytes: with `cjIn` 4 and a non-NULL `pvIn`, the record holds a
  // vector of four BYTEs. Nothing is written to `pvOut`; a caller gets just the recorder's answer,
  // which may be any ULONG and not merely TRUE or FALSE.
  return CallBuilder(DrvCall::Escape, pso)
      .Object("pso", pso)
      .Scalar("iEsc", iEsc)
      .Scalar("cjIn", cjIn)
      .Array("pvIn", static_cast<const BYTE*>(pvIn), cjIn)
      .Scalar("cjOut", cjOut)
      .Opaque("pvOut", pvOut)
      .Finish();
}

BOOL StandInStartDoc(SURFOBJ* pso, PWSTR pwszDocName, DWORD dwJobId) {
  return CallBuilder(DrvCall::StartDoc, pso)
      .Object("pso", pso)
      .Text("pwszDocName", pwszDocName)
      .Scalar("dwJobId", dwJobId)
      .Finish();
}

BOOL StandInEndDoc(SURFOBJ* pso, FLONG fl) {
  return CallBuilder(DrvCall::EndDoc, pso).Object("pso", pso).Scalar("fl", fl).Finish();
}

BOOL StandInNextBand(SURFOBJ* pso, POINTL* pptl) {
  DrawingRecorder* recorder = nullptr;
  // Finish copies `*pptl` before the new origin is written below, so the record shows what the
  // caller passed in. Record and NextBand take the recorder's mutex one after the other; nesting
  // them would deadlock, as the mutex is not recursive.
  const ULONG answer =
      CallBuilder(DrvCall::NextBand, pso).Object("pso", pso).Object("pptl", pptl).Finish(&recorder);
  // A failing call leaves the band origin alone.
  if (recorder != nullptr && pptl != nullptr && answer != FALSE) *pptl = recorder->NextBand();
  return answer;
}

BOOL StandInStartBanding(SURFOBJ* pso, POINTL* pptl) {
  // Unlike DrvNextBand, this leaves `*pptl` as it was; band origins are handed out by DrvNextBand
  // alone.
  return CallBuilder(DrvCall::StartBanding, pso).Object("pso", pso).Object("pptl", pptl).Finish();
}

BOOL StandInPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx,
                   RECTL* prcl, POINTL* pptl, ULONG iMode) {
  DrawingRecorder* recorder = nullptr;
  // `pptfx` has no count parameter: a parallelogram is given by three corners, the fourth
  // following from them, hence the fixed 3. The call is in the recorder before the hook runs, so
  // calls made by the hook come after DrvPlgBlt in the sequence.
  const ULONG answer = CallBuilder(DrvCall::PlgBlt, psoTrg)
                           .Object("psoTrg", psoTrg)
                           .Object("psoSrc", psoSrc)
                           .Object("psoMsk", psoMsk)
                           .Object("pco", pco)
                           .Object("pxlo", pxlo)
                           .Object("pca", pca)
                           .Object("pptlBrushOrg", pptlBrushOrg)
                           .Array("pptfx", pptfx, 3)
                           .Object("prcl", prcl)
                           .Object("pptl", pptl)
                           .Scalar("iMode", iMode)
                           .Finish(&recorder);
  // A stray call has no recorder to ask for a hook and answers FALSE.
  if (recorder == nullptr) return answer;
  // The hook runs outside the recorder's lock: it comes back into the
  // recorded functions.
  auto hook = recorder->PlgBltHook();
  // `hook` is a copy, so replacing the recorder's hook while this one runs does not disturb it.
  // Without a hook the answer set for DrvPlgBlt stands.
  if (!hook) return answer;
  // The hook gets the caller's own pointers, not the recorded copies, so pointer identities still
  // match in calls it makes with them. Its answer replaces the one from SetAnswer.
  return hook(PlgBltArgs{psoTrg, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl,
                         iMode});
}

BOOL StandInLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                   RECTL* prclBounds, MIX mix) {
  // Coordinates are kept with their sign: a LONG widened to ULONG_PTR.
  auto coordinate = [](LONG v) { return static_cast<ULONG_PTR>(static_cast<LONG_PTR>(v)); };
  // With 64-bit pointers, an x1 of -5 is stored as 0xFFFFFFFFFFFFFFFB. A reader gets -5 back by
  // casting the recorded value to LONG_PTR or LONG.
  return CallBuilder(DrvCall::LineTo, pso)
      .Object("pso", pso)
      .Object("pco", pco)
      .Object("pbo", pbo)
      .Scalar("x1", coordinate(x1))
      .Scalar("y1", coordinate(y1))
      .Scalar("x2", coordinate(x2))
      .Scalar("y2", coordinate(y2))
      .Object("prclBounds", prclBounds)
      .Scalar("mix", mix)
      .Finish();
}

BOOL StandInStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                       POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  return CallBuilder(DrvCall::StrokePath, pso)
      .Object("pso", pso)
      .Object("ppo", ppo)
      .Object("pco", pco)
      .Object("pxo", pxo)
      .Object("pbo", pbo)
      .Object("pptlBrushOrg", pptlBrushOrg)
      .Object("plineattrs", plineattrs)
      .Scalar("mix", mix)
      .Finish();
}

BOOL StandInFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                     MIX mix, FLONG flOptions) {
  return CallBuilder(DrvCall::FillPath, pso)
      .Object("pso", pso)
      .Object("ppo", ppo)
      .Object("pco", pco)
      .Object("pbo", pbo)
      .Object("pptlBrushOrg", pptlBrushOrg)
      .Scalar("mix", mix)
      .Scalar("flOptions", flOptions)
      .Finish();
}

BOOL StandInStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                              BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                              POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions) {
  // The two brushes are told apart by name, pboStroke and pboFill; there is no argument called
  // "pbo" here, so looking that up finds nothing.
  return CallBuilder(DrvCall::StrokeAndFillPath, pso)
      .Object("pso", pso)
      .Object("ppo", ppo)
      .Object("pco", pco)
      .Object("pxo", pxo)
      .Object("pboStroke", pboStroke)
      .Object("plineattrs", plineattrs)
      .Object("pboFill", pboFill)
      .Object("pptlBrushOrg", pptlBrushOrg)
      .Scalar("mixFill", mixFill)
      .Scalar("flOptions", flOptions)
      .Finish();
}

BOOL StandInQueryDeviceSupport(SURFOBJ* pso, XLATEOBJ* pxlo, XFORMOBJ* pxo, ULONG iType,
                               ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  // `pvIn` is kept by address only, although `cjIn` gives its size. Contents for it is therefore
  // NULL, unlike the input of DrvEscape.
  return CallBuilder(DrvCall::QueryDeviceSupport, pso)
      .Object("pso", pso)
      .Object("pxlo", pxlo)
      .Object("pxo", pxo)
      .Scalar("iType", iType)
      .Scalar("cjIn", cjIn)
      .Opaque("pvIn", pvIn)
      .Scalar("cjOut", cjOut)
      .Opaque("pvOut", pvOut)
      .Finish();
}

BOOL StandInPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  return CallBuilder(DrvCall::Paint, pso)
      .Object("pso", pso)
      .Object("pco", pco)
      .Object("pbo", pbo)
      .Object("pptlBrushOrg", pptlBrushOrg)
      .Scalar("mix", mix)
      .Finish();
}

BOOL StandInRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                         XLATEOBJ* pxlo, ULONG iHatch) {
  // The selecting surface is the second parameter here. `pbo` is still recorded first, to keep the
  // parameter order.
  return CallBuilder(DrvCall::RealizeBrush, psoTarget)
      .Object("pbo", pbo)
      .Object("psoTarget", psoTarget)
      .Object("psoPattern", psoPattern)
      .Object("psoMask", psoMask)
      .Object("pxlo", pxlo)
      .Scalar("iHatch", iHatch)
      .Finish();
}

// What one function needs to be listed in a DRVFN table and named in a call sequence.
struct FunctionRow {
  const char* name;
  ULONG index;
  PFN pfn;
};

// Each function is checked against the DDI's function type (the template
// argument of ToPfn), then stored as the table's generic function pointer.
const std::array<FunctionRow, kDrvCallCount>& Rows() {
  // Rows must stand in the order of DrvCall, because Row indexes by the enumerator's value:
  // DrvCall::TextOut is 7 and so picks the eighth row, DrvTextOut. A new function needs an
  // enumerator, a row at the same position and a higher kDrvCallCount. The array is built once and
  // stays constant, so references into it remain valid.
  static const std::array<FunctionRow, kDrvCallCount> rows = {{
      {"DrvCopyBits", INDEX_DrvCopyBits, ToPfn<PFN_DrvCopyBits>(StandInCopyBits)},
      {"DrvBitBlt", INDEX_DrvBitBlt, ToPfn<PFN_DrvBitBlt>(StandInBitBlt)},
      {"DrvStretchBlt", INDEX_DrvStretchBlt, ToPfn<PFN_DrvStretchBlt>(StandInStretchBlt)},
      {"DrvStretchBltROP", INDEX_DrvStretchBltROP,
       ToPfn<PFN_DrvStretchBltROP>(StandInStretchBltROP)},
      {"DrvTransparentBlt", INDEX_DrvTransparentBlt,
       ToPfn<PFN_DrvTransparentBlt>(StandInTransparentBlt)},
      {"DrvAlphaBlend", INDEX_DrvAlphaBlend, ToPfn<PFN_DrvAlphaBlend>(StandInAlphaBlend)},
      {"DrvGradientFill", INDEX_DrvGradientFill, ToPfn<PFN_DrvGradientFill>(StandInGradientFill)},
      {"DrvTextOut", INDEX_DrvTextOut, ToPfn<PFN_DrvTextOut>(StandInTextOut)},
      {"DrvStartPage", INDEX_DrvStartPage, ToPfn<PFN_DrvStartPage>(StandInStartPage)},
      {"DrvSendPage", INDEX_DrvSendPage, ToPfn<PFN_DrvSendPage>(StandInSendPage)},
      {"DrvEscape", INDEX_DrvEscape, ToPfn<PFN_DrvEscape>(StandInEscape)},
      {"DrvStartDoc", INDEX_DrvStartDoc, ToPfn<PFN_DrvStartDoc>(StandInStartDoc)},
      {"DrvEndDoc", INDEX_DrvEndDoc, ToPfn<PFN_DrvEndDoc>(StandInEndDoc)},
      {"DrvNextBand", INDEX_DrvNextBand, ToPfn<PFN_DrvNextBand>(StandInNextBand)},
      {"DrvStartBanding", INDEX_DrvStartBanding, ToPfn<PFN_DrvStartBanding>(StandInStartBanding)},
      {"DrvPlgBlt", INDEX_DrvPlgBlt, ToPfn<PFN_DrvPlgBlt>(StandInPlgBlt)},
      {"DrvLineTo", INDEX_DrvLineTo, ToPfn<PFN_DrvLineTo>(StandInLineTo)},
      {"DrvStrokePath", INDEX_DrvStrokePath, ToPfn<PFN_DrvStrokePath>(StandInStrokePath)},
      {"DrvFillPath", INDEX_DrvFillPath, ToPfn<PFN_DrvFillPath>(StandInFillPath)},
      {"DrvStrokeAndFillPath", INDEX_DrvStrokeAndFillPath,
       ToPfn<PFN_DrvStrokeAndFillPath>(StandInStrokeAndFillPath)},
      {"DrvQueryDeviceSupport", INDEX_DrvQueryDeviceSupport,
       ToPfn<PFN_DrvQueryDeviceSupport>(StandInQueryDeviceSupport)},
      {"DrvPaint", INDEX_DrvPaint, ToPfn<PFN_DrvPaint>(StandInPaint)},
      {"DrvRealizeBrush", INDEX_DrvRealizeBrush, ToPfn<PFN_DrvRealizeBrush>(StandInRealizeBrush)},
  }};
  return rows;
}

// There is no range check, so `call` must be one of the enumerators.
const FunctionRow& Row(DrvCall call) { return Rows()[static_cast<size_t>(call)]; }

}  // namespace

const char* DrvCallName(DrvCall call) { return Row(call).name; }
ULONG DrvCallIndex(DrvCall call) { return Row(call).index; }
PFN RecordingFunction(DrvCall call) { return Row(call).pfn; }

// The result points into `args` and dies with this RecordedCall. Keep the vector returned by Calls
// in a variable before holding on to what Find gives.
const RecordedArg* RecordedCall::Find(std::string_view name) const {
  for (const RecordedArg& arg : args) {
    if (arg.name == name) return &arg;
  }
  return nullptr;
}

// NULL has three meanings here: an unknown name, a scalar, or a pointer argument that came as
// NULL. Find tells the first apart from the others.
const void* RecordedCall::Pointer(std::string_view name) const {
  const RecordedArg* arg = Find(name);
  return arg == nullptr ? nullptr : arg->pointer;
}

// A pointer argument also gives 0, as its `value` is left at the default.
ULONG_PTR RecordedCall::Value(std::string_view name) const {
  const RecordedArg* arg = Find(name);
  return arg == nullptr ? 0 : arg->value;
}

// The flags must have their full size before RebuildEnableData runs, as it reads one for each
// function.
DrawingRecorder::DrawingRecorder() : withheld_(kDrvCallCount, false) { RebuildEnableData(); }

// Removes the pairings of all device objects this recorder served, before its members are
// destroyed; later calls for them count as stray.
DrawingRecorder::~DrawingRecorder() { Table().EraseValue(this); }

// The address is the key, so the DEVOBJ must stay where it is while attached.
void DrawingRecorder::Attach(const DEVOBJ& devobj) { Table().Set(&devobj, this); }

// Takes effect only while this recorder is still the one paired with `devobj`. If A attaches, then
// B attaches to the same object, A's Detach leaves B in place.
void DrawingRecorder::Detach(const DEVOBJ& devobj) { Table().Erase(&devobj, this); }

DrawingRecorder* DrawingRecorder::Find(const DEVOBJ* devobj) { return Table().Find(devobj); }

// Rebuilds the table from the flags. It takes no lock itself: the constructor runs before anyone
// else can see the object, and Withhold already holds the mutex.
void DrawingRecorder::RebuildEnableData() {
  functions_.clear();
  for (size_t i = 0; i < kDrvCallCount; ++i) {
    if (withheld_[i]) continue;
    functions_.push_back(DRVFN{Rows()[i].index, Rows()[i].pfn});
  }
  enableData_.iDriverVersion = kFunctionTableVersion;
  enableData_.c = static_cast<ULONG>(functions_.size());
  // Taken after the loop, since push_back may move the vector's storage. With two functions
  // withheld, `c` is 21 and this points to the first of 21 entries.
  enableData_.pdrvfn = functions_.data();
}

void DrawingRecorder::Withhold(DrvCall call) {
  std::lock_guard<std::mutex> lock(mutex_);
  withheld_[static_cast<size_t>(call)] = true;
  // Entries behind the withheld one move up by a place, while the address that EnableData returns
  // stays the same. Withholding a function twice changes nothing more.
  RebuildEnableData();
}

void DrawingRecorder::SetAnswer(DrvCall call, ULONG answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Affects calls recorded from now on; a second answer for the same function replaces the first.
  // Setting TRUE brings back the default.
  answers_[call] = answer;
}

void DrawingRecorder::SetBands(std::vector<POINTL> bands) {
  std::lock_guard<std::mutex> lock(mutex_);
  bands_ = std::move(bands);
  // New bands start from their first origin, even when the old list was partly used.
  nextBand_ = 0;
}

void DrawingRecorder::ReenterOnPlgBlt(std::function<BOOL(const PlgBltArgs&)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  plgBltHook_ = std::move(hook);
}

std::function<BOOL(const PlgBltArgs&)> DrawingRecorder::PlgBltHook() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller can run the hook after the mutex is released. Running it under
  // the lock would deadlock as soon as the hook caused another call to be recorded.
  return plgBltHook_;
}

ULONG DrawingRecorder::Record(RecordedCall call) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Read before the move, so that the lookup below does not rest on a moved-from record.
  const DrvCall which = call.call;
  // Appending and looking up the answer share one lock, so calls from several threads are stored
  // one at a time and the vector's order is the order in which they got the mutex.
  calls_.push_back(std::move(call));
  auto it = answers_.find(which);
  return it == answers_.end() ? TRUE : it->second;
}

POINTL DrawingRecorder::NextBand() {
  std::lock_guard<std::mutex> lock(mutex_);
  // With two bands A and B, successive calls give A, B, (-1, -1), A and so on. At the end
  // nextBand_ is 2, the test fails, and the index goes back to 0 before the end marker is
  // returned. An empty list fails the test on every call.
  if (nextBand_ < bands_.size()) return bands_[nextBand_++];
  nextBand_ = 0;
  return POINTL{-1, -1};
}

std::vector<RecordedCall> DrawingRecorder::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy, so the caller can walk it without the lock while further calls arrive.
  return calls_;
}

std::vector<RecordedCall> DrawingRecorder::Calls(DrvCall call) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<RecordedCall> out;
  for (const RecordedCall& c : calls_) {
    if (c.call == call) out.push_back(c);
  }
  return out;
}

size_t DrawingRecorder::CallCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_.size();
}

size_t DrawingRecorder::CallCount(DrvCall call) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  // Counts in place rather than through Calls, which would copy the records with all their
  // arguments.
  for (const RecordedCall& c : calls_) n += c.call == call ? 1 : 0;
  return n;
}

std::string DrawingRecorder::Sequence() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  for (const RecordedCall& c : calls_) {
    // The separator goes in front of every name but the first, so there is no trailing space and
    // no calls give an empty string.
    if (!out.empty()) out += ' ';
    out += DrvCallName(c.call);
  }
  return out;
}

// Forgets the calls and restarts the bands at the first origin. Answers, the band list, the hook,
// withheld functions and attachments stay, and so does the process-wide stray count.
void DrawingRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  nextBand_ = 0;
}

// One count for all recorders, so a test that checks it should call ResetStrayCalls first.
size_t DrawingRecorder::StrayCalls() { return StrayCount(); }
void DrawingRecorder::ResetStrayCalls() { StrayCount() = 0; }

}  // namespace unidrv
