// XPath 1.0 selections relative to a node.
#pragma once

#include <libxml/tree.h>

#include <vector>

#include "platform/base/windef.h"

namespace xmldom {

// The nodes that `query` (UTF-16, up to its terminator) selects with
// `context` as the context node, in document order.  S_OK, also for no
// match; E_FAIL for an expression that does not parse or does not give a
// node set; E_INVALIDARG for a NULL query; E_OUTOFMEMORY.
HRESULT SelectDomNodes(xmlNodePtr context, const WCHAR* query, std::vector<xmlNodePtr>* nodes);

}  // namespace xmldom
