#include "platform/unidrv/spoolroute.h"

#include <map>
#include <mutex>

#include "platform/unidrv/spoolsink.h"

namespace unidrv {
namespace {

std::mutex& RouteMutex() {
  static std::mutex m;
  return m;
}

std::map<const DEVOBJ*, IPrintOemUni2*>& Routes() {
  static std::map<const DEVOBJ*, IPrintOemUni2*> routes;
  return routes;
}

IPrintOemUni2* FindPlugin(const DEVOBJ* devobj) {
  std::lock_guard<std::mutex> lock(RouteMutex());
  auto it = Routes().find(devobj);
  return it == Routes().end() ? nullptr : it->second;
}

}  // namespace

void RouteSpoolToPlugin(const DEVOBJ& devobj, IPrintOemUni2* plugin) {
  std::lock_guard<std::mutex> lock(RouteMutex());
  if (plugin == nullptr) {
    Routes().erase(&devobj);
  } else {
    Routes()[&devobj] = plugin;
  }
}

void UnrouteSpool(const DEVOBJ& devobj) { RouteSpoolToPlugin(devobj, nullptr); }

DWORD WriteSpool(PDEVOBJ pdevobj, const void* buffer, DWORD size) {
  // The plug-in is called without the route's lock: its WritePrinter may
  // write again through the same device object.
  if (IPrintOemUni2* plugin = FindPlugin(pdevobj)) {
    DWORD written = 0;
    plugin->WritePrinter(pdevobj, const_cast<void*>(buffer), size, &written);
    return written;
  }
  SpoolSink* sink = SpoolSink::Find(pdevobj);
  return sink == nullptr ? 0 : sink->Write(buffer, size);
}

}  // namespace unidrv
