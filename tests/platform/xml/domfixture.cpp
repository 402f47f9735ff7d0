/*
 * Turns fixture files into UTF-16 text, loads them into documents and wraps the DOM calls in
 * checked helpers, so that a test can query in one line. The helpers report trouble with EXPECT
 * and carry on, handing back an empty Ref or a marker text, so a caller must test a Ref before
 * using it. SetUp records how many BSTRs are alive and TearDown compares, which means that each
 * Ref and Bstr a test holds must be gone by then.
 */
#include "domfixture.h"

#include <fstream>
#include <iterator>

#include "platform/base/paths.h"
#include "platform/xml/xml_testing.h"

namespace xmltest {

// Passing the length keeps any NUL inside the text.
Bstr::Bstr(const std::u16string& text)
    : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}

std::string ReadFixture(const char* name) {
  // Binary mode keeps the line ends and byte-order marks as they are in the file.
  std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/xml/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string AnsiText(const std::string& bytes) {
  std::u16string text;
  for (char c : bytes) {
    if (c == 0) break;
    // Without the step through unsigned char, a signed 0xE9 would widen to 0xFFE9 and not to
    // 0x00E9.
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
  return text;
}

std::u16string Utf16LeText(const std::string& bytes) {
  std::u16string text;
  // Starts behind the two-byte mark and leaves out an odd last byte; the pair 3C 00 gives the unit
  // 0x003C.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return text;
}

void DomTest::SetUp() {
  xml_testing::SetLoadFault(xml_testing::LoadFault::None);
  ASSERT_EQ(xml_testing::LiveObjectCount(), 0u);
  // The strings are compared with this starting count and not with zero, so BSTRs that were alive
  // before the test do not count as leaks.
  strings_ = oleauto_testing::LiveStringCount();
}

void DomTest::TearDown() {
  xml_testing::SetLoadFault(xml_testing::LoadFault::None);
  EXPECT_EQ(xml_testing::LiveObjectCount(), 0u) << "a DOM object was not released";
  EXPECT_EQ(oleauto_testing::LiveStringCount(), strings_) << "a BSTR was not freed";
}

Ref<IXMLDOMDocument> DomTest::Load(const std::u16string& text, HRESULT expected) {
  Ref<IXMLDOMDocument> doc;
  EXPECT_EQ(CreateXMLDOMDocument(IID_IXMLDOMDocument, doc.OutVoid()), S_OK);
  if (!doc) return doc;
  Bstr xml(text);
  // 1 is neither VARIANT_TRUE, which is -1, nor VARIANT_FALSE, so a flag that loadXML left
  // unwritten fails the check below.
  VARIANT_BOOL ok = 1;
  EXPECT_EQ(doc->loadXML(xml.get(), &ok), expected);
  EXPECT_EQ(ok, expected == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
  return doc;
}

Ref<IXMLDOMNode> DomTest::One(IXMLDOMNode* from, const std::u16string& query) {
  Ref<IXMLDOMNode> node;
  Bstr q(query);
  EXPECT_EQ(from->selectSingleNode(q.get(), node.Out()), S_OK) << paths::Utf8(query);
  return node;
}

Ref<IXMLDOMNodeList> DomTest::All(IXMLDOMNode* from, const std::u16string& query) {
  Ref<IXMLDOMNodeList> list;
  Bstr q(query);
  EXPECT_EQ(from->selectNodes(q.get(), list.Out()), S_OK);
  return list;
}

LONG DomTest::Count(IXMLDOMNode* from, const std::u16string& query) {
  Ref<IXMLDOMNodeList> list = All(from, query);
  // -1 cannot be mistaken for a real count when the list or its length is not available.
  LONG length = -1;
  if (list) {
    EXPECT_EQ(list->get_length(&length), S_OK);
  }
  return length;
}

std::u16string DomTest::Text(IXMLDOMNode* node) {
  Bstr text;
  if (node == nullptr || node->get_text(text.Out()) != S_OK) return u"<null>";
  // An element without text has to give an allocated empty string, not a null BSTR.
  EXPECT_NE(text.get(), nullptr);
  return text.str();
}

std::u16string DomTest::Attribute(IXMLDOMNode* element, const std::u16string& name) {
  Ref<IXMLDOMNamedNodeMap> map;
  EXPECT_EQ(element->get_attributes(map.Out()), S_OK);
  if (!map) return u"<null>";
  Ref<IXMLDOMNode> item;
  Bstr n(name);
  const HRESULT hr = map->getNamedItem(n.get(), item.Out());
  // S_FALSE means that there is no such attribute; it is reported as a text, so that tests can
  // expect it.
  if (hr == S_FALSE) {
    EXPECT_EQ(item.get(), nullptr);
    return u"<missing>";
  }
  EXPECT_EQ(hr, S_OK);
  if (!item) return u"<null>";
  VARIANT value;
  EXPECT_EQ(item->get_nodeValue(&value), S_OK);
  std::u16string text = u"<not a string>";
  // The characters are copied before VariantClear frees the BSTR.
  if (value.vt == VT_BSTR) text = std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
  VariantClear(&value);
  return text;
}

}  // namespace xmltest
