// Node texts, values, attributes and parents, and node lists.
#include <gtest/gtest.h>

#include "domfixture.h"
#include "platform/base/paths.h"

namespace xmltest {
namespace {

class NodeTest : public ConfigDomTest {
 protected:
  // The temporary Ref lives to the end of the full expression, so the node is still held while its
  // text is read. A query without a match fails the test and gives "<null>".
  std::u16string TextOf(const std::u16string& query) { return Text(One(doc_.get(), query).get()); }
};

TEST_F(NodeTest, TextOfElements) {
  struct Case {
    const char16_t* query;
    const char16_t* text;
  };
  // Texts of child elements are joined without a separator, as the last row shows: the case's name
  // 8.50x11.00 runs straight into the digits that follow it.
  for (const Case& c : {
           Case{u"//feature[1]/name", u"ManualDuplex"},
           // Indentation around a name is trimmed away.
           Case{u"//feature[2]/name", u"QV_Emulate_Margins"},
           // A trailing blank is part of the element's white space at the end.
           Case{u"//Callback[1]/Select_Command", u"\"@PJL ENTER LANGUAGE = PCLXL"},
           Case{u"//Callback[2]/Select_Command", u"<1B45 %sTextXRes"},
           // The byte 0xE9 of the ANSI file.
           Case{u"//option[@value = 'Note']", u"Caf\u00E9"},
           // Mixed content: descendant texts joined in document order, the
           // inner line ends and indentation kept, the ends trimmed.
           Case{u"//notes/mixed", u"first line\n      bold tail"},
           Case{u"//notes/blank", u""},
           Case{u"//fname[2]", u""},
           Case{u"//switch/case[1]", u"8.50x11.00200_100_150_250"},
       }) {
    SCOPED_TRACE(paths::Utf8(c.query));
    EXPECT_EQ(TextOf(c.query), c.text);
  }
}

TEST_F(NodeTest, WhiteSpaceOnlyTextIsDroppedAtLoad) {
  // The blank element has no child left, so text() selects nothing; an
  // element's children are its elements only.
  EXPECT_EQ(Count(doc_.get(), u"//notes/blank/text()"), 0);
  // The indentation between the children was dropped at load, so it adds nothing to this count.
  EXPECT_EQ(Count(doc_.get(), u"//switch/node()"), 4);
  // Windows line ends come out as line feeds.
  Ref<IXMLDOMDocument> crlf = LoadFixture("crlf.xml");
  EXPECT_EQ(Count(crlf.get(), u"//component/node()"), 2);
  // XML turns a CR LF pair into a single line feed when parsing, so no carriage return is left in
  // the text.
  EXPECT_EQ(Text(One(crlf.get(), u"//data").get()), u"first\nsecond");
  // White space inside CDATA is text.
  Ref<IXMLDOMDocument> cdata = Load(u"<a><b><![CDATA[ ]]></b></a>");
  // The blank counts as a node here, while the blank element above lost its only text.
  EXPECT_EQ(Count(cdata.get(), u"//b/node()"), 1);
}

TEST_F(NodeTest, TextOfDocumentAndOtherNodes) {
  // The comment before the root, the one inside it and the processing instruction must all be
  // missing from the joined text.
  Ref<IXMLDOMDocument> doc = Load(u"<!-- note --><a>x<!-- c --><?pi data?><b>y</b></a>");
  // Comments and processing instructions take no part in an element's text.
  EXPECT_EQ(Text(doc.get()), u"xy");
  // Asked directly, a comment does give its text, with the blanks at both ends trimmed.
  EXPECT_EQ(Text(One(doc.get(), u"//comment()").get()), u"note");
  EXPECT_EQ(Text(One(doc.get(), u"//processing-instruction()").get()), u"data");
}

TEST_F(NodeTest, AttributesThroughTheMap) {
  Ref<IXMLDOMNode> fname = One(doc_.get(), u"//fname");
  ASSERT_TRUE(fname);
  EXPECT_EQ(Attribute(fname.get(), u"name"), u"QVMapManualFeedToTray1");
  EXPECT_EQ(Attribute(fname.get(), u"default"), u"TRUE");
  // Names are compared exactly.
  EXPECT_EQ(Attribute(fname.get(), u"Name"), u"<missing>");
  // The beginning of an existing name must not match either.
  EXPECT_EQ(Attribute(fname.get(), u"nam"), u"<missing>");

  Ref<IXMLDOMNodeList> options = All(fname.get(), u"option");
  struct Case {
    LONG index;
    const char16_t* value;
  };
  // The second option has an empty value and the third has no such attribute; the two cases must
  // stay distinguishable.
  for (const Case& c : {Case{0, u"TRUE"}, Case{1, u""}, Case{2, u"<missing>"}}) {
    Ref<IXMLDOMNode> option;
    ASSERT_EQ(options->get_item(c.index, option.Out()), S_OK);
    EXPECT_EQ(Attribute(option.get(), u"value"), c.value) << c.index;
  }

  // Attribute values keep their outer and inner blanks, unlike element texts, whose ends are
  // trimmed.
  Ref<IXMLDOMDocument> spaced = Load(u"<a x='  two  words ' p:y='v' xmlns:p='urn:p'/>");
  Ref<IXMLDOMNode> a = One(spaced.get(), u"a");
  EXPECT_EQ(Attribute(a.get(), u"x"), u"  two  words ");
  // A prefixed attribute is found by its full name only; the part after the colon does not match.
  EXPECT_EQ(Attribute(a.get(), u"p:y"), u"v");
  EXPECT_EQ(Attribute(a.get(), u"y"), u"<missing>");
}

TEST_F(NodeTest, OnlyElementsHaveAttributeMaps) {
  Ref<IXMLDOMNamedNodeMap> map;
  // Having no attribute map is not an error: the call answers S_FALSE and leaves the out pointer
  // null.
  EXPECT_EQ(doc_->get_attributes(map.Out()), S_FALSE);
  EXPECT_EQ(map.get(), nullptr);
  Ref<IXMLDOMNode> attribute = One(doc_.get(), u"//fname/@name");
  ASSERT_TRUE(attribute);
  EXPECT_EQ(attribute->get_attributes(map.Out()), S_FALSE);
  EXPECT_EQ(attribute->get_attributes(nullptr), E_INVALIDARG);

  Ref<IXMLDOMNode> fname = One(doc_.get(), u"//fname");
  ASSERT_EQ(fname->get_attributes(map.Out()), S_OK);
  Ref<IXMLDOMNode> item;
  // Both a null name and a null out pointer are refused as bad arguments, not reported as a
  // missing attribute.
  EXPECT_EQ(map->getNamedItem(nullptr, item.Out()), E_INVALIDARG);
  Bstr name(u"name");
  EXPECT_EQ(map->getNamedItem(name.get(), nullptr), E_INVALIDARG);
}

TEST_F(NodeTest, NodeValues) {
  struct Case {
    const char16_t* query;
    VARTYPE vt;
    const char16_t* value;
  };
  // The element's children are a comment, a text and a CDATA section in that order, so node()[3]
  // is the CDATA section. Values come untrimmed: the text keeps its trailing blank and the CDATA
  // section both of its blanks.
  Ref<IXMLDOMDocument> doc = Load(u"<a x=' 1 '><!--c-->t <![CDATA[ d ]]></a>");
  // An element has no value of its own and gives VT_NULL; its text is reached through the text
  // nodes.
  for (const Case& c : {Case{u"/a", VT_NULL, nullptr}, Case{u"/a/@x", VT_BSTR, u" 1 "},
                        Case{u"/a/text()", VT_BSTR, u"t "}, Case{u"/a/comment()", VT_BSTR, u"c"},
                        Case{u"/a/node()[3]", VT_BSTR, u" d "}}) {
    SCOPED_TRACE(paths::Utf8(c.query));
    Ref<IXMLDOMNode> node = One(doc.get(), c.query);
    ASSERT_TRUE(node);
    VARIANT value;
    value.vt = VT_I4;  // an out parameter: whatever it held is overwritten
    ASSERT_EQ(node->get_nodeValue(&value), S_OK);
    EXPECT_EQ(value.vt, c.vt);
    if (c.value != nullptr) {
      EXPECT_EQ(std::u16string(value.bstrVal), c.value);
    }
    // Frees the string that the variant owns; without it TearDown would count a leaked BSTR.
    VariantClear(&value);
  }
  VARIANT value;
  VariantInit(&value);
  // The document node behaves like an element here: the call succeeds and the value is VT_NULL.
  EXPECT_EQ(doc->get_nodeValue(&value), S_OK);
  EXPECT_EQ(value.vt, VT_NULL);
  EXPECT_EQ(doc->get_nodeValue(nullptr), E_INVALIDARG);
  EXPECT_EQ(doc->get_text(nullptr), E_INVALIDARG);
}

TEST_F(NodeTest, ParentsUpToTheDocument) {
  // From a case's name to its case, as the switch lookup climbs.
  Ref<IXMLDOMNode> name = One(doc_.get(), u"//case[2]/name");
  Ref<IXMLDOMNode> parent;
  ASSERT_EQ(name->get_parentNode(parent.Out()), S_OK);
  // The parent is the second case, so a query relative to it finds that case's own data.
  EXPECT_EQ(Text(One(parent.get(), u"data").get()), u"190_110_140_260");

  // The document element's parent is the document node, which has none.
  Ref<IXMLDOMNode> root = One(doc_.get(), u"/device");
  Ref<IXMLDOMNode> top;
  ASSERT_EQ(root->get_parentNode(top.Out()), S_OK);
  // A path that starts with device matches only from the node above the root element, which shows
  // that top is the document node.
  EXPECT_EQ(Count(top.get(), u"device/software"), 1);
  Ref<IXMLDOMNode> none;
  // The end of the climb is S_FALSE with a null pointer, so a loop going upwards can stop there
  // without treating it as an error.
  EXPECT_EQ(top->get_parentNode(none.Out()), S_FALSE);
  EXPECT_EQ(none.get(), nullptr);
  EXPECT_EQ(doc_->get_parentNode(none.Out()), S_FALSE);
  // Attributes have no parent node.
  Ref<IXMLDOMNode> attribute = One(doc_.get(), u"//fname/@name");
  EXPECT_EQ(attribute->get_parentNode(none.Out()), S_FALSE);
  EXPECT_EQ(attribute->get_parentNode(nullptr), E_INVALIDARG);
}

TEST_F(NodeTest, NodesAnswerTheNodeInterfaceOnly) {
  Ref<IXMLDOMNode> node = One(doc_.get(), u"//fname");
  Ref<IUnknown> unknown;
  Ref<IXMLDOMNode> again;
  Ref<IXMLDOMDocument> doc;
  EXPECT_EQ(node->QueryInterface(IID_IUnknown, unknown.OutVoid()), S_OK);
  EXPECT_EQ(node->QueryInterface(IID_IXMLDOMNode, again.OutVoid()), S_OK);
  // A node must not pass itself off as its document, although both answer IXMLDOMNode.
  EXPECT_EQ(node->QueryInterface(IID_IXMLDOMDocument, doc.OutVoid()), E_NOINTERFACE);
  EXPECT_EQ(doc.get(), nullptr);

  Ref<IXMLDOMNodeList> list = All(doc_.get(), u"//fname");
  Ref<IXMLDOMNodeList> list2;
  EXPECT_EQ(list->QueryInterface(IID_IXMLDOMNodeList, list2.OutVoid()), S_OK);
  // Lists and attribute maps are not nodes, and a map is not a list either, as the last check
  // shows.
  EXPECT_EQ(list->QueryInterface(IID_IXMLDOMNode, again.OutVoid()), E_NOINTERFACE);
  Ref<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(node->get_attributes(map.Out()), S_OK);
  Ref<IXMLDOMNamedNodeMap> map2;
  EXPECT_EQ(map->QueryInterface(IID_IXMLDOMNamedNodeMap, map2.OutVoid()), S_OK);
  EXPECT_EQ(map->QueryInterface(IID_IXMLDOMNodeList, list2.OutVoid()), E_NOINTERFACE);
}

TEST_F(NodeTest, ListByIndexAndByPosition) {
  // The switch's name comes from the second half of the union, yet it must be first in the list.
  Ref<IXMLDOMNodeList> list = All(doc_.get(), u"//case//name | //switch/name");
  ASSERT_TRUE(list);
  LONG length = 0;
  ASSERT_EQ(list->get_length(&length), S_OK);
  ASSERT_EQ(length, 3);
  EXPECT_EQ(list->get_length(nullptr), E_INVALIDARG);

  // The union comes in document order.
  const std::u16string expected[] = {u"Paper_Dimensions", u"8.50x11.00", u"8.27x11.69"};
  Ref<IXMLDOMNode> item;
  // The valid indexes are 0 to 2, so 3 is the first one past the end. An index out of range gives
  // S_FALSE and a null item, not an error.
  for (LONG i : {-1, 3, 1000}) {
    EXPECT_EQ(list->get_item(i, item.Out()), S_FALSE) << i;
    EXPECT_EQ(item.get(), nullptr);
  }
  EXPECT_EQ(list->get_item(0, nullptr), E_INVALIDARG);

  // nextNode walks from the position; get_item leaves it alone.
  ASSERT_EQ(list->nextNode(item.Out()), S_OK);
  EXPECT_EQ(Text(item.get()), expected[0]);
  ASSERT_EQ(list->get_item(2, item.Out()), S_OK);
  EXPECT_EQ(Text(item.get()), expected[2]);
  // If get_item(2) had moved the position, this call would not return the second item.
  ASSERT_EQ(list->nextNode(item.Out()), S_OK);
  EXPECT_EQ(Text(item.get()), expected[1]);
  ASSERT_EQ(list->nextNode(item.Out()), S_OK);
  EXPECT_EQ(Text(item.get()), expected[2]);
  EXPECT_EQ(list->nextNode(item.Out()), S_FALSE);
  EXPECT_EQ(item.get(), nullptr);
  // Once at the end, the list stays there until it is reset.
  EXPECT_EQ(list->nextNode(item.Out()), S_FALSE);
  EXPECT_EQ(list->nextNode(nullptr), E_INVALIDARG);

  EXPECT_EQ(list->reset(), S_OK);
  // After the reset, the walk has to return the complete list again from its first item.
  for (const std::u16string& text : expected) {
    ASSERT_EQ(list->nextNode(item.Out()), S_OK);
    EXPECT_EQ(Text(item.get()), text);
  }
}

}  // namespace
}  // namespace xmltest
