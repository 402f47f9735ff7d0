// Whole jobs through the module: the built-in sample and every example job
// print, and their output decodes with the project's reader from the PJL
// header to the closing PJL.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <turbojpeg.h>

#include "host/imagefiles.h"
#include "host/pclxlreader.h"
#include "host/rastergenerator.h"
#include "tests/tools/xlprint/xlprintrun.h"

namespace {

using xlprinttest::ReadBytes;
using xlprinttest::RunXlprint;
using xlprinttest::TempDir;

constexpr std::uint8_t kBeginSession = 0x41, kEndSession = 0x42, kBeginPage = 0x43,
                       kEndPage = 0x44, kOpenDataSource = 0x48, kCloseDataSource = 0x49,
                       kBeginImage = 0xB0, kReadImage = 0xB1;
constexpr std::uint16_t kMediaSize = 0x25, kOrientation = 0x28, kPageCopies = 0x31,
                        kColorDepth = 0x62, kCompressMode = 0x65, kSourceWidth = 0x6C,
                        kUnitsPerMeasure = 0x89, kDuplexPageMode = 0x35;

struct Printed {
  xlprinttest::Run run;
  pclxl::Job job;
  std::vector<std::uint8_t> bytes;
};

Printed Print(const std::vector<std::string>& args, const TempDir& dir) {
  Printed p;
  std::vector<std::string> all = args;
  all.insert(all.end(), {"--reproducible", "-o", dir.File("out.pxl")});
  p.run = RunXlprint(all);
  if (p.run.status != 0) return p;
  p.bytes = ReadBytes(dir.File("out.pxl"));
  const pclxl::ReadResult r = pclxl::ReadJob(p.bytes);
  EXPECT_TRUE(r.ok) << r.error;
  p.job = r.job;
  return p;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines) {
    if (l == line) return true;
  }
  return false;
}

// The frame that every job has: PJL header with the switch to PCL XL, the
// stream header, one session with its data source, pages with media and
// orientation, EndPage with copies, the end of the session and the closing
// PJL.
void ExpectWholeJob(const pclxl::Job& job, size_t pages, std::int64_t units, std::int64_t mediaSize,
                    std::int64_t copies) {
  EXPECT_TRUE(HasLine(job.pjlLines, "@PJL ENTER LANGUAGE=PCLXL"));
  EXPECT_EQ(job.streamHeader.rfind(") QV-PCL XL;", 0), 0u) << job.streamHeader;
  ASSERT_FALSE(job.ops.empty());
  EXPECT_EQ(job.ops.front().code, kBeginSession);
  EXPECT_EQ(job.ops.front().Find(kUnitsPerMeasure)->value.Int(0), units);
  EXPECT_EQ(job.All(kOpenDataSource).size(), 1u);
  ASSERT_GE(job.ops.size(), 2u);
  EXPECT_EQ(job.ops[job.ops.size() - 2].code, kCloseDataSource);
  EXPECT_EQ(job.ops.back().code, kEndSession);
  const auto begins = job.All(kBeginPage);
  const auto ends = job.All(kEndPage);
  ASSERT_EQ(begins.size(), pages);
  ASSERT_EQ(ends.size(), pages);
  for (const pclxl::Operator* b : begins) {
    ASSERT_TRUE(b->Has(kMediaSize));
    EXPECT_EQ(b->Find(kMediaSize)->value.Int(), mediaSize);
    EXPECT_TRUE(b->Has(kOrientation));
  }
  for (const pclxl::Operator* e : ends) {
    ASSERT_TRUE(e->Has(kPageCopies));
    EXPECT_EQ(e->Find(kPageCopies)->value.Int(), copies);
  }
  EXPECT_TRUE(HasLine(job.trailingLines, "@PJL EOJ"));
}

std::map<std::int64_t, int> Compressions(const pclxl::Job& job) {
  std::map<std::int64_t, int> out;
  bool inImage = false;
  for (const auto& op : job.ops) {
    if (op.code == kBeginImage) inImage = true;
    if (op.code == kReadImage && inImage) {
      ++out[op.Has(kCompressMode) ? op.Find(kCompressMode)->value.Int() : 0];
      inImage = false;
    }
  }
  return out;
}

