// Reading Unidrv's private DEVMODE area into the current record.
//
// The area behind the public DEVMODE normally holds the packed form; it may
// also hold an expanded record, a record of an earlier layout (packed or
// expanded), or anything at all.  Every reader takes the area through this
// one function, with the area's real size, and gets a whole current record
// back: the stored one, the converted one, or the defaults in place of a
// record that cannot be used.
#pragma once

#include <cstddef>

#include "core/devmode/privatedevmode.h"
#include "core/devmode/privatedevmodedefaults.h"
#include "platform/base/windef.h"
#include "platform/gdi/wingdi.h"

enum class PrivateDevmodeOrigin {
  Stored,     // a packed record that inflates to exactly the current size
  Converted,  // a record of an earlier layout, converted
  Defaults,   // nothing usable: the defaults
};

struct PrivateDevmodeReading {
  PrivateDevmodeOrigin origin = PrivateDevmodeOrigin::Defaults;
  // The layout version that was converted; 0 unless origin is Converted.
  DWORD sourceVersion = 0;
};

// Fills `out` with the current record that the `areaSize` bytes at `area`
// hold:
// - a packed record that inflates to exactly 13,984 bytes is used as it is
//   (a newer version too: its sections are the caller's business);
// - a packed or expanded record of versions 0x10014 to 0x10018 whose bytes
//   cover its layout is converted over the defaults (the public DEVMODE
//   must be given);
// - anything else (no area, a foreign signature, an area or stream shorter
//   than its record, a damaged stream, any other inflated size, an expanded
//   record of the current layout, a failed conversion) gives the defaults,
//   with a trace line.
// Nothing is read past areaSize.  The defaults take `pub` (may be NULL) and
// `country` as BSetPrivateDevmodeDefaults does.  `reading` (optional) says
// which of the three it was.  FALSE with ERROR_INVALID_DATA only for a NULL
// `out`.
BOOL BReadPrivateDevmodeArea(const void* area, size_t areaSize, const DEVMODEW* pub,
                             const UserCountrySource* country, PrivateDevmode* out,
                             PrivateDevmodeReading* reading);

// The size of a private area that lies inside the driver-extra bytes that
// the public DEVMODE announces (dmDriverExtra bytes, dmSize bytes after its
// start): the bytes from the area to their end.  0 when that is not known.
size_t PrivateAreaSizeWithin(const DEVMODEW* pub, const void* area);
