// Where xlprint writes: through a symbolic link to its target, straight
// into standard output, pipes and character devices, and never a temporary
// file left behind when a signal ends the job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/pclxlreader.h"
#include "tests/tools/xlprint/xlprintrun.h"

namespace {

namespace fs = std::filesystem;
using xlprinttest::ReadBytes;
using xlprinttest::RunXlprint;
using xlprinttest::TempDir;

constexpr std::uint8_t kBeginSession = 0x41, kEndSession = 0x42;

// A whole job: PJL, the session from its start to its end.
void ExpectWholeJob(const std::vector<std::uint8_t>& bytes) {
  const pclxl::ReadResult r = pclxl::ReadJob(bytes);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_FALSE(r.job.ops.empty());
  EXPECT_EQ(r.job.ops.front().code, kBeginSession);
  EXPECT_EQ(r.job.ops.back().code, kEndSession);
}

// Names in `folder` that start with a dot: temporary files.
std::vector<std::string> HiddenFiles(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string()[0] == '.') out.push_back(e.path().filename().string());
  }
  return out;
}

bool ChildExited(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

TEST(OutputFile, SymbolicLinkIsWrittenThroughToItsTarget) {
  TempDir dir;
  fs::create_directory(dir.File("jobs"));
  std::ofstream(dir.File("jobs/target.pxl")) << "old";
  // out.pxl -> link.pxl -> jobs/target.pxl, both relative.
  fs::create_symlink("jobs/target.pxl", dir.File("link.pxl"));
  fs::create_symlink("link.pxl", dir.File("out.pxl"));
  const auto run = RunXlprint({"-q", "-o", dir.File("out.pxl")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir.File("out.pxl")));
  EXPECT_TRUE(fs::is_symlink(dir.File("link.pxl")));
  EXPECT_EQ(fs::read_symlink(dir.File("out.pxl")), "link.pxl");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.File("jobs/target.pxl"))));
  ExpectWholeJob(ReadBytes(dir.File("jobs/target.pxl")));
  EXPECT_TRUE(HiddenFiles(dir.path()).empty());
  EXPECT_TRUE(HiddenFiles(dir.File("jobs")).empty());
}

TEST(OutputFile, DashIsStandardOutput) {
  TempDir dir;
  const auto run = RunXlprint({"-q", "-o", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectWholeJob(std::vector<std::uint8_t>(run.out.begin(), run.out.end()));
  EXPECT_NE(run.err.find("wrote standard output\n"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists("-"));
}

// A pipe is written as the job goes; it stays a pipe.
TEST(OutputFile, PipeIsWrittenDirectly) {
  TempDir dir;
  const std::string pipe = dir.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::vector<std::uint8_t> received;
  const auto run = RunXlprint({"-q", "-o", pipe}, 0, [&](pid_t pid) {
    const int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::uint8_t buffer[65536];
    while (std::chrono::steady_clock::now() < limit) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        received.insert(received.end(), buffer, buffer + n);
        continue;
      }
      if (n == 0 && !received.empty()) break;  // the writer closed it
      if (ChildExited(pid)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(fd);
  });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_fifo(pipe));
  ExpectWholeJob(received);
  EXPECT_TRUE(HiddenFiles(dir.path()).empty());
}

// A character device (here a null device made for the test, which needs
// the right to make device nodes) is written, not replaced.
TEST(OutputFile, CharacterDeviceIsWrittenDirectly) {
  TempDir dir;
  const std::string device = dir.File("null");
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  }
  const auto run = RunXlprint({"-q", "-o", device});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_character_file(device));
  EXPECT_TRUE(HiddenFiles(dir.path()).empty());
}

// A job ended by SIGINT, SIGTERM or SIGHUP removes its temporary file and
// ends with that signal.  The job waits on an image that is a pipe nobody
// writes, so it is surely under way when the signal comes.
class InterruptedJob : public ::testing::TestWithParam<int> {};

TEST_P(InterruptedJob, LeavesNoTemporaryFile) {
  TempDir dir;
  const std::string image = dir.File("image.jpg");
  ASSERT_EQ(mkfifo(image.c_str(), 0600), 0);
  const std::string job = dir.File("job.toml");
  std::ofstream(job) << "[[page]]\n[[page.draw]]\ncall = \"StretchBlt\"\nimage = \"image.jpg\"\n"
                        "rect = [100, 100, 740, 580]\n";
  bool sawTemporary = false;
  const auto run = RunXlprint({"--job", job, "-q", "-o", dir.File("out.pxl")}, 0, [&](pid_t pid) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!sawTemporary && std::chrono::steady_clock::now() < limit && !ChildExited(pid)) {
      for (const std::string& name : HiddenFiles(dir.path())) {
        sawTemporary = sawTemporary || name.rfind(".out.pxl.", 0) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Let it go on to the image, where it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, GetParam());
  });
  EXPECT_TRUE(sawTemporary);
  EXPECT_EQ(run.signal, GetParam()) << run.err;
  EXPECT_TRUE(HiddenFiles(dir.path()).empty());
  EXPECT_FALSE(fs::exists(dir.File("out.pxl")));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedJob, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

}  // namespace
