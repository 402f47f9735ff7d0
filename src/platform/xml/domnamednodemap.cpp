/*
 * Looks up an element's attributes by qualified name. A map holds a share of the tree beside a raw
 * element pointer, so the pointer stays good after the document loads another text. Each lookup
 * walks libxml2's attribute list, compares names in UTF-8 and wraps the match in a node object
 * that shares the same tree.
 */
#include "platform/xml/domnamednodemap.h"

#include <string>

#include "platform/base/paths.h"
#include "platform/xml/domnode.h"
#include "platform/xml/domobject.h"

namespace xmldom {
namespace {

// The attribute's name as written: prefix:local or local.
std::string QualifiedName(const xmlAttr* attribute) {
  std::string name;
  // libxml2 stores xlink:href as the name href with a separate namespace prefix xlink, so the two
  // are joined again before comparing.
  if (attribute->ns != nullptr && attribute->ns->prefix != nullptr) {
    name = reinterpret_cast<const char*>(attribute->ns->prefix);
    name += ':';
  }
  name += reinterpret_cast<const char*>(attribute->name);
  return name;
}

class DomNamedNodeMap final : public DomObject<IXMLDOMNamedNodeMap> {
 public:
  DomNamedNodeMap(DomTree tree, xmlNodePtr element) : tree_(std::move(tree)), element_(element) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(riid, ppv, {&IID_IXMLDOMNamedNodeMap});
  }

  HRESULT STDMETHODCALLTYPE getNamedItem(BSTR name, IXMLDOMNode** item) override {
    if (item == nullptr || name == nullptr) return E_INVALIDARG;
    *item = nullptr;
    return Guarded([&] {
      const std::string wanted = paths::Utf8(name);
      // Namespace declarations (xmlns) are not in this list, since libxml2 keeps them in nsDef.
      for (xmlAttrPtr a = element_->properties; a != nullptr; a = a->next) {
        if (QualifiedName(a) == wanted) {
          return NewDomNode(tree_, reinterpret_cast<xmlNodePtr>(a), item);
        }
      }
      return S_FALSE;
    });
  }

 private:
  DomTree tree_;
  xmlNodePtr element_;
};

}  // namespace

HRESULT NewDomNamedNodeMap(const DomTree& tree, xmlNodePtr element, IXMLDOMNamedNodeMap** out) {
  *out = new (std::nothrow) DomNamedNodeMap(tree, element);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace xmldom
