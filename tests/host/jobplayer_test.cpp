// The job player hands a whole JPEG file to the plug-in after reading only
// its header: the pixels the host decodes for a pass-through job do not
// grow with the image, while a job that the host must decode costs the
// image's pixels.  Each job plays in a child process, as xlprint plays one
// job per process.
#include "host/jobplayer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/descriptionreader.h"
#include "host/imagefiles.h"
#include "host/rastergenerator.h"

namespace {

struct Played {
  bool ok = false;
  std::uint64_t decodedBytes = 0;
};

// Plays a one-image job in a child process; what the child reports.
Played PlayImageJob(const std::string& folder, const std::string& image, const char* passthrough) {
  const std::string job = "[job]\ncapabilities = { JPEGPassthrough = \"" + std::string(passthrough) +
                          "\" }\n[[page]]\n[[page.draw]]\ncall = \"StretchBlt\"\nimage = \"" + image +
                          "\"\nrect = [100, 100, 740, 580]\n";
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    close(fds[0]);
    Played played;
    const std::uint64_t before = host::DecodedPixelBytes();
    host::DescriptionReader printerReader, jobReader;
    auto printer = printerReader.LoadText(host::kSamplePrinterToml, "printer.toml")
                       ? host::ReadPrinterDescription(printerReader)
                       : std::nullopt;
    auto description = jobReader.LoadText(job, folder + "/job.toml")
                           ? host::ReadJobDescription(jobReader)
                           : std::nullopt;
    if (printer && description) {
      host::PlayOptions options;
      options.modulePath = std::string(QV_BINARY_DIR) + "/driver/qvk6r507.so";
      options.outputPath = folder + "/out.pxl";
      const host::PlayResult result = host::PlayJob(*printer, *description, options);
      if (!result.ok) std::fprintf(stderr, "%s\n", result.error.c_str());
      played.ok = result.ok;
    }
    played.decodedBytes = host::DecodedPixelBytes() - before;
    const ssize_t n = write(fds[1], &played, sizeof played);
    _exit(n == sizeof played ? 0 : 1);
  }
  close(fds[1]);
  Played played;
  if (read(fds[0], &played, sizeof played) != sizeof played) played = {};
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return played;
}

class JobPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvplayerXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string WriteJpeg(std::uint32_t width, std::uint32_t height) {
    const std::string path = dir_ + "/photo" + std::to_string(width) + ".jpg";
    const auto jpeg = host::EncodeJpeg(host::GenerateRaster({host::RasterKind::kPhoto, width, height, 3}), 80);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                static_cast<std::streamsize>(jpeg.size()));
    return path;
  }

  std::string dir_;
};

TEST_F(JobPlayerTest, PassThroughJobDecodesNoPixelsWhateverTheImageSize) {
  for (auto [width, height] : {std::pair{64u, 48u}, {2400u, 1800u}}) {
    const std::string jpeg = WriteJpeg(width, height);
    const Played through = PlayImageJob(dir_, jpeg, "enabled");
    EXPECT_TRUE(through.ok);
    EXPECT_EQ(through.decodedBytes, 0u) << width << " x " << height;
    // The same file on a printer that does not take JPEG files: the host
    // decodes it once, straight into the 24-bit rows it hands over (each
    // padded to whole DWORDs), with no four-byte raster beside them.
    const Played decoded = PlayImageJob(dir_, jpeg, "disabled");
    EXPECT_TRUE(decoded.ok);
    const std::uint64_t stride = (std::uint64_t{width} * 3 + 3) / 4 * 4;
    EXPECT_EQ(decoded.decodedBytes, stride * height) << width << " x " << height;
  }
}

}  // namespace
