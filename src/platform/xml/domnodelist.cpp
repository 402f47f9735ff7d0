/*
 * Serves the result of a selection by index or one node after another. The vector of raw pointers
 * is fixed at creation, and the list's share of the tree keeps them good. Node objects are made on
 * request, so asking twice for an index gives two separate objects for the same tree node. Only
 * nextNode and reset touch the position.
 */
#include "platform/xml/domnodelist.h"

#include "platform/xml/domnode.h"
#include "platform/xml/domobject.h"

namespace xmldom {
namespace {

class DomNodeList final : public DomObject<IXMLDOMNodeList> {
 public:
  DomNodeList(DomTree tree, std::vector<xmlNodePtr> nodes)
      : tree_(std::move(tree)), nodes_(std::move(nodes)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(riid, ppv, {&IID_IXMLDOMNodeList});
  }

  HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) override {
    if (item == nullptr) return E_INVALIDARG;
    *item = nullptr;
    // With three nodes, indexes 0 to 2 answer a node, while -1 and 3 answer S_FALSE. The sign is
    // tested before the cast to an unsigned type.
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return S_FALSE;
    return NewDomNode(tree_, nodes_[static_cast<size_t>(index)], item);
  }

  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override {
    if (length == nullptr) return E_INVALIDARG;
    *length = static_cast<LONG>(nodes_.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** item) override {
    if (item == nullptr) return E_INVALIDARG;
    *item = nullptr;
    if (position_ >= nodes_.size()) return S_FALSE;
    const HRESULT hr = NewDomNode(tree_, nodes_[position_], item);
    // The position moves only on success, so a call that ran out of memory can be repeated without
    // skipping a node.
    if (SUCCEEDED(hr)) ++position_;
    return hr;
  }

  HRESULT STDMETHODCALLTYPE reset() override {
    position_ = 0;
    return S_OK;
  }

 private:
  DomTree tree_;
  std::vector<xmlNodePtr> nodes_;
  size_t position_ = 0;
};

}  // namespace

HRESULT NewDomNodeList(const DomTree& tree, std::vector<xmlNodePtr> nodes, IXMLDOMNodeList** out) {
  *out = new (std::nothrow) DomNodeList(tree, std::move(nodes));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace xmldom
