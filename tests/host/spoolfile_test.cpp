// The job's output file appears only when the whole job was written.
#include "host/spoolfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

class SpoolFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvspoolXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }

  std::string dir_;
};

TEST_F(SpoolFileTest, CommitRenamesAndKeepsEveryByte) {
  const std::string out = dir_ + "/job.pxl";
  host::SpoolFile f;
  ASSERT_TRUE(f.Open(out));
  EXPECT_FALSE(fs::exists(out));
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string piece = "piece " + std::to_string(i) + "\n";
    ASSERT_TRUE(f.Write(piece.data(), piece.size()));
    expected += piece;
  }
  const std::string big(200000, 'x');  // larger than the buffer
  ASSERT_TRUE(f.Write(big.data(), big.size()));
  expected += big;
  EXPECT_EQ(f.BytesWritten(), expected.size());
  ASSERT_TRUE(f.Commit()) << f.Error();
  std::ifstream in(out, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(SpoolFileTest, AbandonedJobLeavesNothing) {
  {
    host::SpoolFile f;
    ASSERT_TRUE(f.Open(dir_ + "/job.pxl"));
    ASSERT_TRUE(f.Write("abc", 3));
  }
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(SpoolFileTest, FolderThatCannotBeWrittenIsNamed) {
  host::SpoolFile f;
  EXPECT_FALSE(f.Open(dir_ + "/missing/job.pxl"));
  EXPECT_EQ(f.Error(), "cannot create " + dir_ + "/missing/job.pxl: No such file or directory");
  EXPECT_FALSE(f.Write("a", 1));
  EXPECT_FALSE(f.Commit());
}

// A write that the file system refuses (here: past the process's file-size
// limit) fails the file for good and removes it.  Runs in a child process so
// that the limit stays there.
TEST_F(SpoolFileTest, FailedWriteFailsTheJobAndRemovesTheFile) {
  const std::string out = dir_ + "/job.pxl";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    host::SpoolFile f;
    if (!f.Open(out)) _exit(10);
    const std::string chunk(70000, 'y');
    f.Write(chunk.data(), chunk.size());
    f.Write(chunk.data(), chunk.size());
    if (f.Write("z", 1)) _exit(13);  // refused after the failure
    if (f.Commit()) _exit(11);
    if (f.Error() != "cannot write " + out + ": File too large") _exit(12);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Entries(), 0u);
}

// A link whose target does not exist yet makes the target; the temporary
// file lies beside the target, not beside the link.
TEST_F(SpoolFileTest, DanglingLinkGetsItsTarget) {
  fs::create_directory(dir_ + "/jobs");
  fs::create_symlink(dir_ + "/jobs/new.pxl", dir_ + "/out.pxl");
  host::SpoolFile f;
  ASSERT_TRUE(f.Open(dir_ + "/out.pxl")) << f.Error();
  EXPECT_FALSE(f.Direct());
  EXPECT_EQ(f.TemporaryPath().rfind(dir_ + "/jobs/.new.pxl.", 0), 0u) << f.TemporaryPath();
  ASSERT_TRUE(f.Write("abc", 3));
  ASSERT_TRUE(f.Commit()) << f.Error();
  EXPECT_TRUE(fs::is_symlink(dir_ + "/out.pxl"));
  EXPECT_EQ(fs::file_size(dir_ + "/jobs/new.pxl"), 3u);
}

TEST_F(SpoolFileTest, UnusablePathsAreNamed) {
  fs::create_symlink("b", dir_ + "/a");
  fs::create_symlink("a", dir_ + "/b");
  fs::create_directory(dir_ + "/folder");
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {dir_ + "/a", "cannot create " + dir_ + "/a: Too many levels of symbolic links"},
      {dir_ + "/folder", "cannot create " + dir_ + "/folder: Is a directory"},
  };
  for (const auto& c : cases) {
    host::SpoolFile f;
    EXPECT_FALSE(f.Open(c.path));
    EXPECT_EQ(f.Error(), c.error);
  }
  EXPECT_EQ(Entries(), 3u);
}

}  // namespace
