// Texts of nodes, and BSTRs made of them.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "platform/com/oleauto.h"

namespace xmldom {

// The text of a node: for elements and documents the content of every
// descendant text and CDATA node in document order, for other nodes their
// own content; trimmed of white space at both ends.  UTF-8.
std::string NodeText(const xmlNode* node);

// The node's own content as a node value: true for attributes, text, CDATA,
// comments and processing instructions (UTF-8 in *value); false for
// elements and documents, which have no value.
bool NodeValue(const xmlNode* node, std::string* value);

// A new BSTR holding a UTF-8 text; E_OUTOFMEMORY when it cannot be made.
HRESULT NewBstr(const std::string& utf8, BSTR* out);

}  // namespace xmldom
