// The job's settings as the plug-in receives them: the public DEVMODE that
// the application filled (paper, orientation, copies, collation, duplex,
// colour, resolution) and the private settings that the driver's dialogs
// would have chosen (watermark, job storage), written into an expanded
// private record before the plug-in merges it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/devmode/privatedevmode.h"
#include "host/jobdescription.h"
#include "host/printerdescription.h"
#include "platform/gdi/wingdi.h"

namespace host {

// The public DEVMODE of the job (no driver-extra bytes; the private area
// travels beside it).
DEVMODEW MakePublicDevmode(const JobDescription& job, std::uint32_t resolution,
                           const std::u16string& printerName);

// The job's resolution: its own, else the printer's.
std::uint32_t JobResolution(const PrinterDescription& printer, const JobDescription& job);

// The GPD's current options for the job, later entries over earlier ones:
// the printer's, the colour mode that the job's colour choice selects (a
// monochrome job selects "Mono" of `ColorMode` and "MONOCHROME_MODE" of
// `QVColorMode`, as Unidrv keeps the colour mode in step with the DEVMODE's
// colour field), then the options the job itself chooses.
std::vector<GpdOption> CurrentOptions(const PrinterDescription& printer, const JobDescription& job);
// The current option of `feature` in `options`, or empty.
std::string CurrentOption(const std::vector<GpdOption>& options, std::string_view feature);

// Writes the job's private choices into an expanded record.
void ApplyPrivateSettings(const JobDescription& job, PrivateDevmode* record);

}  // namespace host
