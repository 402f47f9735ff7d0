/*
 * Checks the record that a CVelkoException carries: function, file path, file name, line and error
 * code. The tests fill it through the setters or the constructor and read it back through the
 * getters. The file name is a position inside the object's own file text, so the tests look at
 * where the pointer lies as well as at what it says, above all after copies. Each test builds its
 * own objects, and no state passes between tests.
 */
#include "shared/strings/velkoexception.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/winerror.h"

namespace {

// The file name lies inside the object's own file text.
bool FileNameIsOwn(const CVelkoDebugInfo& info) {
  const char* file = info.GetFile();
  const char* name = info.GetFileName();
  return name >= file && name < file + CVelkoDebugInfo::kTextSize;
}

TEST(CVelkoException, ThrownExceptionHasInitialDebugPart) {
  try {
    throw CVelkoException(ERROR_INVALID_DATA);
  } catch (const CVelkoException& e) {
    EXPECT_STREQ(e.GetFunction(), "NULL");
    EXPECT_STREQ(e.GetFile(), "NULL");
    EXPECT_STREQ(e.GetFileName(), "NULL");
    EXPECT_EQ(e.GetLine(), 0);
    EXPECT_EQ(e.GetErrorCode(), ERROR_INVALID_DATA);
    EXPECT_TRUE(FileNameIsOwn(e));
    return;
  }
  FAIL() << "not caught by type";
}

TEST(CVelkoException, FileNameIsTheTextAfterTheLastBackslash) {
  struct Case {
    const char* file;
    const char* name;
  };
  // A backslash at index 0 counts as a separator, a forward slash does not. A path that ends in a
  // backslash has nothing after it, so the whole path serves as the name.
  const std::vector<Case> cases = {
      {"C:\\src\\shared\\strings.cpp", "strings.cpp"},
      {"\\x", "x"},
      {"C:\\src\\", "C:\\src\\"},
      {"strings.cpp", "strings.cpp"},
      {"src/shared/strings.cpp", "src/shared/strings.cpp"},
      {"", ""},
  };
  // One object takes all the cases in turn, so each SetFile has to replace both the old text and
  // the old file name.
  CVelkoException e(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    e.SetFile(c.file);
    EXPECT_STREQ(e.GetFile(), c.file);
    EXPECT_STREQ(e.GetFileName(), c.name);
  }
  // NULL keeps the text and its file name.
  e.SetFile("a\\b.cpp");
  e.SetFile(nullptr);
  EXPECT_STREQ(e.GetFile(), "a\\b.cpp");
  EXPECT_STREQ(e.GetFileName(), "b.cpp");
}

TEST(CVelkoException, TextsAreCutTo259Characters) {
  const std::string longText(300, 'f');
  CVelkoException e(0);
  e.SetFunction(longText.c_str());
  EXPECT_EQ(std::string(e.GetFunction()), longText.substr(0, 259));
  // The 250 letters and the backslash use 251 of the 259 places, which leaves room for 8 of the 49
  // 'n'. The file name comes from the cut text.
  const std::string longPath = std::string(250, 'd') + "\\" + std::string(49, 'n');
  e.SetFile(longPath.c_str());
  EXPECT_EQ(std::string(e.GetFile()), longPath.substr(0, 259));
  EXPECT_EQ(std::string(e.GetFileName()), std::string(8, 'n'));
  e.SetFunction(nullptr);
  EXPECT_EQ(std::string(e.GetFunction()), longText.substr(0, 259));
}

TEST(CVelkoException, CopiesOwnTheirFileName) {
  auto original = std::make_unique<CVelkoException>(ERROR_OUTOFMEMORY);
  original->SetFunction("Build");
  original->SetFile("C:\\src\\velko.cpp");
  original->SetLine(42);

  CVelkoException copied(*original);
  CVelkoException assigned(ERROR_INVALID_DATA);
  assigned = *original;
  // The source is destroyed before the copies are read, so a file name pointer copied as it was
  // would now dangle.
  original.reset();

  for (const CVelkoException* e : {&copied, &assigned}) {
    EXPECT_STREQ(e->GetFunction(), "Build");
    EXPECT_STREQ(e->GetFile(), "C:\\src\\velko.cpp");
    EXPECT_STREQ(e->GetFileName(), "velko.cpp");
    EXPECT_EQ(e->GetLine(), 42);
    EXPECT_EQ(e->GetErrorCode(), ERROR_OUTOFMEMORY);
    EXPECT_TRUE(FileNameIsOwn(*e));
  }
  // Self-assignment must leave the file name intact.
  assigned = assigned;
  EXPECT_STREQ(assigned.GetFileName(), "velko.cpp");
}

TEST(CVelkoException, ErrorCodeCanBeChanged) {
  CVelkoException e(ERROR_INVALID_DATA);
  e.SetErrorCode(ERROR_INVALID_PARAMETER);
  EXPECT_EQ(e.GetErrorCode(), ERROR_INVALID_PARAMETER);
  try {
    throw e;
  } catch (const CVelkoDebugInfo& info) {
    // Catching by reference keeps the whole object, so the cast from the base still reaches the
    // error code.
    EXPECT_EQ(dynamic_cast<const CVelkoException&>(info).GetErrorCode(), ERROR_INVALID_PARAMETER);
  }
}

}  // namespace
