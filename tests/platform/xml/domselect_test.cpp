// XPath selections in the forms the configuration reader uses.
#include <gtest/gtest.h>

#include <vector>

#include "domfixture.h"
#include "platform/base/paths.h"

namespace xmltest {
namespace {

// Adds text extraction to the inherited helpers One, All, Count and Text. Several tests narrow
// `doc_` to a single element first and then select relative to it, so a selection that used the
// wrong context node shows up as a wrong count or text.
class SelectTest : public ConfigDomTest {
 protected:
  // The texts of the nodes that `query` selects from `from`, in list order.
  std::vector<std::u16string> Texts(IXMLDOMNode* from, const std::u16string& query) {
    std::vector<std::u16string> texts;
    Ref<IXMLDOMNodeList> list = All(from, query);
    LONG length = 0;
    // Without a list or a length the result stays empty, so a caller that expects texts fails its
    // comparison instead of calling through a null pointer.
    if (!list || list->get_length(&length) != S_OK) return texts;
    for (LONG i = 0; i < length; ++i) {
      Ref<IXMLDOMNode> item;
      EXPECT_EQ(list->get_item(i, item.Out()), S_OK);
      texts.push_back(Text(item.get()));
    }
    return texts;
  }
};

TEST_F(SelectTest, ComponentGateComparesTheNameExactly) {
  Ref<IXMLDOMNode> component = One(doc_.get(), u"device/software/component[name = 'Velko']");
  ASSERT_TRUE(component);
  EXPECT_EQ(Text(One(component.get(), u"name").get()), u"Velko");

  struct Miss {
    const char16_t* text;
    const char16_t* query;
  };
  // A null `text` runs the query on the fixture's own document; otherwise the text is loaded as a
  // document for that one case.
  for (const Miss& m : {
           // The first two queries miss on letter case and on the path: the document node's child
           // is `device`, so a relative path starting at `software` finds nothing.
           Miss{nullptr, u"device/software/component[name = 'velko']"},
           Miss{nullptr, u"software/component[name = 'Velko']"},
           // Document element of another name.
           Miss{u"<root><software><component><name>Velko</name></component></software></root>",
                u"device/software/component[name = 'Velko']"},
           // Blanks around the name are part of its string value.
           Miss{u"<device><software><component><name> Velko </name></component></software>"
                u"</device>",
                u"device/software/component[name = 'Velko']"},
       }) {
    SCOPED_TRACE(paths::Utf8(m.query));
    Ref<IXMLDOMDocument> other;
    // `from` only borrows its node. `other` is declared outside the `if` so that a loaded document
    // is still held when the query runs.
    IXMLDOMNode* from = doc_.get();
    if (m.text != nullptr) {
      other = Load(m.text);
      from = other.get();
    }
    Ref<IXMLDOMNode> none;
    Bstr query(m.query);
    // No match is S_FALSE, which SUCCEEDED() accepts, so callers have to test for S_OK or for a
    // null node.
    EXPECT_EQ(from->selectSingleNode(query.get(), none.Out()), S_FALSE);
    EXPECT_EQ(none.get(), nullptr);
  }
}

TEST_F(SelectTest, AbsolutePathsFromTheComponentSeeTheWholeDocument) {
  Ref<IXMLDOMNode> component = One(doc_.get(), u"device/software/component[name = 'Velko']");
  ASSERT_TRUE(component);
  // A leading `//` starts at the root of the document that holds the context node, not at the
  // context node itself.
  EXPECT_EQ(Count(component.get(), u"//helper/features/feature"), 2);
  EXPECT_EQ(Texts(component.get(), u"//helper/Command_Callback/Callback/Value"),
            (std::vector<std::u16string>{u"51", u"60"}));
  EXPECT_EQ(Count(component.get(), u"//helper/Command_Store/Command"), 1);

  // A helper outside the component element is found as well.
  Ref<IXMLDOMDocument> doc = Load(
      u"<device><helper><features><feature><name>F</name></feature></features></helper>"
      u"<software><component><name>Velko</name></component></software></device>");
  Ref<IXMLDOMNode> gate = One(doc.get(), u"device/software/component[name = 'Velko']");
  ASSERT_TRUE(gate);
  EXPECT_EQ(Texts(gate.get(), u"//helper/features/feature/name"),
            (std::vector<std::u16string>{u"F"}));
}

TEST_F(SelectTest, RelativeChildSelectionsInDocumentOrder) {
  // Two features match; the single-node call gives the first in document order, which the name
  // ManualDuplex confirms.
  Ref<IXMLDOMNode> feature = One(doc_.get(), u"//helper/features/feature");
  ASSERT_TRUE(feature);
  EXPECT_EQ(Text(One(feature.get(), u"name").get()), u"ManualDuplex");
  Ref<IXMLDOMNode> group = One(feature.get(), u"prn_grp");
  ASSERT_TRUE(group);
  // The count is taken from the feature, which has two groups; `group` is the first of them, and
  // the fname count below belongs to that one alone.
  EXPECT_EQ(Count(feature.get(), u"prn_grp"), 2);
  EXPECT_EQ(Count(group.get(), u"fname"), 2);
  Ref<IXMLDOMNode> fname = One(group.get(), u"fname");
  ASSERT_TRUE(fname);
  EXPECT_EQ(Count(fname.get(), u"option"), 3);
  // Children only: no option elements of other groups, no deeper names.
  EXPECT_EQ(Count(feature.get(), u"option"), 0);
  EXPECT_EQ(Count(feature.get(), u"name"), 1);
}

TEST_F(SelectTest, SwitchDescendantNamesAndCaseDefault) {
  // Positions count from one, so `feature[2]` is the second of the two features.
  Ref<IXMLDOMNode> margins = One(doc_.get(), u"//helper/features/feature[2]");
  ASSERT_TRUE(margins);
  // switch//name: the switch's own name, then every case's name.
  EXPECT_EQ(Texts(margins.get(), u"switch//name"),
            (std::vector<std::u16string>{u"Paper_Dimensions", u"8.50x11.00", u"8.27x11.69"}));
  Ref<IXMLDOMNode> sw = One(margins.get(), u"switch");
  ASSERT_TRUE(sw);
  // Starting below `case` drops Paper_Dimensions, because that name is a child of the switch and
  // not of a case.
  EXPECT_EQ(Texts(sw.get(), u"case//name"),
            (std::vector<std::u16string>{u"8.50x11.00", u"8.27x11.69"}));
  Ref<IXMLDOMNode> fallback = One(sw.get(), u"case_default");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(Text(One(fallback.get(), u"data").get()), u"0_0_0_0");
}

TEST_F(SelectTest, NoMatchIsAnEmptyListOrSFalse) {
  Ref<IXMLDOMNode> feature = One(doc_.get(), u"//feature");
  ASSERT_TRUE(feature);
  Ref<IXMLDOMNodeList> list = All(feature.get(), u"case_default");
  ASSERT_TRUE(list);
  // Starts at -1 so that the 0 checked below must have been written by get_length.
  LONG length = -1;
  EXPECT_EQ(list->get_length(&length), S_OK);
  EXPECT_EQ(length, 0);
  Ref<IXMLDOMNode> none;
  // An empty list ends on the first nextNode with S_FALSE, the same answer selectSingleNode gives
  // for no match.
  EXPECT_EQ(list->nextNode(none.Out()), S_FALSE);
  Bstr query(u"case_default");
  EXPECT_EQ(feature->selectSingleNode(query.get(), none.Out()), S_FALSE);
  EXPECT_EQ(none.get(), nullptr);
}

TEST_F(SelectTest, BadExpressionsFail) {
  // The first three are not complete expressions. The other four are valid XPath but yield a
  // number, a string, a number and a boolean; a selection needs a node set, so these fail with
  // E_FAIL too.
  for (const char16_t* q :
       {u"", u"feature[", u"//", u"count(//feature)", u"'text'", u"1 + 2", u"name = 'Velko'"}) {
    SCOPED_TRACE(paths::Utf8(q));
    Bstr query(q);
    Ref<IXMLDOMNodeList> list;
    EXPECT_EQ(doc_->selectNodes(query.get(), list.Out()), E_FAIL);
    EXPECT_EQ(list.get(), nullptr);
    Ref<IXMLDOMNode> node;
    EXPECT_EQ(doc_->selectSingleNode(query.get(), node.Out()), E_FAIL);
    EXPECT_EQ(node.get(), nullptr);
  }
  Ref<IXMLDOMNode> node;
  // A null query or a null result pointer is an argument error, kept apart from the E_FAIL of a
  // bad expression.
  EXPECT_EQ(doc_->selectSingleNode(nullptr, node.Out()), E_INVALIDARG);
  Bstr query(u"//feature");
  EXPECT_EQ(doc_->selectSingleNode(query.get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(doc_->selectNodes(query.get(), nullptr), E_INVALIDARG);
}

TEST_F(SelectTest, AttributeAndTextNodesCanBeSelected) {
  // An attribute's text is its whole value: the semicolon inside "ALPHA 100; BETA 200" does not
  // split it into two results.
  EXPECT_EQ(Texts(doc_.get(), u"//prn_grp/@models"),
            (std::vector<std::u16string>{u"ALPHA 100; BETA 200", u"GAMMA 300"}));
  // The predicate picks the callback by its Value child, and `text()` then selects the text node
  // itself. The leading `<` is character data, so the text comes back in parsed form.
  EXPECT_EQ(Texts(doc_.get(), u"//Callback[Value = '60']/Select_Command/text()"),
            (std::vector<std::u16string>{u"<1B45 %sTextXRes"}));
}

}  // namespace
}  // namespace xmltest
