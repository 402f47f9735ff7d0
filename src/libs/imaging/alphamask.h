// The 1-bit mask of an image with transparency: its 8-bit alpha plane is
// error-diffused to one bit a pixel and packed into 1-bit rows.  Mask bits
// are 1 where the image is opaque (the writer paints the source there).
#pragma once

#include "platform/gdi/winddi.h"

namespace imaging {

// Floyd-Steinberg diffusion of an 8-bit plane in place: a value (plus its
// carried error) at or above `threshold` becomes 0, below it 1.  With
// `serpentine` every other row runs right to left.  0 on success, 1 without
// a plane or pixels or without memory.
int ErrorDiffuseToBinary(SURFOBJ* plane, bool serpentine, int threshold);

// Packs rows of bytes (rows of `width` bytes padded to 4) into 1-bit rows
// padded to 4 bytes: the low bit of each byte, the first into bit 7, bits
// past the width 0.  Into *bits when it is given (it may be `bytes`
// itself), else into a new TrackedMalloc buffer of 1.5 x the packed size
// filled with 0xFF.  `rowAddresses`, when given, receives each packed row's
// address.  The packed byte count, 0 on failure.
ULONG PackBytesToBits(const BYTE* bytes, BYTE** bits, BYTE** rowAddresses, LONG width,
                      LONG height);

// Turns an 8-bit alpha plane (rows padded to 4 bytes) into a 1-bit mask in
// place: diffused at 128, bit 1 for opaque, then BMF_1BPP with the packed
// byte count and the 1-bit row step (negative for bottom-up).  0 on
// success, 1 when the plane or memory is missing.
int MakeMaskFromAlpha(SURFOBJ* plane);

}  // namespace imaging
