/*
 * Answers one yes-or-no question about the printer's model: it reads a file name from the GPD and
 * asks the services object whether that file lists the feature, answering FALSE when a needed
 * pointer or handle is null.
 */
#include "core/common/renderhelper.h"

#include "core/common/cqvcommon.h"
#include "shared/trace/trace.h"

namespace RenderHelper {

BOOL IsHuewiseSupported(PDEVOBJ pdevobj, CQVCommon* common) {
  BOOL supported = FALSE;
  if (pdevobj != nullptr && pdevobj->hPrinter != nullptr && common != nullptr) {
    WCHAR fileName[kGPDOptionUnits];
    CHAR scratch[kGPDOptionUnits];
    // Without the feature the name stays empty, which names no file.
    common->IReadConcealUIGPDOptionFromRender(pdevobj, u"QVXMLFileUsed", fileName, scratch, FALSE);
    supported =
        common->BIsFeatureSupportForCurrModel(pdevobj->hPrinter, fileName, u"Color Options");
  }
  TraceLogF("RenderHelper::IsHuewiseSupported - returning bool(%d)", supported);
  return supported;
}

}  // namespace RenderHelper
