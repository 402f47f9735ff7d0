// The route of Unidrv's spool output.  A device object whose plug-in takes
// the spool output (IPrintOemUni2::WritePrinter) has every DrvWriteSpoolBuf,
// through its procedure table or through the helper interface, handed to the
// plug-in's WritePrinter, which passes it on to the spooler's WritePrinter
// and from there to the printer handle's sink.  Without a plug-in on the
// route the bytes land in the device object's spool sink.
#pragma once

#include "platform/unidrv/printoem.h"
#include "platform/unidrv/printoemuni.h"

namespace unidrv {

// Hands the spool output of `devobj` to `plugin` until UnrouteSpool.  The
// plug-in is borrowed: the caller keeps it alive while the route stands.
QV_PLATFORM_API void RouteSpoolToPlugin(const DEVOBJ& devobj, IPrintOemUni2* plugin);
QV_PLATFORM_API void UnrouteSpool(const DEVOBJ& devobj);

// One spool write of Unidrv for `pdevobj`, by the route above; answers the
// count written (the plug-in's count, whatever it answered; 0 when the
// device object has neither plug-in nor sink).
QV_PLATFORM_API DWORD WriteSpool(PDEVOBJ pdevobj, const void* buffer, DWORD size);

}  // namespace unidrv
