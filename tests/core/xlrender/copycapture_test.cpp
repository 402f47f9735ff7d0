#include "core/xlrender/copycapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/files/files_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "tests/core/xlrender/pjlscene.h"

namespace {

using pjlscene::PJLScene;

class CopyCaptureTest : public PJLScene {
 protected:
  void SetUp() override {
    PJLScene::SetUp();
    files_testing::Reset();
  }
  void TearDown() override {
    VEndCopyCapture(&block());
    files_testing::Reset();
    PJLScene::TearDown();
  }

  // Widens the path byte by byte, which suits the ASCII paths used here. The bound of 260 keeps
  // the read inside the limit even without a terminator.
  std::u16string CapturePath() const {
    return std::u16string(block_->szCapturePath,
                          block_->szCapturePath + strnlen(block_->szCapturePath, 260));
  }
  std::u16string CaptureFolder() const {
    const std::u16string path = CapturePath();
    return path.substr(0, path.rfind(u'\\'));
  }
  std::string Printed() const {
    const auto bytes = spooler_testing::WrittenBytes(printer_);
    return std::string(bytes.begin(), bytes.end());
  }
  // The job as Unidrv would write it: pieces of different sizes.
  std::string AppendJob() {
    std::string job;
    // 13 is odd, so i * 13 runs through all 256 byte values before repeating. Zero bytes are among
    // them, and code that took the job for text would cut it short.
    for (int i = 0; i < 9000; ++i) job.push_back(static_cast<char>(i * 13));
    // The pieces are 1, 10, 37, 118, 361, 1090 and 3277 bytes, 4894 together, and the last is cut
    // from 9838 to the 4106 left.
    for (size_t at = 0, n = 1; at < job.size(); at += n, n = n * 3 + 7) {
      n = std::min(n, job.size() - at);
      EXPECT_TRUE(BAppendToCopyCapture(&block(), job.data() + at, static_cast<DWORD>(n)));
    }
    return job;
  }
};

TEST_F(CopyCaptureTest, TheFileLivesInAFolderOfItsOwnThatOnlyTheUserCanRead) {
  ASSERT_TRUE(BStartCopyCapture(&block()));
  EXPECT_TRUE(block().bCopyCaptureOn);
  const std::u16string path = CapturePath();
  const std::u16string folder = CaptureFolder();
  // rfind with position 0 can match at the start alone, so a result of 0 means "begins with". The
  // rest of the folder name is not fixed.
  EXPECT_EQ(folder.rfind(u"C:\\Windows\\Temp\\QVC", 0), 0u) << std::string(folder.begin(), folder.end());
  EXPECT_EQ(path.rfind(folder + u"\\QV_", 0), 0u);
  ASSERT_TRUE(root_.Exists(path));
  struct stat st {};
  ASSERT_EQ(::stat(root_.Host(folder).c_str(), &st), 0);
  // 0077 masks the rights of group and others; none of them may be set.
  EXPECT_EQ(st.st_mode & 0077, 0u);
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 1u);

  VEndCopyCapture(&block());
  EXPECT_FALSE(block().bCopyCaptureOn);
  EXPECT_EQ(block().szCapturePath[0], '\0');
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 0u);
}

TEST_F(CopyCaptureTest, ReplaySendsEveryFurtherCopyWholeInPiecesAndCleansUp) {
  ASSERT_TRUE(BStartCopyCapture(&block()));
  const std::string job = AppendJob();
  EXPECT_EQ(root_.ReadFile(CapturePath()), job);

  // The 2 counts further copies, not the total. The live copy does not pass through the capture,
  // so two jobs are expected here and not three.
  EXPECT_TRUE(BReplayCopyCapture(&devobj_, &block(), 2));
  EXPECT_EQ(Printed(), job + job);
  // 9,000 bytes go as 4,096 + 4,096 + 808 for each copy.
  EXPECT_EQ(spooler_testing::WriteCount(printer_), 6u);
  EXPECT_FALSE(block().bCopyCaptureOn);
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 0u);
}

TEST_F(CopyCaptureTest, AShortAppendFailsTheCaptureAndNoCopyIsReplayed) {
  ASSERT_TRUE(BStartCopyCapture(&block()));
  ASSERT_TRUE(BAppendToCopyCapture(&block(), "PJL", 3));
  // The limit of 2 lies below the 7 bytes of the next append, so that write comes up short.
  files_testing::LimitWrites(2);
  EXPECT_FALSE(BAppendToCopyCapture(&block(), "XL-DATA", 7));
  files_testing::LimitWrites(files_testing::kUnlimitedWrites);
  // Failed: still on, so that the end of the document knows; the file is gone.
  EXPECT_TRUE(block().bCopyCaptureOn);
  EXPECT_EQ(block().szCapturePath[0], '\0');
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 0u);
  // Later output is not kept, and the replay sends nothing.
  EXPECT_TRUE(BAppendToCopyCapture(&block(), "more", 4));
  EXPECT_FALSE(BReplayCopyCapture(&devobj_, &block(), 2));
  EXPECT_EQ(spooler_testing::WriteCount(printer_), 0u);
  EXPECT_FALSE(block().bCopyCaptureOn);
}

