// Paper measures as texts of inches: the driver's printer data and its XML
// configuration name paper sizes in inches with two decimals ("8.27"),
// while the DEVMODE holds tenths of a millimetre.  Formatting and reading
// do not depend on the process's locale.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

// Tenths of a millimetre in inches.
constexpr double kTenthsMmPerInch = 254.0;

// `value` with two decimals, as "%1.2f" prints it, into `out` (at most
// units - 1 characters and a terminator).  FALSE, with `out` empty, when
// it does not fit.
BOOL FormatTwoDecimals(double value, WCHAR* out, size_t units);

// `value` rounded the way its two-decimal text reads back.
double RoundToTwoDecimals(double value);

// The decimal number at the start of the first `units` units of `text`,
// after leading blanks and tabs: an optional sign, digits, an optional
// fraction and exponent, up to the first unit that cannot continue it.  0
// when there is none.
double ReadDecimal(const WCHAR* text, size_t units);
