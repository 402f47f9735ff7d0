// The document classes in the COM class table.
#include <gtest/gtest.h>

#include "domfixture.h"
#include "platform/base/winerror.h"
#include "platform/com/com_testing.h"
#include "platform/com/combase.h"
#include "platform/xml/xml_testing.h"

namespace xmltest {
namespace {

// Runs each test inside an initialised COM apartment. The base class is set up first and torn down
// last, so its leak checks also cover what happens while COM is shutting down.
class DocumentClassTest : public DomTest {
 protected:
  void SetUp() override {
    DomTest::SetUp();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // Registering before each test also restores a class that an earlier test took out.
    xml_testing::RegisterDocumentClasses();
  }
  void TearDown() override {
    CoUninitialize();
    DomTest::TearDown();
  }
};

TEST_F(DocumentClassTest, EveryDocumentClassCreatesADocument) {
  for (const CLSID* clsid : {&CLSID_DOMDocument60, &CLSID_DOMDocument, &CLSID_DOMDocumentLegacy}) {
    // Declared inside the loop, so each document is released before the next class is tried.
    Ref<IXMLDOMDocument> doc;
    ASSERT_EQ(
        CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, doc.OutVoid()),
        S_OK);
    Bstr xml(u"<a>b</a>");
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(doc->loadXML(xml.get(), &ok), S_OK);
    EXPECT_EQ(Text(doc.get()), u"b");
  }
  Ref<IXMLDOMDocument2> doc2;
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IXMLDOMDocument2, doc2.OutVoid()),
            S_OK);
}

TEST_F(DocumentClassTest, DocumentsCannotBeAggregated) {
  Ref<IXMLDOMDocument> outer;
  ASSERT_EQ(CreateXMLDOMDocument(IID_IXMLDOMDocument, outer.OutVoid()), S_OK);
  Ref<IUnknown> inner;
  // A non-null outer object asks for aggregation, which has to fail and leave the out pointer
  // null.
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, outer.get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             inner.OutVoid()),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(inner.get(), nullptr);
  // The one live object is outer; the refused creation left none behind.
  EXPECT_EQ(xml_testing::LiveObjectCount(), 1u);
}

TEST_F(DocumentClassTest, RegistrationBringsBackAClassThatWasTakenOut) {
  com_testing::UnregisterClass(CLSID_DOMDocument);
  Ref<IXMLDOMDocument> doc;
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                             doc.OutVoid()),
            REGDB_E_CLASSNOTREG);
  // The other classes are still registered at this point, so registering must also cope with
  // classes already in the table.
  xml_testing::RegisterDocumentClasses();
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                             doc.OutVoid()),
            S_OK);
}

}  // namespace
}  // namespace xmltest
