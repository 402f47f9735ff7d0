// The host's part of Unidrv for one device context: the device object
// (its procedure table and helper interface answer from the scene's helper,
// and its spool output takes Unidrv's route through the plug-in's
// WritePrinter), Unidrv's own drawing and document functions that the plug-in's hooks pass
// on to (the document and page functions send the GPD's commands; the
// drawing functions only count, as this host does not rasterise), and the
// dispatch of each entry point to the plug-in's hook or to Unidrv.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include "host/jobdescription.h"
#include "host/printerdescription.h"
#include "platform/gdi/winddi.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/unidrv/printoem.h"
#include "platform/unidrv/printoemuni.h"
#include "platform/unidrv/spoolsink.h"

namespace host {

class UnidrvDevice {
 public:
  // How a callback id reaches the plug-in (CommandCallback).
  using CommandRoute = std::function<void(PDEVOBJ, DWORD id)>;

  // `plugin` (borrowed) takes the device's spool output; without one the
  // output lands in the device's spool sink.
  UnidrvDevice(const PrinterDescription& printer, const JobDescription& job,
               unidrv::DriverHelper& helper, IPrintOemUni2* plugin, CommandRoute command);
  ~UnidrvDevice();
  UnidrvDevice(const UnidrvDevice&) = delete;
  UnidrvDevice& operator=(const UnidrvDevice&) = delete;

  DEVOBJ* Devobj() { return &record_.devobj; }
  // What reached the spool while no plug-in took it.
  const unidrv::SpoolSink& Sink() const { return sink_; }
  // Unidrv's own functions, as EnablePDEV receives them.
  DRVENABLEDATA* UnidrvFunctions() { return &unidrvTable_; }
  // The plug-in's hooks from EnableDriver.
  void SetHooks(const DRVENABLEDATA& hooks);
  // The function that GDI calls for an entry point: the plug-in's hook, or
  // Unidrv's own when the plug-in does not hook it.
  PFN Entry(ULONG index) const;
  bool Hooks(ULONG index) const;

  // Unidrv writing bytes itself (literal GPD commands).
  void WriteLiteral(const std::vector<std::uint8_t>& bytes);
  // The GPD commands of one point of the job, in order: the command of the
  // job's resolution among the resolution commands, and a command of a
  // feature's option only while that option is current.
  void SendCommands(CommandPoint at);

  // Drawing calls that reached Unidrv's own functions, by entry point.
  const std::map<std::string, std::uint32_t>& LeftToUnidrv() const { return leftToUnidrv_; }
  void CountLeftToUnidrv(const char* name) { ++leftToUnidrv_[name]; }

  static UnidrvDevice* FromDevobj(const void* devobj);

 private:
  // The device object first, so that the plug-in's device handle leads
  // back to this object.
  struct Record {
    DEVOBJ devobj;
    UnidrvDevice* owner;
  };

  const PrinterDescription& printer_;
  const JobDescription& job_;
  unidrv::DriverHelper& helper_;
  unidrv::SpoolSink sink_;
  CommandRoute command_;
  Record record_{};
  std::vector<DRVFN> unidrvFunctions_;
  DRVENABLEDATA unidrvTable_{};
  std::map<ULONG, PFN> hooks_;
  std::map<std::string, std::uint32_t> leftToUnidrv_;
};

}  // namespace host
