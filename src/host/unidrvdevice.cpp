/*
 * Plays Unidrv's side of a print job: a table of driver functions that send the printer's commands
 * at document and page points and only count drawing calls. Each function gets a surface and finds
 * its UnidrvDevice through the surface's dhpdev, which a process-wide map ties to the device. The
 * plug-in's hooks, set through SetHooks, take precedence over the table whenever Entry is asked
 * for a function. SendCommands picks the commands that suit the job and passes them to the command
 * route or writes their bytes to the spool.
 */
#include "host/unidrvdevice.h"

#include <algorithm>
#include <cstddef>

#include "host/jobsettings.h"
#include "platform/unidrv/spoolroute.h"

namespace host {
namespace {

// Null for a missing surface or a device that is not registered; the callers then do nothing and
// still report success.
UnidrvDevice* Owner(SURFOBJ* pso) {
  return pso != nullptr ? UnidrvDevice::FromDevobj(pso->dhpdev) : nullptr;
}

BOOL Count(SURFOBJ* pso, const char* name) {
  if (UnidrvDevice* d = Owner(pso)) d->CountLeftToUnidrv(name);
  return TRUE;
}

// Unidrv's document and page functions send the GPD's commands.
BOOL UniStartDoc(SURFOBJ* pso, PWSTR, DWORD) {
  if (UnidrvDevice* d = Owner(pso)) d->SendCommands(CommandPoint::kStartDoc);
  return TRUE;
}
BOOL UniStartPage(SURFOBJ* pso) {
  if (UnidrvDevice* d = Owner(pso)) d->SendCommands(CommandPoint::kStartPage);
  return TRUE;
}
BOOL UniSendPage(SURFOBJ*) { return TRUE; }
BOOL UniEndDoc(SURFOBJ* pso, FLONG) {
  if (UnidrvDevice* d = Owner(pso)) d->SendCommands(CommandPoint::kEndDoc);
  return TRUE;
}
BOOL UniStartBanding(SURFOBJ*, POINTL*) { return TRUE; }
BOOL UniNextBand(SURFOBJ*, POINTL* pptl) {
  // A position of -1, -1 tells GDI that no band is left.
  if (pptl != nullptr) *pptl = POINTL{-1, -1};
  return TRUE;
}
ULONG UniEscape(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID) { return 0; }
BOOL UniQueryDeviceSupport(SURFOBJ*, XLATEOBJ*, XFORMOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID) {
  return FALSE;
}

// Unidrv's drawing functions: counted, nothing rasterised.
BOOL UniRealizeBrush(BRUSHOBJ*, SURFOBJ* target, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) {
  // The surface to count for is the brush's target, the second parameter here and not the first as
  // in the other drawing functions.
  return Count(target, "DrvRealizeBrush");
}
BOOL UniStrokePath(SURFOBJ* pso, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX) {
  return Count(pso, "DrvStrokePath");
}
BOOL UniFillPath(SURFOBJ* pso, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) {
  return Count(pso, "DrvFillPath");
}
BOOL UniStrokeAndFillPath(SURFOBJ* pso, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*,
                          BRUSHOBJ*, POINTL*, MIX, FLONG) {
  return Count(pso, "DrvStrokeAndFillPath");
}
BOOL UniPaint(SURFOBJ* pso, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX) { return Count(pso, "DrvPaint"); }
BOOL UniBitBlt(SURFOBJ* pso, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
               BRUSHOBJ*, POINTL*, ROP4) {
  return Count(pso, "DrvBitBlt");
}
BOOL UniCopyBits(SURFOBJ* pso, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*) {
  return Count(pso, "DrvCopyBits");
}
BOOL UniStretchBlt(SURFOBJ* pso, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                   RECTL*, RECTL*, POINTL*, ULONG) {
  return Count(pso, "DrvStretchBlt");
}
BOOL UniTextOut(SURFOBJ* pso, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                POINTL*, MIX) {
  return Count(pso, "DrvTextOut");
}
BOOL UniLineTo(SURFOBJ* pso, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX) {
  return Count(pso, "DrvLineTo");
}
BOOL UniGradientFill(SURFOBJ* pso, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG, RECTL*,
                     POINTL*, ULONG) {
  return Count(pso, "DrvGradientFill");
}
BOOL UniStretchBltROP(SURFOBJ* pso, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                      POINTL*, RECTL*, RECTL*, POINTL*, ULONG, BRUSHOBJ*, DWORD) {
  return Count(pso, "DrvStretchBltROP");
}
// Unidrv draws a parallelogram blit as a stretched blit of its bounding
// box, which comes back through the driver's StretchBlt entry point (the
// plug-in's hook when it has one).
BOOL UniPlgBlt(SURFOBJ* pso, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT* pca, POINTL* brushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
               ULONG mode) {
  Count(pso, "DrvPlgBlt");
  UnidrvDevice* d = Owner(pso);
  if (d == nullptr || pptfx == nullptr || src == nullptr) return TRUE;
  // POINTFIX coordinates have four fraction bits, so the shift gives whole pixels rounded down:
  // 24, which is 1.5, becomes 1 and -8 becomes -1.
  RECTL box{pptfx[0].x >> 4, pptfx[0].y >> 4, pptfx[0].x >> 4, pptfx[0].y >> 4};
  // Three corners are given and the fourth is B + C - A. With (0,0), (160,0) and (0,80) it is
  // (160,80), and the box becomes 0, 0, 10, 5 in pixels.
  const POINTFIX fourth{pptfx[1].x + pptfx[2].x - pptfx[0].x, pptfx[1].y + pptfx[2].y - pptfx[0].y};
  for (const POINTFIX& p : {pptfx[1], pptfx[2], fourth}) {
    box.left = std::min<LONG>(box.left, p.x >> 4);
    box.top = std::min<LONG>(box.top, p.y >> 4);
    box.right = std::max<LONG>(box.right, p.x >> 4);
    box.bottom = std::max<LONG>(box.bottom, p.y >> 4);
  }
  // Without a source rectangle the whole source bitmap is used.
  RECTL source = prcl != nullptr ? *prcl : RECTL{0, 0, src->sizlBitmap.cx, src->sizlBitmap.cy};
  // The table has its own StretchBlt, so this is not null even without a hook. In that case the
  // call is counted twice, as DrvPlgBlt and as DrvStretchBlt.
  auto stretch = FromPfn<PFN_DrvStretchBlt>(d->Entry(INDEX_DrvStretchBlt));
  return stretch(pso, src, mask, pco, pxlo, pca, brushOrg, &box, &source, pptl, mode);
}
BOOL UniAlphaBlend(SURFOBJ* pso, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*) {
  return Count(pso, "DrvAlphaBlend");
}
BOOL UniTransparentBlt(SURFOBJ* pso, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG, ULONG) {
  return Count(pso, "DrvTransparentBlt");
}

template <typename F>
DRVFN Fn(ULONG index, F f) {
  // The table stores every function as the same pointer type; the index is what tells a caller
  // which type to turn it back into, so index and function must match.
  return DRVFN{index, ToPfn(f)};
}

// Guards the map in Devices(); every access to the map takes it first.
std::mutex& DeviceMutex() {
  static std::mutex m;
  return m;
}
// Keyed by the address of a device's DEVOBJ. A static inside the function is built at its first
// use, so it does not depend on the order of start-up.
std::map<const void*, UnidrvDevice*>& Devices() {
  static std::map<const void*, UnidrvDevice*> devices;
  return devices;
}

}  // namespace

UnidrvDevice::UnidrvDevice(const PrinterDescription& printer, const JobDescription& job,
                           unidrv::DriverHelper& helper, IPrintOemUni2* plugin,
                           CommandRoute command)
    : printer_(printer), job_(job), helper_(helper), command_(std::move(command)) {
  record_.devobj.dwSize = sizeof(DEVOBJ);
  record_.owner = this;
  helper_.Attach(record_.devobj, sink_);
  // Without a plug-in the spool output is not routed and goes where the helper's attachment sends
  // it.
  if (plugin != nullptr) unidrv::RouteSpoolToPlugin(record_.devobj, plugin);
  unidrvFunctions_ = {
      Fn(INDEX_DrvRealizeBrush, UniRealizeBrush),
      Fn(INDEX_DrvStrokePath, UniStrokePath),
      Fn(INDEX_DrvFillPath, UniFillPath),
      Fn(INDEX_DrvStrokeAndFillPath, UniStrokeAndFillPath),
      Fn(INDEX_DrvPaint, UniPaint),
      Fn(INDEX_DrvBitBlt, UniBitBlt),
      Fn(INDEX_DrvCopyBits, UniCopyBits),
      Fn(INDEX_DrvStretchBlt, UniStretchBlt),
      Fn(INDEX_DrvTextOut, UniTextOut),
      Fn(INDEX_DrvEscape, UniEscape),
      Fn(INDEX_DrvLineTo, UniLineTo),
      Fn(INDEX_DrvSendPage, UniSendPage),
      Fn(INDEX_DrvStartPage, UniStartPage),
      Fn(INDEX_DrvEndDoc, UniEndDoc),
      Fn(INDEX_DrvStartDoc, UniStartDoc),
      Fn(INDEX_DrvStartBanding, UniStartBanding),
      Fn(INDEX_DrvNextBand, UniNextBand),
      Fn(INDEX_DrvGradientFill, UniGradientFill),
      Fn(INDEX_DrvStretchBltROP, UniStretchBltROP),
      Fn(INDEX_DrvPlgBlt, UniPlgBlt),
      Fn(INDEX_DrvAlphaBlend, UniAlphaBlend),
      Fn(INDEX_DrvTransparentBlt, UniTransparentBlt),
      Fn(INDEX_DrvQueryDeviceSupport, UniQueryDeviceSupport),
  };
  unidrvTable_.iDriverVersion = 0x00010000;
  unidrvTable_.c = static_cast<ULONG>(unidrvFunctions_.size());
  // Points into the vector's own storage, so unidrvFunctions_ must not grow or be replaced after
  // this.
  unidrvTable_.pdrvfn = unidrvFunctions_.data();
  std::lock_guard<std::mutex> lock(DeviceMutex());
  // Registered last, when the table is ready for any call that finds the device. The key is an
  // address inside this object, so the device must stay where it was built.
  Devices()[&record_.devobj] = this;
}

UnidrvDevice::~UnidrvDevice() {
  unidrv::UnrouteSpool(record_.devobj);
  helper_.Detach(record_.devobj);
  sink_.Detach(record_.devobj);
  std::lock_guard<std::mutex> lock(DeviceMutex());
  // After this a late call with the old DEVOBJ finds no device, rather than a destroyed one.
  Devices().erase(&record_.devobj);
}

UnidrvDevice* UnidrvDevice::FromDevobj(const void* devobj) {
  // The lock covers the lookup only; the caller must make sure that the device outlives its use of
  // the pointer.
  std::lock_guard<std::mutex> lock(DeviceMutex());
  auto it = Devices().find(devobj);
  return it == Devices().end() ? nullptr : it->second;
}

void UnidrvDevice::SetHooks(const DRVENABLEDATA& hooks) {
  // A new set replaces the old one completely, and a table without functions leaves no hooks.
  hooks_.clear();
  for (ULONG i = 0; hooks.pdrvfn != nullptr && i < hooks.c; ++i) {
    // An entry without a function is skipped, so Entry falls back to Unidrv's own for it. If an
    // index comes twice, the later entry wins.
    if (hooks.pdrvfn[i].pfn != nullptr) hooks_[hooks.pdrvfn[i].iFunc] = hooks.pdrvfn[i].pfn;
  }
}

bool UnidrvDevice::Hooks(ULONG index) const { return hooks_.count(index) != 0; }

PFN UnidrvDevice::Entry(ULONG index) const {
  auto it = hooks_.find(index);
  if (it != hooks_.end()) return it->second;
  for (const DRVFN& f : unidrvFunctions_) {
    if (f.iFunc == index) return f.pfn;
  }
  // Neither the plug-in nor Unidrv's table has the function; the caller must check before calling.
  return nullptr;
}

void UnidrvDevice::WriteLiteral(const std::vector<std::uint8_t>& bytes) {
  if (!bytes.empty()) unidrv::WriteSpool(Devobj(), bytes.data(), static_cast<DWORD>(bytes.size()));
}

void UnidrvDevice::SendCommands(CommandPoint at) {
  // Worked out anew at each point from the printer and the job, and used for all commands of this
  // call.
  const std::vector<GpdOption> options = CurrentOptions(printer_, job_);
  const std::uint32_t resolution = JobResolution(printer_, job_);
  for (const GpdCommand& c : printer_.commands) {
    if (c.at != at) continue;
    // Only the commands of the options the job has: its resolution's, and
    // those of the features' current options.
    const auto dpi = ResolutionOfCommand(c);
    // With commands for 300, 600 and 1200 dpi, a job at 600 sends only the second. A command that
    // sets no resolution is not filtered here.
    if (dpi && *dpi != resolution) continue;
    if (!c.feature.empty() && !SameText(CurrentOption(options, c.feature), c.option)) continue;
    // ReadCommands lets a command have just one kind, so the order of these branches matters only
    // for commands built in another way.
    if (c.callbackId) {
      command_(Devobj(), *c.callbackId);
    } else if (c.beginPage) {
      // MediaSize of the job's paper, the default media source, BeginPage.
      const PaperInfo* paper = FindPaper(job_.paper);
      // A paper that FindPaper does not know is sent with the media size value 2.
      WriteLiteral({0xC0, paper != nullptr ? paper->xlMediaSize : std::uint8_t{2}, 0xF8, 0x25,
                    0xC0, 0x00, 0xF8, 0x26, 0x43});
    } else {
      WriteLiteral(c.bytes);
    }
  }
}

}  // namespace host
