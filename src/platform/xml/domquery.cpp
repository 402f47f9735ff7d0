/*
 * Evaluates an XPath expression with libxml2 and copies the matching node pointers out of its
 * result. The context and the result are freed on return, but the nodes belong to the tree, so the
 * caller must hold a share of that tree for as long as it uses them.
 */
#include "platform/xml/domquery.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <string>

#include "platform/base/paths.h"
#include "platform/base/winerror.h"
#include "platform/xml/domtree.h"

namespace xmldom {
namespace {

// A bad expression is answered by the result, not printed.
void IgnoreError(void*, xmlErrorPtr) {}

struct XPathContextDeleter {
  void operator()(xmlXPathContextPtr ctxt) const { xmlXPathFreeContext(ctxt); }
};
struct XPathObjectDeleter {
  void operator()(xmlXPathObjectPtr object) const { xmlXPathFreeObject(object); }
};

}  // namespace

HRESULT SelectDomNodes(xmlNodePtr context, const WCHAR* query, std::vector<xmlNodePtr>* nodes) {
  nodes->clear();
  if (query == nullptr) return E_INVALIDARG;
  const std::string expression = paths::Utf8(query);

  InitXmlLibrary();
  std::unique_ptr<xmlXPathContext, XPathContextDeleter> ctxt(xmlXPathNewContext(context->doc));
  if (ctxt == nullptr) return E_OUTOFMEMORY;
  // Relative expressions start at this node; absolute ones start at the root of its document.
  ctxt->node = context;
  ctxt->error = IgnoreError;
  std::unique_ptr<xmlXPathObject, XPathObjectDeleter> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), ctxt.get()));
  if (result == nullptr) {
    return ctxt->lastError.code == XML_ERR_NO_MEMORY ? E_OUTOFMEMORY : E_FAIL;
  }
  // An expression such as count(item) is valid XPath but gives a number, so it fails here.
  if (result->type != XPATH_NODESET) return E_FAIL;
  xmlNodeSetPtr set = result->nodesetval;
  // libxml2 may give an empty selection as a null set, which still counts as success.
  if (set == nullptr) return S_OK;
  // A node set has no guaranteed order until it is sorted, and SelectSingleNode relies on the
  // first entry being first in the document.
  xmlXPathNodeSetSort(set);
  nodes->reserve(static_cast<size_t>(set->nodeNr));
  for (int i = 0; i < set->nodeNr; ++i) {
    // Namespace nodes are copies that die with the result; they are not
    // nodes of the tree.
    if (set->nodeTab[i]->type == XML_NAMESPACE_DECL) continue;
    nodes->push_back(set->nodeTab[i]);
  }
  return S_OK;
}

}  // namespace xmldom
