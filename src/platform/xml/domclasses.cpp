// The document classes in the COM class table.
#include <initializer_list>

#include "platform/base/winerror.h"
#include "platform/com/com_testing.h"
#include "platform/xml/msxmldom.h"
#include "platform/xml/xml_testing.h"

namespace {

// One creator serves all three classes. *ppv is cleared before the outer check, so a refused
// aggregation also leaves the caller with a NULL pointer.
HRESULT CreateDocument(IUnknown* outer, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return CreateXMLDOMDocument(iid, ppv);
}

}  // namespace

namespace xml_testing {

void RegisterDocumentClasses() {
  for (const CLSID* clsid : {&CLSID_DOMDocument60, &CLSID_DOMDocument, &CLSID_DOMDocumentLegacy}) {
    com_testing::RegisterClass(*clsid, CreateDocument);
  }
}

}  // namespace xml_testing
