// Scene-setting for the GDI stand-ins: live engine surfaces and scripted
// failures of EngStretchBlt; failures of single font calls, counts of the
// contexts and fonts that are still alive, and font data that tests put in
// place of a font's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/windef.h"
#include "platform/gdi/wingdi.h"

namespace gdi_testing {

// Engine surfaces made by EngCreateBitmap and not yet deleted.
QV_PLATFORM_API size_t LiveSurfaceCount();

// After `skip` more calls, the next `count` EngStretchBlt calls made on the
// calling thread fail with ERROR_INSUFFICIENT_BUFFER (a count of 0 stops
// failing).
QV_PLATFORM_API void FailStretchBlts(unsigned count, unsigned skip = 0);
enum class FontCall {
  GetDC,
  CreateFontIndirect,
  SelectObject,
  GetFontData,
  GetGlyphOutline,
  GetCharWidth32,
  GetTextExtentPoint32,
};

// After `skip` more calls that would succeed, the next `count` calls of
// `call` fail (a count of 0 stops failing).
QV_PLATFORM_API void FailCalls(FontCall call, unsigned count, unsigned skip = 0);

// Device contexts taken with GetDC and not released.
QV_PLATFORM_API size_t LiveDCCount();
// Fonts created and not deleted.
QV_PLATFORM_API size_t LiveFontCount();

// GetFontData answers these bytes in place of every font's file until the
// override is cleared; rendering and metrics stay those of the real file.
QV_PLATFORM_API void SetFontDataOverride(const std::vector<std::uint8_t>& bytes);
QV_PLATFORM_API void ClearFontDataOverride();

// The file that a font resolved to; empty for an unknown font.
QV_PLATFORM_API std::string FontFilePath(HFONT font);

// No failures pending and no override.
QV_PLATFORM_API void Reset();
}  // namespace gdi_testing
