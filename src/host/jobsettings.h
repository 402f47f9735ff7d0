// The job's settings as the plug-in receives them: the public DEVMODE that
// the application filled (paper, orientation, copies, collation, duplex,
// colour, resolution) and the private settings that the driver's dialogs
// would have chosen (watermark, job storage), written into an expanded
// private record before the plug-in merges it.
#pragma once

#include "core/devmode/privatedevmode.h"
#include "host/jobdescription.h"
#include "platform/gdi/wingdi.h"

namespace host {

// The public DEVMODE of the job (no driver-extra bytes; the private area
// travels beside it).
DEVMODEW MakePublicDevmode(const JobDescription& job, std::uint32_t resolution,
                           const std::u16string& printerName);

// Writes the job's private choices into an expanded record.
void ApplyPrivateSettings(const JobDescription& job, PrivateDevmode* record);

}  // namespace host
