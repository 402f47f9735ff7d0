#include "platform/unidrv/spoolroute.h"

#include "platform/unidrv/devicetable.h"
#include "platform/unidrv/spoolsink.h"

namespace unidrv {
namespace {

DeviceTable<IPrintOemUni2>& Routes() {
  static DeviceTable<IPrintOemUni2> routes;
  return routes;
}

}  // namespace

void RouteSpoolToPlugin(const DEVOBJ& devobj, IPrintOemUni2* plugin) {
  if (plugin == nullptr) {
    Routes().EraseAny(&devobj);
  } else {
    Routes().Set(&devobj, plugin);
  }
}

void UnrouteSpool(const DEVOBJ& devobj) { RouteSpoolToPlugin(devobj, nullptr); }

DWORD WriteSpool(PDEVOBJ pdevobj, const void* buffer, DWORD size) {
  // The plug-in is called without the table's lock: its WritePrinter may
  // write again through the same device object.
  if (IPrintOemUni2* plugin = Routes().Find(pdevobj)) {
    DWORD written = 0;
    plugin->WritePrinter(pdevobj, const_cast<void*>(buffer), size, &written);
    return written;
  }
  SpoolSink* sink = SpoolSink::Find(pdevobj);
  return sink == nullptr ? 0 : sink->Write(buffer, size);
}

}  // namespace unidrv
