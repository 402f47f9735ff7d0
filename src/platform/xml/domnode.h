// The node methods that documents and nodes share, and the node object.
#pragma once

#include "platform/xml/domobject.h"
#include "platform/xml/domtree.h"
#include "platform/xml/msxmldom.h"

namespace xmldom {

// What every node method does, for a node of a tree.
HRESULT GetNodeValue(xmlNodePtr node, VARIANT* value);
HRESULT GetParentNode(const DomTree& tree, xmlNodePtr node, IXMLDOMNode** parent);
HRESULT GetAttributes(const DomTree& tree, xmlNodePtr node, IXMLDOMNamedNodeMap** map);
HRESULT GetText(xmlNodePtr node, BSTR* text);
HRESULT SelectNodes(const DomTree& tree, xmlNodePtr node, BSTR query, IXMLDOMNodeList** list);
HRESULT SelectSingleNode(const DomTree& tree, xmlNodePtr node, BSTR query, IXMLDOMNode** result);

// The node methods of `Interface` (IXMLDOMNode or an interface derived from
// it) for the node `node_` of `tree_`.
template <class Interface>
class DomNodeMethods : public DomObject<Interface> {
 public:
  HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* value) override {
    return GetNodeValue(node_, value);
  }
  HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** parent) override {
    return GetParentNode(tree_, node_, parent);
  }
  HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** map) override {
    return GetAttributes(tree_, node_, map);
  }
  HRESULT STDMETHODCALLTYPE get_text(BSTR* text) override { return GetText(node_, text); }
  HRESULT STDMETHODCALLTYPE selectNodes(BSTR query, IXMLDOMNodeList** list) override {
    return SelectNodes(tree_, node_, query, list);
  }
  HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR query, IXMLDOMNode** result) override {
    return SelectSingleNode(tree_, node_, query, result);
  }

 protected:
  DomNodeMethods(DomTree tree, xmlNodePtr node) : tree_(std::move(tree)), node_(node) {}

  DomTree tree_;
  xmlNodePtr node_;
};

// A new node object for `node` of `tree`, with one reference for the caller.
HRESULT NewDomNode(const DomTree& tree, xmlNodePtr node, IXMLDOMNode** out);

}  // namespace xmldom