TEST(PrintJob, SampleJobIsWholeWithImagesWatermarkAndCopies) {
  TempDir dir;
  const Printed p = Print({}, dir);
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  ExpectWholeJob(p.job, 1, 600, 2, 2);
  // The photo goes out as the JPEG file itself; the transparent graphic as
  // colour with a 1-bit mask: the colour, the mask and the colour again.
  const auto compressions = Compressions(p.job);
  EXPECT_EQ(compressions.at(2), 1);
  EXPECT_EQ(compressions.count(7), 0u);
  const auto images = p.job.All(kBeginImage);
  ASSERT_EQ(images.size(), 4u);
  EXPECT_EQ(images[2]->Find(kColorDepth)->value.Int(), 0);  // e1Bit: the mask
  EXPECT_EQ(images[1]->Find(kSourceWidth)->value.Int(), 400);
  EXPECT_EQ(images[3]->Find(kSourceWidth)->value.Int(), 400);
  // The watermark's text goes out in a soft font.
  const pclxl::FontReadResult fonts = pclxl::ReadFonts(p.job);
  ASSERT_TRUE(fonts.ok) << fonts.error;
  EXPECT_FALSE(fonts.texts.empty());
  // Each letter of "SAMPLE" carries its own glyph, none of them .notdef.
  ASSERT_EQ(fonts.fonts.size(), 1u);
  std::set<unsigned> glyphs;
  for (char letter : std::string("SAMPLE")) {
    const pclxl::FontCharacter* c = fonts.fonts[0].Find(static_cast<std::uint8_t>(letter));
    ASSERT_NE(c, nullptr) << letter;
    ASSERT_GE(c->data.size(), 6u);
    const unsigned glyph = (c->data[4] << 8) | c->data[5];
    EXPECT_NE(glyph, 0u) << letter;
    glyphs.insert(glyph);
  }
  EXPECT_EQ(glyphs.size(), 6u);
  // Progress and summary on standard error.
  EXPECT_NE(p.run.err.find("page 1/1: "), std::string::npos) << p.run.err;
  EXPECT_NE(p.run.err.find("printed 1 page, 2 copies, "), std::string::npos) << p.run.err;
}

TEST(PrintJob, TwoRunsGiveTheSameBytes) {
  TempDir a, b;
  const Printed first = Print({"--job", xlprinttest::ExamplesDir() + "/duplex-report.toml"}, a);
  const Printed second = Print({"--job", xlprinttest::ExamplesDir() + "/duplex-report.toml"}, b);
  ASSERT_EQ(first.run.status, 0) << first.run.err;
  ASSERT_EQ(second.run.status, 0) << second.run.err;
  EXPECT_EQ(first.bytes, second.bytes);
}

struct ExampleCase {
  const char* file;
  size_t pages;
  std::int64_t mediaSize;
  std::int64_t copies;
};

class ExampleJob : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(ExampleJob, PrintsWhole) {
  TempDir dir;
  const Printed p = Print({"--printer", xlprinttest::ExamplesDir() + "/printer.toml", "--job",
                           xlprinttest::ExamplesDir() + "/" + GetParam().file},
                          dir);
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  ExpectWholeJob(p.job, GetParam().pages, 600, GetParam().mediaSize, GetParam().copies);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleJob,
                         ::testing::Values(ExampleCase{"sample.toml", 1, 2, 2},
                                           ExampleCase{"text-and-lines.toml", 1, 0, 1},
                                           ExampleCase{"photo.toml", 1, 2, 1},
                                           ExampleCase{"duplex-report.toml", 8, 2, 1},
                                           ExampleCase{"stored-job.toml", 1, 2, 1},
                                           ExampleCase{"png-transparency.toml", 1, 2, 2}));

// On a device that handles PNG transparency the graphic goes out as PNG
// data (compression 7) in one image, without a mask.
TEST(PrintJob, PngTransparencyOnTheDeviceSendsPngData) {
  TempDir dir;
  const Printed png = Print({"--job", xlprinttest::ExamplesDir() + "/png-transparency.toml"}, dir);
  ASSERT_EQ(png.run.status, 0) << png.run.err;
  const auto compressions = Compressions(png.job);
  EXPECT_EQ(compressions.at(2), 1);
  EXPECT_EQ(compressions.at(7), 1);
  EXPECT_EQ(png.job.All(kBeginImage).size(), 2u);
}

// With page pre-analysis the plug-in ends each page's recording pass with
// FALSE and the host plays the page again: still one BeginPage and one
// EndPage per page, with the page's images.
TEST(PrintJob, PreAnalysedPagesAreWrittenOnce) {
  TempDir dir;
  const std::string job = dir.File("pre.toml");
  std::ofstream(job) << "[job]\nspool = \"emf\"\nfeatures = { QVPreAnalysis = \"On\" }\n"
                        "[[page]]\n[[page.draw]]\ncall = \"StretchBlt\"\n"
                        "raster = { kind = \"photo\", width = 64, height = 48, format = \"jpeg\" }\n"
                        "rect = [100, 100, 740, 580]\n[[page]]\n";
  const Printed p = Print({"--job", job}, dir);
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  ExpectWholeJob(p.job, 2, 600, 2, 1);
  EXPECT_EQ(p.job.All(kBeginImage).size(), 1u);
}

// A parallelogram blit comes back into the stretch hook, which leaves that
// one image to Unidrv; the next image takes the plug-in's path again.
TEST(PrintJob, ParallelogramBlitIsLeftToUnidrv) {
  TempDir dir;
  const std::string job = dir.File("plg.toml");
  const std::string draw =
      "[[page.draw]]\ncall = \"%s\"\nraster = { kind = \"photo\", width = 64, height = 48, "
      "format = \"jpeg\" }\nrect = [100, 100, 740, 580]\n";
  auto call = [&](const char* name) {
    std::string d = draw;
    d.replace(d.find("%s"), 2, name);
    return d;
  };
  std::ofstream(job) << "[[page]]\n" + call("PlgBlt") + call("StretchBlt");
  const Printed p = Print({"--job", job}, dir);
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  EXPECT_EQ(p.job.All(kBeginImage).size(), 1u);
  EXPECT_NE(p.run.err.find("left to Unidrv: DrvPlgBlt 1, DrvStretchBlt 1\n"), std::string::npos)
      << p.run.err;
}

