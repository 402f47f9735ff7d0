// Creating documents and loading texts into them.
#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>

#include "domfixture.h"
#include "platform/base/paths.h"
#include "platform/xml/xml_testing.h"

namespace xmltest {
namespace {

using DocumentTest = DomTest;

// COM only promises a stable pointer for IUnknown. This test asks for more: the node and document
// interfaces must share that same address.
TEST_F(DocumentTest, AnswersTheDocumentInterfacesWithOneObject) {
  Ref<IXMLDOMDocument2> doc2;
  ASSERT_EQ(CreateXMLDOMDocument(IID_IXMLDOMDocument2, doc2.OutVoid()), S_OK);
  Ref<IUnknown> unknown;
  Ref<IXMLDOMNode> node;
  Ref<IXMLDOMDocument> doc;
  ASSERT_EQ(doc2->QueryInterface(IID_IUnknown, unknown.OutVoid()), S_OK);
  ASSERT_EQ(doc2->QueryInterface(IID_IXMLDOMNode, node.OutVoid()), S_OK);
  ASSERT_EQ(doc2->QueryInterface(IID_IXMLDOMDocument, doc.OutVoid()), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(doc2.get()));
  EXPECT_EQ(static_cast<void*>(node.get()), static_cast<void*>(doc2.get()));
  EXPECT_EQ(static_cast<void*>(doc.get()), static_cast<void*>(doc2.get()));

  // The document answers its own interfaces only.
  Ref<IXMLDOMNodeList> list;
  EXPECT_EQ(doc2->QueryInterface(IID_IXMLDOMNodeList, list.OutVoid()), E_NOINTERFACE);
  EXPECT_EQ(list.get(), nullptr);
  // A null out pointer is an error even for an interface that the object does answer.
  EXPECT_EQ(doc2->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(DocumentTest, CreationRefusesOtherInterfacesWithoutKeepingAnObject) {
  Ref<IXMLDOMNamedNodeMap> map;
  EXPECT_EQ(CreateXMLDOMDocument(IID_IXMLDOMNamedNodeMap, map.OutVoid()), E_NOINTERFACE);
  EXPECT_EQ(map.get(), nullptr);
  EXPECT_EQ(CreateXMLDOMDocument(IID_IXMLDOMDocument, nullptr), E_POINTER);
  // The refused interface and the null out pointer must both leave no object alive.
  EXPECT_EQ(xml_testing::LiveObjectCount(), 0u);
}

// Uses a bare pointer and not Ref, because the test balances the count by hand: creation gives 1,
// AddRef makes it 2, and two releases end the object.
TEST_F(DocumentTest, ReferenceCountsReleaseTheObjectAtZero) {
  IXMLDOMDocument* doc = nullptr;
  ASSERT_EQ(CreateXMLDOMDocument(IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc)), S_OK);
  EXPECT_EQ(doc->AddRef(), 2u);
  EXPECT_EQ(doc->Release(), 1u);
  EXPECT_EQ(xml_testing::LiveObjectCount(), 1u);
  EXPECT_EQ(doc->Release(), 0u);
  EXPECT_EQ(xml_testing::LiveObjectCount(), 0u);
}

// How each fixture file fares when it is read the way the configuration
// reader reads it: the bytes taken as ANSI text and handed to loadXML.
struct FileCase {
  // The expected result serves both for loadXML and for the queries that follow it.
  const char* file;
  HRESULT expected;
};

// Googletest finds this overload by argument lookup and prints the file name in place of the raw
// bytes of the structure.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.file; }

class LoadFileTest : public DomTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(LoadFileTest, LoadsOrFailsCleanly) {
  const FileCase& c = GetParam();
  Ref<IXMLDOMDocument> doc = LoadFixture(c.file, c.expected);
  // Load returns the document even when loadXML failed, so a null here means that creation itself
  // went wrong.
  ASSERT_TRUE(doc);
  // A loaded document passes the component gate; a failed one is empty.
  Ref<IXMLDOMNode> gate;
  Bstr query(u"device/software/component[name = 'Velko']");
  // selectSingleNode answers S_FALSE when nothing matches, so the load's own expected result fits
  // here too: S_OK for a loaded file, S_FALSE for an emptied document.
  EXPECT_EQ(doc->selectSingleNode(query.get(), gate.Out()), c.expected);
  Ref<IXMLDOMNode> any;
  Bstr all(u"//*");
  EXPECT_EQ(doc->selectSingleNode(all.get(), any.Out()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadFileTest,
    ::testing::Values(FileCase{"config.xml", S_OK}, FileCase{"crlf.xml", S_OK},
                      // The declaration names UTF-16, but the text is already
                      // UTF-16: the declaration changes nothing.
                      FileCase{"declared-utf16.xml", S_OK}, FileCase{"malformed.xml", S_FALSE},
                      FileCase{"empty.xml", S_FALSE},
                      // The mark's three bytes become three characters before
                      // the declaration.
                      FileCase{"utf8-bom.xml", S_FALSE},
                      // The text ends at the first NUL byte, after "\xFF\xFE<".
                      FileCase{"utf16le.xml", S_FALSE},
                      // Document type declarations are refused.
                      FileCase{"doctype.xml", S_FALSE}),
    [](const ::testing::TestParamInfo<FileCase>& info) {
      // Test names may hold only letters, digits and underscores, so the part before the dot is
      // converted: declared-utf16.xml becomes declared_utf16.
      std::string name;
      // The loop ends only at a dot, so each file name in the list must contain one; the names
      // must also differ before it.
      for (const char* p = info.param.file; *p != '.'; ++p)
        name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
      return name;
    });

TEST_F(DocumentTest, LoadsUtf16TextWhateverTheDeclarationSays) {
  // The UTF-16 file decoded as UTF-16, and a text whose declaration names a
  // single-byte encoding while holding a character beyond it.
  Ref<IXMLDOMDocument> doc = Load(Utf16LeText(ReadFixture("utf16le.xml")));
  EXPECT_EQ(Text(One(doc.get(), u"device/software/component/name").get()), u"Velko");
  // Of the three characters only U+00E9 exists in the named encoding, and U+1F600 takes two UTF-16
  // units. All of them must come back unchanged.
  doc = Load(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u4E2D\u00E9\U0001F600</a>");
  EXPECT_EQ(Text(doc.get()), u"\u4E2D\u00E9\U0001F600");
}

TEST_F(DocumentTest, TextsThatAreNotDocumentsFail) {
  // Each text breaks one rule, among them a missing or second root element, a mismatched end tag,
  // a repeated attribute, an undeclared entity and a forbidden control character.
  for (const char16_t* text :
       {u"", u"   ", u"just text", u"<a>", u"<a></b>", u"<a/><b/>", u"<a x='1' x='2'/>",
        u"<a>&undeclared;</a>", u"<?xml version=\"1.0\"?>", u"<a>\u0001</a>"}) {
    SCOPED_TRACE(paths::Utf8(text));
    // Load does the checking; the document it returns is released at the end of the statement.
    Load(text, S_FALSE);
  }
}

TEST_F(DocumentTest, NestingBeyondTheLibraryLimitFailsCleanly) {
  // The parser's default depth limit holds; 200 levels are well within it.
  auto nested = [](int depth) {
    // A depth of 2 gives <e><e>x</e></e>, so the text is well formed at any depth.
    std::u16string text;
    for (int i = 0; i < depth; ++i) text += u"<e>";
    text += u"x";
    for (int i = 0; i < depth; ++i) text += u"</e>";
    return text;
  };
  Ref<IXMLDOMDocument> doc = Load(nested(200));
  EXPECT_EQ(Text(doc.get()), u"x");
  // The text is well formed, so only its depth can make this load fail.
  Load(nested(100000), S_FALSE);
}

TEST_F(DocumentTest, NullTextFailsAndNullFlagIsRefused) {
  Ref<IXMLDOMDocument> doc;
  ASSERT_EQ(CreateXMLDOMDocument(IID_IXMLDOMDocument, doc.OutVoid()), S_OK);
  // Starts as true, so the false seen below must have been written by loadXML.
  VARIANT_BOOL ok = VARIANT_TRUE;
  // A null text counts as a failed load, not as a bad argument; only the null flag below is
  // refused with an error.
  EXPECT_EQ(doc->loadXML(nullptr, &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  Bstr xml(u"<a/>");
  EXPECT_EQ(doc->loadXML(xml.get(), nullptr), E_INVALIDARG);
}

TEST_F(DocumentTest, FailedLoadEmptiesTheDocument) {
  Ref<IXMLDOMDocument> doc = LoadFixture("config.xml");
  // Shows that there was content to lose; otherwise the zero count after the failed load would
  // prove nothing.
  ASSERT_EQ(Count(doc.get(), u"//feature"), 2);
  Bstr bad(u"<device>");
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(doc->loadXML(bad.get(), &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_EQ(Count(doc.get(), u"//feature"), 0);
  EXPECT_EQ(Text(doc.get()), u"");
}

TEST_F(DocumentTest, NodesOutliveTheDocumentAndItsNextLoad) {
  Ref<IXMLDOMNode> name;
  Ref<IXMLDOMNodeList> features;
  {
    // The inner scope drops the document after it has loaded another text, so from then on only
    // the node and the list keep the first tree alive.
    Ref<IXMLDOMDocument> doc = LoadFixture("config.xml");
    name = One(doc.get(), u"//switch/name");
    features = All(doc.get(), u"//feature");
    Bstr other(u"<other/>");
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(doc->loadXML(other.get(), &ok), S_OK);
    EXPECT_EQ(Count(doc.get(), u"//feature"), 0);
  }
  EXPECT_EQ(Text(name.get()), u"Paper_Dimensions");
  Ref<IXMLDOMNode> parent;
  ASSERT_EQ(name->get_parentNode(parent.Out()), S_OK);
  // Moving up to the parent and querying from it shows that the whole old tree survives, not just
  // the node that was held.
  EXPECT_EQ(Count(parent.get(), u"case"), 2);
  Ref<IXMLDOMNode> second;
  ASSERT_EQ(features->get_item(1, second.Out()), S_OK);
  EXPECT_EQ(Text(One(second.get(), u"name").get()), u"QV_Emulate_Margins");
}

TEST_F(DocumentTest, LoadFaultsForTheReadersErrorPaths) {
  Ref<IXMLDOMDocument> doc;
  ASSERT_EQ(CreateXMLDOMDocument(IID_IXMLDOMDocument, doc.OutVoid()), S_OK);
  Bstr xml(u"<a/>");
  VARIANT_BOOL ok = VARIANT_TRUE;
  xml_testing::SetLoadFault(xml_testing::LoadFault::Fail);
  EXPECT_EQ(doc->loadXML(xml.get(), &ok), E_FAIL);
  EXPECT_EQ(ok, VARIANT_FALSE);
  xml_testing::SetLoadFault(xml_testing::LoadFault::Throw);
  // The failed call above cleared the flag, so it is set again to show that loadXML writes false
  // before it throws.
  ok = VARIANT_TRUE;
  EXPECT_THROW(doc->loadXML(xml.get(), &ok), std::exception);
  EXPECT_EQ(ok, VARIANT_FALSE);
  // The same document must load normally once the fault is lifted.
  xml_testing::SetLoadFault(xml_testing::LoadFault::None);
  EXPECT_EQ(doc->loadXML(xml.get(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
}

}  // namespace
}  // namespace xmltest
