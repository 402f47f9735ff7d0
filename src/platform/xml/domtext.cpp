/*
 * Reads values and texts out of libxml2 nodes and turns them into BSTRs. NodeValue decides whether
 * a node has content of its own; NodeText falls back to collecting descendant text when it has
 * none, then trims. Everything stays in UTF-8 until NewBstr converts it.
 */
#include "platform/xml/domtext.h"

#include "platform/base/paths.h"
#include "platform/base/winerror.h"

namespace xmldom {
namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// For " a b\n" end stops at 4 and begin at 1, which leaves "a b". In a text of white space only,
// end reaches 0 and the result is empty.
void Trim(std::string* text) {
  size_t end = text->size();
  while (end > 0 && IsWhiteSpace((*text)[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && IsWhiteSpace((*text)[begin])) ++begin;
  *text = text->substr(begin, end - begin);
}

void AppendContent(const xmlChar* content, std::string* text) {
  if (content != nullptr) text->append(reinterpret_cast<const char*>(content));
}

// Descendant text and CDATA in document order, walked without recursion.
void AppendDescendantText(const xmlNode* top, std::string* text) {
  const xmlNode* node = top->children;
  while (node != nullptr) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      AppendContent(node->content, text);
    } else if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node != top && node->next == nullptr) node = node->parent;
    // After a node without a next sibling the walk has climbed to the nearest ancestor that has
    // one, or to top, which ends it. In <a>x<b>y</b>z</a>, it climbs from y to b and goes on with
    // z.
    node = (node == nullptr || node == top) ? nullptr : node->next;
  }
}

}  // namespace

bool NodeValue(const xmlNode* node, std::string* value) {
  value->clear();
  switch (node->type) {
    case XML_ATTRIBUTE_NODE:
      // An attribute keeps its value in child nodes, possibly several, so the pieces are joined.
      // One without children has an empty value, which still counts as a value.
      for (const xmlNode* part = node->children; part != nullptr; part = part->next) {
        if (part->type == XML_TEXT_NODE) AppendContent(part->content, value);
      }
      return true;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      AppendContent(node->content, value);
      return true;
    default:
      return false;
  }
}

std::string NodeText(const xmlNode* node) {
  std::string text;
  if (!NodeValue(node, &text)) AppendDescendantText(node, &text);
  Trim(&text);
  return text;
}

HRESULT NewBstr(const std::string& utf8, BSTR* out) {
  const std::u16string units = paths::Utf16(utf8);
  *out = nullptr;
  // Keeps the length in bytes within 31 bits: with two-byte units, at most 1,073,741,823 of them.
  // This also makes the cast to UINT lossless.
  if (units.size() > 0x7FFFFFFFu / sizeof(WCHAR)) return E_OUTOFMEMORY;
  *out = SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace xmldom
