// Single device settings in the PJL job header: multi-page handling,
// manual duplex, the media-width sensor, processing adjustment, image
// shift, the usage summary line and the device-management born-on record.
// The services object's writers are declared with the class.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/windef.h"
#include "platform/gdi/wingdi.h"
#include "platform/unidrv/printoem.h"

struct OEMPDEV;
struct PrivateDevmode;

// The USAGE line, CR LF included, fits this many bytes.
constexpr size_t kUsageLineBytes = 119;
// A page wider than this (tenths of a millimetre) turns the sensor on.
constexpr SHORT kMediaWidthSensorLimit = 2159;

// Writes @PJL MEDIAWIDTHSENSOR=ON or =OFF.
void FormatMediaWidthSensorPJL(PDEVOBJ pdevobj, BOOL on, BOOL bWrapped);

// The IMAGESHIFT lines of the front and back and the reduce-to-fit line,
// in one spool write.  Without settings: ERROR_INVALID_DATA, nothing.
void WriteImageShiftPJL(PDEVOBJ pdevobj, const PrivateDevmode* settings, BOOL bWrapped);

// The layout flags of the usage line: resized (0x01), several pages a
// sheet (0x02), poster (0x04), duplex (0x08), booklet (0x10).
DWORD UsageLayoutFlags(const OEMPDEV& block, const PrivateDevmode& settings,
                       const DEVMODEW& devmode);

// The DMINFO record of a submission time: the fixed prefix and each of the
// 14 time digits as the two hexadecimal digits of its ASCII code.
std::string DMInfoRecord(const SYSTEMTIME& submitted);
