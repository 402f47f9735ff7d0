// Render-side questions about the device that the command callback asks.
#pragma once

#include "platform/base/windef.h"
#include "platform/unidrv/printoem.h"

class CQVCommon;

namespace RenderHelper {

// Whether the printer's model supports the colour options, as the XML
// configuration file named by the GPD feature QVXMLFileUsed says (feature
// "Color Options").  FALSE without a device object, printer handle or
// services object, and when the GPD names no file.
BOOL IsHuewiseSupported(PDEVOBJ pdevobj, CQVCommon* common);

}  // namespace RenderHelper
