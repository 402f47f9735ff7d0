// Helpers of the XML DOM tests: owners of references and BSTRs, fixture
// texts, and a test base that checks that nothing handed out was kept.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/xml/msxmldom.h"

namespace xmltest {

// Owns one reference of an interface.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  T** Out() {
    reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Owns a BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::u16string& text);
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(s_); }

  BSTR* Out() {
    SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }
  BSTR get() const { return s_; }
  std::u16string str() const { return std::u16string(s_, SysStringLen(s_)); }

 private:
  BSTR s_ = nullptr;
};

// The bytes of tests/data/xml/<name>.
std::string ReadFixture(const char* name);

// Bytes as the configuration reader turns them into text with the ANSI code
// page: one unit per byte, up to the first NUL.  The fixtures hold no byte
// in 0x80-0x9F, the one range where code page 1252 and Latin-1 differ.
std::u16string AnsiText(const std::string& bytes);

// Little-endian UTF-16 bytes after a byte-order mark, as units.
std::u16string Utf16LeText(const std::string& bytes);

// Every test starts and ends with no DOM object alive and as many BSTRs as
// before it.
class DomTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new document loaded with `text`; fails the test unless loadXML
  // answers `expected`.
  Ref<IXMLDOMDocument> Load(const std::u16string& text, HRESULT expected = S_OK);
  Ref<IXMLDOMDocument> LoadFixture(const char* name, HRESULT expected = S_OK) {
    return Load(AnsiText(ReadFixture(name)), expected);
  }

  // The node that `query` selects first from `from` (a failed test and NULL
  // when there is none).
  Ref<IXMLDOMNode> One(IXMLDOMNode* from, const std::u16string& query);
  Ref<IXMLDOMNodeList> All(IXMLDOMNode* from, const std::u16string& query);
  LONG Count(IXMLDOMNode* from, const std::u16string& query);

  // get_text of the node; "<null>" when the call fails.
  std::u16string Text(IXMLDOMNode* node);
  // The text of the attribute as the configuration reader reads it
  // (attribute map, named item, string node value); "<missing>" when the
  // element has no such attribute.
  std::u16string Attribute(IXMLDOMNode* element, const std::u16string& name);

 private:
  long strings_ = 0;
};

// A DomTest with tests/data/xml/config.xml loaded into doc_.
class ConfigDomTest : public DomTest {
 protected:
  void SetUp() override {
    DomTest::SetUp();
    doc_ = LoadFixture("config.xml");
    ASSERT_TRUE(doc_);
  }
  void TearDown() override {
    doc_.reset();
    DomTest::TearDown();
  }

  Ref<IXMLDOMDocument> doc_;
};

}  // namespace xmltest
