// The XML DOM as the plug-in's configuration reader uses it: a document
// that parses a UTF-16 text, nodes that answer XPath 1.0 selections, their
// text, attributes and parent, and the node lists that selections give.
//
// Every interface is reference counted; an interface or BSTR that a call
// hands out belongs to the caller.  Methods answer S_OK on success, S_FALSE
// for "nothing there" (no match, no such attribute, the end of a list) with
// the out pointer set to NULL, E_INVALIDARG for a NULL out pointer, E_FAIL
// for a query that is not a valid node-set expression and E_OUTOFMEMORY when
// memory runs out.  BSTR arguments are read up to their terminator.
//
// White space: text nodes made only of blanks, tabs and line ends are
// dropped when a document is parsed, so they take part neither in text nor
// in XPath string values; the text of a node is the text of all its
// descendant text and CDATA nodes in document order, trimmed of white space
// at both ends.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/windef.h"
#include "platform/com/oleauto.h"

// Document classes.  All three create the same document object.
// {88D96A05-F192-11D4-A65F-0040963251E5}
inline constexpr CLSID CLSID_DOMDocument60 = {
    0x88D96A05, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};
// {F6D90F11-9C73-11D3-B32E-00C04F990BB4}
inline constexpr CLSID CLSID_DOMDocument = {
    0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
// {2933BF90-7B36-11D2-B20E-00C04F983E60}
inline constexpr CLSID CLSID_DOMDocumentLegacy = {
    0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// {2933BF80-7B36-11D2-B20E-00C04F983E60}
inline constexpr IID IID_IXMLDOMNode = {
    0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// {2933BF81-7B36-11D2-B20E-00C04F983E60}
inline constexpr IID IID_IXMLDOMDocument = {
    0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// {2933BF82-7B36-11D2-B20E-00C04F983E60}
inline constexpr IID IID_IXMLDOMNodeList = {
    0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// {2933BF83-7B36-11D2-B20E-00C04F983E60}
inline constexpr IID IID_IXMLDOMNamedNodeMap = {
    0x2933BF83, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// {2933BF95-7B36-11D2-B20E-00C04F983E60}
inline constexpr IID IID_IXMLDOMDocument2 = {
    0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;

struct IXMLDOMNode : IUnknown {
  // Attributes, text, CDATA, comments and processing instructions answer
  // their content as VT_BSTR; elements and documents answer VT_NULL.
  virtual HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* value) = 0;
  // S_FALSE and NULL for a document and for an attribute.
  virtual HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** parent) = 0;
  // The attribute map of an element; S_FALSE and NULL for any other node.
  virtual HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** attributeMap) = 0;
  // Never a NULL BSTR on S_OK: a node without text answers an empty one.
  virtual HRESULT STDMETHODCALLTYPE get_text(BSTR* text) = 0;
  // Every node that the expression selects with this node as its context,
  // in document order; no match is S_OK with an empty list.
  virtual HRESULT STDMETHODCALLTYPE selectNodes(BSTR queryString, IXMLDOMNodeList** resultList) = 0;
  // The first of those nodes; no match is S_FALSE with NULL.
  virtual HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR queryString,
                                                     IXMLDOMNode** resultNode) = 0;

 protected:
  ~IXMLDOMNode() = default;
};

struct IXMLDOMDocument : IXMLDOMNode {
  // Parses the text, whatever encoding its declaration names.  A text that
  // is empty or not well-formed, or that carries a document type
  // declaration, answers S_FALSE with VARIANT_FALSE and leaves the document
  // empty.  Nodes taken from an earlier content stay valid.
  virtual HRESULT STDMETHODCALLTYPE loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) = 0;

 protected:
  ~IXMLDOMDocument() = default;
};

struct IXMLDOMDocument2 : IXMLDOMDocument {
 protected:
  ~IXMLDOMDocument2() = default;
};

struct IXMLDOMNodeList : IUnknown {
  // Index from 0; out of range is S_FALSE with NULL.  Does not move the
  // position of nextNode.
  virtual HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** listItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_length(LONG* listLength) = 0;
  // The node at the current position, then moves on; past the end S_FALSE
  // with NULL.
  virtual HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** nextItem) = 0;
  // Back to the first node.
  virtual HRESULT STDMETHODCALLTYPE reset() = 0;

 protected:
  ~IXMLDOMNodeList() = default;
};

struct IXMLDOMNamedNodeMap : IUnknown {
  // The attribute of that qualified name (letter case counts); missing is
  // S_FALSE with NULL.
  virtual HRESULT STDMETHODCALLTYPE getNamedItem(BSTR name, IXMLDOMNode** namedItem) = 0;

 protected:
  ~IXMLDOMNamedNodeMap() = default;
};

// Creates an empty document and answers the interface `riid` of it
// (IUnknown, IXMLDOMNode, IXMLDOMDocument or IXMLDOMDocument2).  The class
// table serves the three document classes above through it.
QV_PLATFORM_API HRESULT CreateXMLDOMDocument(REFIID riid, void** ppv);
