// The attribute map of an element.
#pragma once

#include "platform/xml/domtree.h"
#include "platform/xml/msxmldom.h"

namespace xmldom {

// A new map of the attributes of `element` of `tree`, with one reference for
// the caller.  It reads the element's attributes at each call.
HRESULT NewDomNamedNodeMap(const DomTree& tree, xmlNodePtr element, IXMLDOMNamedNodeMap** out);

}  // namespace xmldom