// An append must open the existing file and not create one. Otherwise the new file would begin at
// "second", and the replay would print a job without its start.
TEST_F(CopyCaptureTest, AVanishedFileIsNotMadeAgainFromTheRestOfTheJob) {
  ASSERT_TRUE(BStartCopyCapture(&block()));
  ASSERT_TRUE(BAppendToCopyCapture(&block(), "first", 5));
  // Takes away the file but not its folder; the count of 0 at the end shows that the failed
  // capture removes the folder too.
  ASSERT_EQ(std::remove(root_.Host(CapturePath()).c_str()), 0);
  EXPECT_FALSE(BAppendToCopyCapture(&block(), "second", 6));
  EXPECT_EQ(block().szCapturePath[0], '\0');
  EXPECT_FALSE(BReplayCopyCapture(&devobj_, &block(), 1));
  EXPECT_EQ(spooler_testing::WriteCount(printer_), 0u);
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 0u);
}

// The length decides: null with 0 bytes is an empty append and the capture goes on, while null
// with 10 bytes fails it and clears the path.
TEST_F(CopyCaptureTest, ANullBufferWithBytesFailsTheCapture) {
  ASSERT_TRUE(BStartCopyCapture(&block()));
  EXPECT_TRUE(BAppendToCopyCapture(&block(), nullptr, 0));
  EXPECT_NE(block().szCapturePath[0], '\0');
  EXPECT_FALSE(BAppendToCopyCapture(&block(), nullptr, 10));
  EXPECT_EQ(block().szCapturePath[0], '\0');
}

TEST_F(CopyCaptureTest, ASpoolerThatFailsStopsTheReplayAtThatPiece) {
  ASSERT_TRUE(BStartCopyCapture(&block()));
  const std::string job = AppendJob();
  spooler_testing::Failure failure(spooler_testing::Call::kWritePrinter, ERROR_DISK_FULL);
  // Two writes pass and the third fails, so 2 * 4096 = 8192 bytes arrive. The remaining copies are
  // not tried, yet the file is still cleaned up.
  failure.skip = 2;
  spooler_testing::InjectFailure(failure);
  EXPECT_FALSE(BReplayCopyCapture(&devobj_, &block(), 3));
  // The first two pieces of the first further copy, then nothing.
  EXPECT_EQ(Printed(), job.substr(0, 8192));
  EXPECT_FALSE(block().bCopyCaptureOn);
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 0u);
}

struct StartFailureCase {
  const char* name;
  std::u16string tempPath;
  bool exists;  // the temporary folder is there
};

class CopyCaptureStartFailureTest : public CopyCaptureTest,
                                    public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(CopyCaptureStartFailureTest, LeavesTheCaptureOffAndNothingBehind) {
  // The parent folder is made in both cases so that its entries can be counted: one when the
  // case's own temporary folder stands in it, none when that is missing.
  std::filesystem::create_directories(root_.Host(u"C:\\Users\\a\\Temp"));
  if (GetParam().exists) std::filesystem::create_directories(root_.Host(GetParam().tempPath));
  files_testing::SetTempPath(GetParam().tempPath);
  EXPECT_FALSE(BStartCopyCapture(&block()));
  EXPECT_FALSE(block().bCopyCaptureOn);
  EXPECT_EQ(block().szCapturePath[0], '\0');
  EXPECT_EQ(root_.EntryCount(u"C:\\Users\\a\\Temp"), GetParam().exists ? 1u : 0u);
  if (GetParam().exists) {
    EXPECT_EQ(root_.EntryCount(GetParam().tempPath), 0u);
  }
  // Without a capture the replay has nothing to do.
  EXPECT_TRUE(BReplayCopyCapture(&devobj_, &block(), 2));
  EXPECT_EQ(spooler_testing::WriteCount(printer_), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyCaptureStartFailureTest,
    ::testing::Values(StartFailureCase{"MissingTempFolder", u"C:\\Users\\a\\Temp\\None", false},
                      // A folder name that the ANSI code page cannot spell.
                      StartFailureCase{"NoAnsiPath", u"C:\\Users\\a\\Temp\\\u65E5\u672C", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Once x.tmp is gone C:\Data is empty, so removing whatever empty folder held the file would take
// it as well. The end must tell the capture's own folder from others.
TEST_F(CopyCaptureTest, TheEndRemovesOnlyTheJobsOwnFolder) {
  std::filesystem::create_directories(root_.Host(u"C:\\Data"));
  root_.WriteFile(u"C:\\Data\\x.tmp", "x");
  block().bCopyCaptureOn = TRUE;
  std::strcpy(block().szCapturePath, "C:\\Data\\x.tmp");
  VEndCopyCapture(&block());
  EXPECT_FALSE(root_.Exists(u"C:\\Data\\x.tmp"));
  EXPECT_TRUE(root_.Exists(u"C:\\Data"));
  EXPECT_EQ(block().szCapturePath[0], '\0');
}

TEST_F(CopyCaptureTest, AStartEndsTheCaptureThatWasRunning) {
  ASSERT_TRUE(BStartCopyCapture(&block()));
  ASSERT_TRUE(BAppendToCopyCapture(&block(), "old job", 7));
  // Kept before the second start overwrites the path in the block. The new capture must use
  // another name, as the old one may no longer exist, and must begin empty.
  const std::u16string old = CapturePath();
  ASSERT_TRUE(BStartCopyCapture(&block()));
  EXPECT_FALSE(root_.Exists(old));
  EXPECT_EQ(root_.ReadFile(CapturePath()), "");
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 1u);
}

}  // namespace
