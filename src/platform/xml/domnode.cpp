/*
 * Carries out the node methods that documents and single nodes share, as free functions that take
 * the tree and a raw node pointer. DomNodeMethods forwards to them, and the objects they create
 * receive a share of the same tree, which keeps the pointers good. Out pointers are checked and
 * cleared first; work that builds strings or vectors then runs in Guarded, so that running out of
 * memory becomes a result code.
 */
#include "platform/xml/domnode.h"

#include <string>
#include <vector>

#include "platform/xml/domnamednodemap.h"
#include "platform/xml/domnodelist.h"
#include "platform/xml/domquery.h"
#include "platform/xml/domtext.h"

namespace xmldom {
namespace {

class DomNode final : public DomNodeMethods<IXMLDOMNode> {
 public:
  DomNode(DomTree tree, xmlNodePtr node) : DomNodeMethods(std::move(tree), node) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(riid, ppv, {&IID_IXMLDOMNode});
  }
};

}  // namespace

HRESULT NewDomNode(const DomTree& tree, xmlNodePtr node, IXMLDOMNode** out) {
  *out = new (std::nothrow) DomNode(tree, node);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT GetNodeValue(xmlNodePtr node, VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  // VariantInit does not free earlier content, so the caller must pass a VARIANT that owns
  // nothing. If a later step fails, it stays VT_EMPTY.
  VariantInit(value);
  return Guarded([&] {
    std::string content;
    if (!NodeValue(node, &content)) {
      value->vt = VT_NULL;
      return S_OK;
    }
    BSTR text = nullptr;
    const HRESULT hr = NewBstr(content, &text);
    if (FAILED(hr)) return hr;
    // The type is set only once the BSTR exists, so a failure never leaves VT_BSTR without a
    // string.
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
  });
}

HRESULT GetParentNode(const DomTree& tree, xmlNodePtr node, IXMLDOMNode** parent) {
  if (parent == nullptr) return E_INVALIDARG;
  *parent = nullptr;
  // libxml2 links an attribute to its element through parent, but the DOM gives attributes no
  // parent, so the type is tested as well as the pointer.
  if (node->type == XML_DOCUMENT_NODE || node->type == XML_ATTRIBUTE_NODE ||
      node->parent == nullptr) {
    return S_FALSE;
  }
  return NewDomNode(tree, node->parent, parent);
}

HRESULT GetAttributes(const DomTree& tree, xmlNodePtr node, IXMLDOMNamedNodeMap** map) {
  if (map == nullptr) return E_INVALIDARG;
  *map = nullptr;
  // The map reads the properties field, which only element nodes have, so other types must stop
  // here.
  if (node->type != XML_ELEMENT_NODE) return S_FALSE;
  return NewDomNamedNodeMap(tree, node, map);
}

HRESULT GetText(xmlNodePtr node, BSTR* text) {
  if (text == nullptr) return E_INVALIDARG;
  *text = nullptr;
  return Guarded([&] { return NewBstr(NodeText(node), text); });
}

HRESULT SelectNodes(const DomTree& tree, xmlNodePtr node, BSTR query, IXMLDOMNodeList** list) {
  if (list == nullptr) return E_INVALIDARG;
  *list = nullptr;
  return Guarded([&] {
    std::vector<xmlNodePtr> nodes;
    const HRESULT hr = SelectDomNodes(node, query, &nodes);
    if (FAILED(hr)) return hr;
    return NewDomNodeList(tree, std::move(nodes), list);
  });
}

HRESULT SelectSingleNode(const DomTree& tree, xmlNodePtr node, BSTR query, IXMLDOMNode** result) {
  if (result == nullptr) return E_INVALIDARG;
  *result = nullptr;
  return Guarded([&] {
    std::vector<xmlNodePtr> nodes;
    const HRESULT hr = SelectDomNodes(node, query, &nodes);
    if (FAILED(hr)) return hr;
    // SelectDomNodes answers S_OK for no match; a single selection has to turn that into S_FALSE,
    // and front() needs a non-empty vector.
    if (nodes.empty()) return S_FALSE;
    return NewDomNode(tree, nodes.front(), result);
  });
}

}  // namespace xmldom
