// Whether a job may spool as RAW printer data: the printing application
// must allow it, and the page must lie inside the device's custom-size
// range.
#pragma once

#include "platform/base/windef.h"
#include "platform/unidrv/printoem.h"

// TRUE when the public DEVMODE's paper width or length (tenths of a
// millimetre) is above the block's custom-range limit (thousandths of a
// millimetre, divided by 100).  FALSE without a block or public DEVMODE.
BOOL BPaperExceedsCustomRange(PDEVOBJ pdevobj, BOOL bWrapped);

// TRUE when the process's application flags forbid nothing and the paper
// lies inside the custom range.
BOOL BCanSpoolRaw(PDEVOBJ pdevobj, BOOL bWrapped);