// The data of every image of the job, in the order of its ReadImage, with
// its compression.
std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> ImageData(const pclxl::Job& job) {
  std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> out;
  for (const auto& op : job.ops) {
    if (op.code != kReadImage) continue;
    out.emplace_back(op.Has(kCompressMode) ? op.Find(kCompressMode)->value.Int() : 0,
                     op.AllData());
  }
  return out;
}

// The JPEG decodes without a warning: its data is whole.
bool DecodesWhole(const std::vector<std::uint8_t>& jpeg) {
  tjhandle tj = tjInitDecompress();
  int width = 0, height = 0, sampling = 0, colours = 0;
  bool ok = tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width,
                                &height, &sampling, &colours) == 0;
  if (ok) {
    std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    ok = tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), pixels.data(),
                       width, 0, height, TJPF_RGB, 0) == 0;
  }
  tjDestroy(tj);
  return ok;
}

// A photo file handed over whole goes to the printer as it is; the same file
// cut in half (no end-of-image marker) is decoded and its raster sent, so
// that the printer never gets a JPEG it cannot finish.
TEST(PrintJob, OnlyAWholeJpegFileIsPassedThrough) {
  TempDir dir;
  const host::Raster raster = host::GenerateRaster({host::RasterKind::kPhoto, 640, 480, 7});
  const std::vector<std::uint8_t> whole = host::EncodeJpeg(raster, 85);
  ASSERT_GT(whole.size(), 1000u);
  const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + long(whole.size() / 2));
  struct Case { const char* name; const std::vector<std::uint8_t>* file; };
  for (const Case& k : {Case{"whole.jpg", &whole}, Case{"cut.jpg", &cut}}) {
    std::ofstream(dir.File(k.name), std::ios::binary)
        .write(reinterpret_cast<const char*>(k.file->data()), std::streamsize(k.file->size()));
    const std::string job = dir.File(std::string(k.name) + ".toml");
    std::ofstream(job) << "[[page]]\n[[page.draw]]\ncall = \"StretchBlt\"\nimage = \"" +
                              dir.File(k.name) + "\"\nrect = [100, 100, 1380, 1060]\n";
    const Printed p =
        Print({"--printer", xlprinttest::ExamplesDir() + "/printer.toml", "--job", job}, dir);
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    const auto images = ImageData(p.job);
    ASSERT_EQ(images.size(), 1u) << k.name;
    const bool isWhole = k.file == &whole;
    if (isWhole) {
      EXPECT_EQ(images[0].first, 2);  // eJPEGCompression
      EXPECT_EQ(images[0].second, whole);
    } else {
      EXPECT_NE(images[0].second, cut);
      // A JPEG made here from the raster may go out instead, but whole.
      if (images[0].first == 2) {
        EXPECT_TRUE(DecodesWhole(images[0].second));
      }
    }
  }
}

TEST(PrintJob, DuplexPagesCarryTheirDuplexMode) {
  TempDir dir;
  const Printed p = Print({"--job", xlprinttest::ExamplesDir() + "/duplex-report.toml"}, dir);
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  for (const pclxl::Operator* b : p.job.All(kBeginPage)) EXPECT_TRUE(b->Has(kDuplexPageMode));
}

TEST(PrintJob, StoredJobHoldsWithItsPin) {
  TempDir dir;
  const Printed p = Print({"--job", xlprinttest::ExamplesDir() + "/stored-job.toml"}, dir);
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  EXPECT_TRUE(HasLine(p.job.pjlLines, "@PJL SET HOLDTYPE=PRIVATE"));
  EXPECT_TRUE(HasLine(p.job.pjlLines, "@PJL SET HOLDKEY=\"4711\""));
}

TEST(PrintJob, FailingSpoolWriteGivesNoOutput) {
  TempDir dir;
  const auto run = RunXlprint({"--job", xlprinttest::ExamplesDir() + "/photo.toml", "-q", "-o",
                               dir.File("out.pxl")},
                              20000);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("xlprint: cannot write " + dir.File("out.pxl") + ": File too large"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(dir.Entries(), 0u);
}

TEST(PrintJob, ListingShowsTheWholeJob) {
  TempDir dir;
  const Printed p = Print({}, dir);
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  const auto list = RunXlprint({"--list", dir.File("out.pxl")});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("PJL     @PJL ENTER LANGUAGE=PCLXL\n"), std::string::npos);
  EXPECT_NE(list.out.find("  BeginPage "), std::string::npos);
  EXPECT_NE(list.out.find("  EndSession\n"), std::string::npos);
}

}  // namespace
