// The parsed tree behind a document and every node taken from it.
#pragma once

#include <libxml/tree.h>

#include <memory>

#include "platform/base/windef.h"

namespace xmldom {

// Shared by the document and its nodes, lists and maps: a tree lives as
// long as anything that points into it.
using DomTree = std::shared_ptr<xmlDoc>;

// A tree with no content; NULL when memory runs out.
DomTree NewEmptyTree();

// Parses a UTF-16 text (up to its terminator) without network access and
// without loading or substituting entities; the encoding named in its
// declaration is ignored.  Text nodes of white space only are dropped.
// S_OK with the tree; S_FALSE for an empty, malformed or too long text and
// for one with a document type declaration; E_OUTOFMEMORY.
HRESULT ParseDomTree(const WCHAR* text, DomTree* tree);

// Sets up the XML library once per process.
void InitXmlLibrary();

}  // namespace xmldom
