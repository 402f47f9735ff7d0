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
#include "platform/gdi/winddi.h"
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
// The file whose glyph draws `ch` in that font: its own file, or the
// installed font that fills in a character the own file lacks.
QV_PLATFORM_API std::string CharacterFontFilePath(HFONT font, UINT ch);

// The region of a clip object as its enumeration answers it: the
// rectangles of CLIPOBJ_bEnum and, when `hasPath`, the records of the path
// that CLIPOBJ_ppoGetPath makes (points in 28.4 fixed point).
struct ScriptedPathRecord {
  FLONG flags = 0;
  std::vector<POINTFIX> points;
};
struct ClipScript {
  std::vector<RECTL> rectangles;
  bool hasPath = false;
  std::vector<ScriptedPathRecord> path;
};
// Scripts `clip` until it is scripted again or the scripts are cleared.
QV_PLATFORM_API void ScriptClip(const CLIPOBJ* clip, const ClipScript& script);
QV_PLATFORM_API void ClearClipScripts();
// Paths made by CLIPOBJ_ppoGetPath and not yet deleted, and the deletions.
QV_PLATFORM_API size_t LivePathCount();
QV_PLATFORM_API size_t DeletedPathCount();

// No failures pending and no override.
QV_PLATFORM_API void Reset();
}  // namespace gdi_testing
