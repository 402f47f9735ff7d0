// Whole JPEG and PNG files in a job: CMYK JPEGs print whether the printer
// takes the file or the host decodes it, a cut or damaged file is named in
// the messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <utility>
#include <string>

#include "host/imagefiles.h"
#include "host/pclxlreader.h"
#include "host/rastergenerator.h"
#include "tests/support/cmykjpeg.h"
#include "tests/support/xlimagedata.h"
#include "tests/tools/xlprint/xlprintrun.h"

namespace {

using xlprinttest::ReadBytes;
using xlprinttest::RunXlprint;
using xlprinttest::TempDir;

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A job of one page that draws `image` (a path) with StretchBlt; the
// printer's JPEG pass-through as given.
std::string OneImageJob(const TempDir& dir, const std::string& image, const char* passthrough) {
  const std::string job = dir.File("job.toml");
  std::ofstream(job) << "[job]\ncapabilities = { JPEGPassthrough = \"" << passthrough
                     << "\", PNGPassthrough = \"" << passthrough << "\" }\n[[page]]\n[[page.draw]]\ncall = \"StretchBlt\"\nimage = \"" << image
                     << "\"\nrect = [100, 100, 740, 580]\n";
  return job;
}

// Four quadrants of full cyan, magenta and yellow ink and half black.
constexpr std::uint32_t kWidth = 64, kHeight = 48;
std::vector<std::uint8_t> QuadrantInks() {
  std::vector<std::uint8_t> inks(kWidth * kHeight * 4, 0);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const int q = (x >= kWidth / 2 ? 1 : 0) + (y >= kHeight / 2 ? 2 : 0);
      inks[(y * kWidth + x) * 4 + q] = q == 3 ? 128 : 255;
    }
  }
  return inks;
}

// The colours the four quadrants show on paper, red, green, blue.
struct Colour {
  int r, g, b;
};
constexpr Colour kQuadrantColours[4] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {127, 127, 127}};
constexpr std::pair<std::uint32_t, std::uint32_t> kQuadrantCentres[4] = {
    {kWidth / 4, kHeight / 4}, {3 * kWidth / 4, kHeight / 4}, {kWidth / 4, 3 * kHeight / 4},
    {3 * kWidth / 4, 3 * kHeight / 4}};

// The same JPEG photo each time.
std::vector<std::uint8_t> PhotoJpeg() {
  return host::EncodeJpeg(host::GenerateRaster({host::RasterKind::kPhoto, kWidth, kHeight, 5}), 90);
}

// The page's image of a job that drew the CMYK quadrants.
xlimage::Image PrintCmyk(const TempDir& dir, bool adobe, const char* passthrough) {
  WriteFile(dir.File("cmyk.jpg"), testsupport::EncodeCmykJpeg(kWidth, kHeight, QuadrantInks(), adobe));
  const auto run = RunXlprint({"--job", OneImageJob(dir, "cmyk.jpg", passthrough), "-q",
                               "--reproducible", "-o", dir.File("out.pxl")});
  EXPECT_EQ(run.status, 0) << run.err;
  const pclxl::ReadResult r = pclxl::ReadJob(ReadBytes(dir.File("out.pxl")));
  EXPECT_TRUE(r.ok) << r.error;
  xlimage::Image img = xlimage::Decode(r.job, 0);
  EXPECT_TRUE(img.ok) << img.error;
  EXPECT_EQ(r.job.All(0xB0).size(), 1u);  // BeginImage
  if (img.ok) {
    EXPECT_EQ(img.width, kWidth);
    EXPECT_EQ(img.height, kHeight);
    EXPECT_EQ(img.components, 3);
  }
  return img;
}

// Without pass-through the host decodes the file, plain or inverted, and
// hands the plug-in the very colours of the inks.
class HostDecodedCmykJpeg : public ::testing::TestWithParam<bool> {};

