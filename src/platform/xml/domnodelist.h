// The node list that a selection answers: a snapshot of the selected nodes
// with a position for nextNode.
#pragma once

#include <vector>

#include "platform/xml/domtree.h"
#include "platform/xml/msxmldom.h"

namespace xmldom {

// A new list of `nodes` of `tree`, with one reference for the caller.
HRESULT NewDomNodeList(const DomTree& tree, std::vector<xmlNodePtr> nodes, IXMLDOMNodeList** out);

}  // namespace xmldom
