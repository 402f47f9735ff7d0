// The document object: the node methods of its document node and loadXML.
#include <atomic>
#include <stdexcept>

#include "platform/xml/domnode.h"
#include "platform/xml/msxmldom.h"
#include "platform/xml/xml_testing.h"

namespace xmldom {
namespace {

std::atomic<xml_testing::LoadFault> g_loadFault{xml_testing::LoadFault::None};

// libxml2 gives xmlDoc the same leading fields as xmlNode, so the document can pass as a node.
xmlNodePtr DocumentNode(const DomTree& tree) { return reinterpret_cast<xmlNodePtr>(tree.get()); }

class DomDocument final : public DomNodeMethods<IXMLDOMDocument2> {
 public:
  // The tree is copied into the base, not moved, because DocumentNode reads the same argument and
  // the two may be evaluated in either order.
  explicit DomDocument(DomTree empty) : DomNodeMethods(empty, DocumentNode(empty)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(riid, ppv,
                           {&IID_IXMLDOMNode, &IID_IXMLDOMDocument, &IID_IXMLDOMDocument2});
  }

  HRESULT STDMETHODCALLTYPE loadXML(BSTR xml, VARIANT_BOOL* isSuccessful) override {
    if (isSuccessful == nullptr) return E_INVALIDARG;
    *isSuccessful = VARIANT_FALSE;
    // The fault is acted on before Guarded, which is noexcept and catches only bad_alloc: a
    // runtime_error thrown inside it would end the process instead of reaching the caller.
    switch (g_loadFault.load()) {
      case xml_testing::LoadFault::Fail:
        return E_FAIL;
      case xml_testing::LoadFault::Throw:
        throw std::runtime_error("loadXML failed");
      case xml_testing::LoadFault::None:
        break;
    }
    return Guarded([&] {
      DomTree parsed;
      HRESULT hr = ParseDomTree(xml, &parsed);
      if (hr != S_OK) {
        // A failed load leaves the document empty.
        parsed = NewEmptyTree();
        if (parsed == nullptr) return E_OUTOFMEMORY;
      } else {
        *isSuccessful = VARIANT_TRUE;
      }
      // This drops only the document's own share of the old tree; nodes, lists and maps taken
      // earlier keep theirs. node_ is a raw pointer, so it must change together with tree_ or it
      // would be left pointing into the old tree.
      tree_ = std::move(parsed);
      node_ = DocumentNode(tree_);
      return hr;
    });
  }
};

}  // namespace
}  // namespace xmldom

HRESULT CreateXMLDOMDocument(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  xmldom::DomTree empty = xmldom::NewEmptyTree();
  if (empty == nullptr) return E_OUTOFMEMORY;
  auto* document = new (std::nothrow) xmldom::DomDocument(std::move(empty));
  if (document == nullptr) return E_OUTOFMEMORY;
  // QueryInterface takes the caller's reference and Release gives up the one from creation, so an
  // unsupported riid destroys the document here.
  const HRESULT hr = document->QueryInterface(riid, ppv);
  document->Release();
  return hr;
}

namespace xml_testing {
void SetLoadFault(LoadFault fault) { xmldom::g_loadFault.store(fault); }
}  // namespace xml_testing