TEST_P(HostDecodedCmykJpeg, PrintsItsColours) {
  TempDir dir;
  const xlimage::Image img = PrintCmyk(dir, GetParam(), "disabled");
  ASSERT_TRUE(img.ok && img.components == 3);
  for (int q = 0; q < 4; ++q) {
    const std::uint8_t* p = img.At(kQuadrantCentres[q].first, kQuadrantCentres[q].second);
    EXPECT_NEAR(p[0], kQuadrantColours[q].r, 8) << "quadrant " << q;
    EXPECT_NEAR(p[1], kQuadrantColours[q].g, 8) << "quadrant " << q;
    EXPECT_NEAR(p[2], kQuadrantColours[q].b, 8) << "quadrant " << q;
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndAdobe, HostDecodedCmykJpeg, ::testing::Bool());

// With pass-through the file goes to the plug-in whole and its own CMYK
// path (the four-input colour table, which takes inverted samples) turns
// it into an RGB raster of the file's size: each ink keeps its hue.
TEST(PassedThroughCmykJpeg, AdobeFilePrintsItsHues) {
  TempDir dir;
  const xlimage::Image img = PrintCmyk(dir, true, "enabled");
  ASSERT_TRUE(img.ok && img.components == 3);
  auto at = [&](int q) {
    const std::uint8_t* p = img.At(kQuadrantCentres[q].first, kQuadrantCentres[q].second);
    return Colour{p[0], p[1], p[2]};
  };
  const Colour cyan = at(0), magenta = at(1), yellow = at(2), grey = at(3);
  EXPECT_LT(cyan.r, std::min(cyan.g, cyan.b) - 64);
  EXPECT_LT(magenta.g, std::min(magenta.r, magenta.b) - 64);
  EXPECT_LT(yellow.b, std::min(yellow.r, yellow.g) - 64);
  EXPECT_LT(std::max({grey.r, grey.g, grey.b}) - std::min({grey.r, grey.g, grey.b}), 16);
  EXPECT_GT(grey.r, 64);
  EXPECT_LT(grey.r, 224);
}

TEST(PassedThroughCmykJpeg, PlainFilePrints) {
  TempDir dir;
  EXPECT_TRUE(PrintCmyk(dir, false, "enabled").ok);
}

// A JPEG whose header is cut short is named as such, not as a size
// problem, and nothing is printed.
TEST(DamagedImageFile, CutHeaderSaysSo) {
  TempDir dir;
  const std::vector<std::uint8_t> jpeg = PhotoJpeg();
  for (size_t cut : {size_t{3}, size_t{20}, size_t{150}}) {
    WriteFile(dir.File("cut.jpg"), std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + cut));
    for (const char* passthrough : {"enabled", "disabled"}) {
      const auto run = RunXlprint({"--job", OneImageJob(dir, "cut.jpg", passthrough), "-q", "-o",
                                   dir.File("out.pxl")});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "xlprint: cannot read image " + dir.File("cut.jpg") +
                             ": JPEG: the header is incomplete; no output written\n")
          << cut << " bytes, pass-through " << passthrough;
    }
  }
}

// The libraries' warnings about a damaged file name the file, whether the
// host decodes it or the plug-in takes it whole.
struct WarningCase {
  const char* file;
  const char* passthrough;
  const char* warning;
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.file << " pass-through " << c.passthrough; }

class DamagedImageWarning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(DamagedImageWarning, NamesTheFile) {
  TempDir dir;
  const std::vector<std::uint8_t> jpeg = PhotoJpeg();
  // Image data cut off: the file ends a third before its end marker.
  WriteFile(dir.File("cutdata.jpg"),
            std::vector<std::uint8_t>(jpeg.begin(), jpeg.end() - jpeg.size() / 3));
  // A text chunk whose checksum is wrong, after the header chunk.
  std::vector<std::uint8_t> png =
      host::EncodePng(host::GenerateRaster({host::RasterKind::kLineArt, kWidth, kHeight, 5}));
  const std::vector<std::uint8_t> text = {0, 0, 0, 7, 't', 'E', 'X', 't', 'T', 'i', 't', 'l', 'e', 0, 'x', 1, 2, 3, 4};
  png.insert(png.begin() + 33, text.begin(), text.end());
  WriteFile(dir.File("badtext.png"), png);

  const WarningCase& c = GetParam();
  const auto run = RunXlprint({"--job", OneImageJob(dir, c.file, c.passthrough), "-q", "-o",
                               dir.File("out.pxl")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string prefix = dir.File(c.file) + ": ";
  EXPECT_NE(run.err.find(prefix + c.warning + "\n"), std::string::npos) << run.err;
  // Every other line is the summary or the output's name.
  size_t start = 0;
  while (start < run.err.size()) {
    const size_t end = run.err.find('\n', start);
    const std::string line = run.err.substr(start, end - start);
    EXPECT_TRUE(line.rfind(prefix, 0) == 0 || line.rfind("printed ", 0) == 0 ||
                line.rfind("wrote ", 0) == 0)
        << line;
    start = end == std::string::npos ? run.err.size() : end + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    HostAndPlugin, DamagedImageWarning,
    ::testing::Values(WarningCase{"cutdata.jpg", "disabled", "Premature end of JPEG file"},
                      WarningCase{"badtext.png", "disabled", "tEXt: CRC error"},
                      WarningCase{"badtext.png", "enabled", "tEXt: CRC error"}));

}  // namespace
