/*
 * Runs the user PJL insertion against a scene printer and compares what reaches the spooler with
 * the bytes of a file on a temporary drive. The file's path comes from a per-user registry value
 * whose key is built from the printer's GUID and the insertion name in the settings. Each test
 * breaks or varies one link of that chain, and the teardown checks that no file or printer handle
 * stays open.
 */
#include "core/xlrender/userpjlinsertion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/devmode/privatedevmode.h"
#include "platform/kernel/kernel_testing.h"
#include "platform/registry/registry_testing.h"
#include "tests/core/xlrender/pjlscene.h"

namespace {

constexpr char16_t kInsertFile[] = u"C:\\Users\\alice\\insert.pjl";
// The key path chains the fixed root, the printer's GUID, BCM and the insertion name, so the last
// part must equal the name stored in the settings by SetUp.
const std::u16string kInsertionKey = std::u16string(u"Software\\Quorvel-Tandris\\") +
                                     pjlscene::kGuid + u"\\BCM\\Finishing";

class UserPJLInsertionTest : public pjlscene::PJLScene {
 protected:
  void SetUp() override {
    PJLScene::SetUp();
    std::filesystem::create_directories(root_.Host(u"C:\\Users\\alice"));
    SetGuid();
    SetLocation(kInsertFile);
    settings().SetText(kPdmPJLInsertionName, u"Finishing");
    // Taken last in SetUp, so handles that the scene itself holds count as the baseline.
    handles_ = kernel_testing::OpenHandleCount();
  }
  void TearDown() override {
    EXPECT_EQ(kernel_testing::OpenHandleCount(), handles_) << "every file closed";
    EXPECT_EQ(spooler_testing::OpenPrinterHandleCount(), 1u) << "only the scene's printer";
    PJLScene::TearDown();
  }
  static void SetLocation(const std::u16string& path) {
    registry_testing::SetValue(HKEY_CURRENT_USER, kInsertionKey, u"PJLLocation",
                               typedvalue::Text(path));
  }
  void Insert() { common_.WriteUserPJLInsertion(&devobj_, &settings(), FALSE); }
  size_t handles_ = 0;
};

TEST_F(UserPJLInsertionTest, FileBytesArriveUnchanged) {
  std::string bytes;
  // NUL, escape and 0xFF in turn would expose any text handling, such as stopping at a zero byte
  // or converting characters.
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i % 3 == 0 ? 0x00 : i % 3 == 1 ? 0x1B : 0xFF);
  root_.WriteFile(kInsertFile, bytes);
  Insert();
  EXPECT_EQ(Spooled(), bytes);
  Insert();
  EXPECT_EQ(Spooled(), bytes + bytes) << "once per callback";
}

TEST_F(UserPJLInsertionTest, LargerFilesGoInPieces) {
  std::string bytes(10000, '\0');
  // The values repeat only every 256 bytes, so a piece that is lost, doubled or out of order
  // breaks the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  root_.WriteFile(kInsertFile, bytes);
  Insert();
  EXPECT_EQ(Spooled(), bytes);
  EXPECT_GT(sink_.WriteCount(), 1u);
}

TEST_F(UserPJLInsertionTest, PipesFoldersAndDevicesGiveNothing) {
  const std::u16string pipe = u"C:\\Users\\alice\\pipe";
  // A FIFO without a writer blocks a plain open for reading, so a regression here shows up as a
  // hanging test.
  ASSERT_EQ(::mkfifo(root_.Host(pipe).c_str(), 0600), 0);
  for (const std::u16string& path : {pipe, std::u16string(u"C:\\Users\\alice")}) {
    SetLocation(path);
    Insert();  // must not wait for a writer
    EXPECT_EQ(sink_.WriteCount(), 0u);
  }
}

TEST_F(UserPJLInsertionTest, MissingPiecesInsertNothing) {
  root_.WriteFile(kInsertFile, "@PJL SET X=1\n");
  // An empty insertion name.
  settings().SetText(kPdmPJLInsertionName, u"");
  Insert();
  EXPECT_EQ(sink_.WriteCount(), 0u);
  // No such insertion key.
  settings().SetText(kPdmPJLInsertionName, u"Other");
  Insert();
  EXPECT_EQ(sink_.WriteCount(), 0u);
  // No GUID: the key would be "Software\Quorvel-Tandris\\BCM".
  settings().SetText(kPdmPJLInsertionName, u"Finishing");
  spooler_testing::SetPrinterData(pjlscene::kPrinter, u"QVPresetRoot", u"QVRestrictedUserGuid",
                                  typedvalue::Text(u""));
  // The value sits under the very key that an empty GUID would produce, so silence proves that the
  // GUID is checked and not that the key is absent.
  registry_testing::SetValue(HKEY_CURRENT_USER, u"Software\\Quorvel-Tandris\\\\BCM\\Finishing",
                             u"PJLLocation", typedvalue::Text(kInsertFile));
  Insert();
  EXPECT_EQ(sink_.WriteCount(), 0u);
  // No settings.
  SetGuid();
  common_.WriteUserPJLInsertion(&devobj_, nullptr, FALSE);
  EXPECT_EQ(sink_.WriteCount(), 0u);
  // With everything restored the same scene does insert, which shows that the silence above came
  // from the missing pieces.
  Insert();
  EXPECT_EQ(Spooled(), "@PJL SET X=1\n");
}

TEST_F(UserPJLInsertionTest, EmptyOrMissingFilesAndNoLocation) {
  root_.WriteFile(kInsertFile, "");
  Insert();
  SetLocation(u"C:\\Users\\alice\\missing.pjl");
  Insert();
  // A number in place of the text is no location, although the value exists.
  registry_testing::SetValue(HKEY_CURRENT_USER, kInsertionKey, u"PJLLocation",
                             typedvalue::Dword(7));
  Insert();
  EXPECT_EQ(sink_.WriteCount(), 0u);
}

TEST_F(UserPJLInsertionTest, LocationWithoutTerminatorIsReadWithinItsBytes) {
  root_.WriteFile(kInsertFile, "@PJL SET X=1\n");
  const std::u16string path(kInsertFile);
  // The bytes cover the characters only, with no terminating zero, yet the value is marked REG_SZ.
  // The reader has to go by the stored size.
  std::vector<BYTE> raw(reinterpret_cast<const BYTE*>(path.data()),
                        reinterpret_cast<const BYTE*>(path.data() + path.size()));
  registry_testing::SetValue(HKEY_CURRENT_USER, kInsertionKey, u"PJLLocation",
                             typedvalue::Binary(raw, REG_SZ));
  Insert();
  EXPECT_EQ(Spooled(), "@PJL SET X=1\n");
}

TEST_F(UserPJLInsertionTest, StoreBuildsItsKeyPath) {
  UserPJLInsertionStore store;
  EXPECT_EQ(std::u16string(store.KeyPath()), u"");
  EXPECT_TRUE(store.Open(pjlscene::kPrinter, &settings()));
  EXPECT_EQ(std::u16string(store.KeyPath()),
            std::u16string(u"Software\\Quorvel-Tandris\\") + pjlscene::kGuid + u"\\BCM");
  UserPJLInsertionStore unknown;
  EXPECT_FALSE(unknown.Open(u"No Such Printer", &settings()));
}

}  // namespace
