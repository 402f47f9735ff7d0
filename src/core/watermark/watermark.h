// The watermark: a line of text across every logical page of a sheet, turned
// to an angle, in a light dot pattern of a chosen colour, drawn after the
// page's own content and before its EndPage.  This decides whether a
// logical page gets it, the size, angle and start point, prepares the soft
// font and writes the drawing commands.
//
// The sheet layout of the block (escape 3883) is read as: values 0 to 3 the
// sheet extents E0 to E3, value 4 the sheet's page count, the last value the
// rotation flag; each logical page record holds its page number, its
// rectangle (left, top, right, bottom in device pixels) and its orientation
// (1 portrait, 2 landscape, 0 none).
#pragma once

#include "core/devmode/privatedevmode.h"
#include "core/pclxl/xlstream.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/windef.h"

// Pages per sheet of the settings' pages-per-sheet code.
DWORD PagesPerSheet(const PrivateDevmode* settings);

// TRUE when the logical page takes the watermark: the watermark is on, the
// page has an orientation and a page number within the sheet's page count,
// and the job is spooled as EMF.
BOOL BWatermarkOnPage(PDEVOBJ pdevobj, const OEMPDEV* block, const PrivateDevmode* settings,
                      DWORD logicalPage);

// The watermark's angle in degrees for the logical page; 0.0 without a
// public DEVMODE.
FLOAT ComputeWatermarkAngle(XLStream* stream, const OEMPDEV* block, const PrivateDevmode* settings,
                            DWORD logicalPage);

// Draws one logical page's watermark.  Nothing is drawn when the device has
// no public DEVMODE, a sheet extent E2 or E3 is 0, no resolution is known,
// a GDI call fails, or all bitmap-font slots are taken by other angles.
void DrawWatermark(XLStream* stream, OEMPDEV* block, const PrivateDevmode* settings,
                   DWORD logicalPage);

// Forgets every downloaded watermark font (the TrueType flag and glyph
// map, the bitmap-font cache and the reversed text).  Each document starts
// a new PCL XL session, so the document start calls it.
void VResetWatermarkFontState(OEMPDEV* block);
