#include "platform/xml/domtree.h"

#include <libxml/parser.h>

#include <climits>
#include <mutex>
#include <string>

#include "platform/base/paths.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"

namespace xmldom {
namespace {

// Parse errors are answered by loadXML's result, not printed.
void IgnoreError(void*, xmlErrorPtr) {}

bool IsWhiteSpaceOnly(const xmlChar* text) {
  if (text == nullptr) return true;
  for (; *text != 0; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  }
  return true;
}

// Removes the text nodes of white space only, as a document that does not
// preserve white space holds them.  CDATA sections are kept.
void DropWhiteSpaceNodes(xmlDocPtr doc) {
  xmlNodePtr node = doc->children;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    xmlNodePtr next = node;
    while (next != nullptr && next->next == nullptr) {
      next = next->parent;
      if (next == reinterpret_cast<xmlNodePtr>(doc)) next = nullptr;
    }
    if (next != nullptr) next = next->next;
    if (node->type == XML_TEXT_NODE && IsWhiteSpaceOnly(node->content)) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
    }
    node = next;
  }
}

struct ParserContextDeleter {
  void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};

}  // namespace

void InitXmlLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

DomTree NewEmptyTree() {
  InitXmlLibrary();
  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (doc == nullptr) return nullptr;
  return DomTree(doc, xmlFreeDoc);
}

HRESULT ParseDomTree(const WCHAR* text, DomTree* tree) {
  tree->reset();
  if (text == nullptr || text[0] == 0) return S_FALSE;
  const std::string utf8 = paths::Utf8(text);
  if (utf8.size() > INT_MAX) return S_FALSE;

  InitXmlLibrary();
  std::unique_ptr<xmlParserCtxt, ParserContextDeleter> ctxt(xmlNewParserCtxt());
  if (ctxt == nullptr) return E_OUTOFMEMORY;
  ctxt->sax->serror = IgnoreError;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt.get(), utf8.data(), static_cast<int>(utf8.size()), nullptr,
                                    "UTF-8", XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
  if (doc == nullptr) {
    return ctxt->errNo == XML_ERR_NO_MEMORY ? E_OUTOFMEMORY : S_FALSE;
  }
  // A document type declaration is refused: the configuration files need
  // none, and its entities could multiply the text of a small file without
  // bound when a node's text is read.
  if (!ctxt->wellFormed || doc->intSubset != nullptr || doc->extSubset != nullptr ||
      xmlDocGetRootElement(doc) == nullptr) {
    xmlFreeDoc(doc);
    return S_FALSE;
  }
  DropWhiteSpaceNodes(doc);
  *tree = DomTree(doc, xmlFreeDoc);
  return S_OK;
}

}  // namespace xmldom
