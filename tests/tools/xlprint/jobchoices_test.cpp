// What the job asks for reaches the page: its resolution (PJL, the
// session's units and the placement of images agree), grey pages for a
// monochrome job, and transparency that stays unpainted when the printer
// does not take PNG data.  Every stream is decoded with the project's PCL XL
// reader and image data back into pixels.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/pclxlreader.h"
#include "tests/support/deltarowreader.h"
#include "tests/tools/xlprint/xlprintrun.h"

namespace {

using xlprinttest::ReadBytes;
using xlprinttest::RunXlprint;
using xlprinttest::TempDir;

// Operator codes as they stand in the PCL XL stream, compared with Operator::code.
constexpr std::uint8_t kBeginSession = 0x41, kBeginImage = 0xB0, kReadImage = 0xB1,
                       kSetColorSpace = 0x6A, kSetCursor = 0x6B;
// Attribute numbers, looked up within one operator through Has and Find. They are a separate
// number space from the operator codes above.
constexpr std::uint16_t kColorSpace = 0x03, kPoint = 0x4C, kCompressMode = 0x65,
                        kDestinationSize = 0x67, kSourceWidth = 0x6C, kSourceHeight = 0x6B,
                        kUnitsPerMeasure = 0x89;
// Values of the ColorSpace attribute. They are 64 bits wide so that they compare directly with
// what Value::Int() is stored in.
constexpr std::int64_t kGray = 1, kRgb = 2;

std::string Examples() { return xlprinttest::ExamplesDir(); }

// The outcome of one xlprint run. The job stays empty when the run fails, so a test asserts on
// run.status before it looks at the operators.
struct Printed {
  xlprinttest::Run run;
  pclxl::Job job;
};

// Writes the job text into the test's folder, runs xlprint on it and parses the stream it wrote. A
// file the job names by a bare name, such as t.png, is put in the same folder as job.toml.
Printed Print(const TempDir& dir, const std::string& jobText,
              const std::string& printer = Examples() + "/printer.toml") {
  const std::string jobFile = dir.File("job.toml");
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // xlprint starts.
  std::ofstream(jobFile) << jobText;
  Printed p;
  p.run = RunXlprint({"--printer", printer, "--job", jobFile, "--reproducible", "-q", "-o",
                      dir.File("out.pxl")});
  // A refused job is a valid outcome for some tests, so a failed run is handed back as it is and
  // no stream is parsed.
  if (p.run.status != 0) return p;
  const pclxl::ReadResult r = pclxl::ReadJob(ReadBytes(dir.File("out.pxl")));
  EXPECT_TRUE(r.ok) << r.error;
  p.job = r.job;
  return p;
}

// Compares whole lines, so a line setting 600 dpi is not satisfied by one that merely begins the
// same way.
bool HasLine(const pclxl::Job& job, const std::string& line) {
  for (const std::string& l : job.pjlLines) {
    if (l == line) return true;
  }
  return false;
}

// One image as placed on the page: where its cursor was set, its size there
// and its source, all in the stream's own units.
struct PlacedImage {
  // Kept as doubles so that a test can divide by the resolution and get inches without integer
  // truncation.
  double x = 0, y = 0, width = 0, height = 0;
  std::int64_t sourceWidth = 0, sourceHeight = 0, colorSpace = 0;
  // The CompressMode value: Rows reads 0 as raw data and 3 as delta-row.
  std::int64_t compression = 0;
  std::vector<std::uint8_t> data;  // of the first ReadImage
};

// Replays the operators in stream order and records an image at its first ReadImage. Cursor and
// colour space are state that carries on: an image with no SetColorSpace of its own gets the last
// one set before it, which is why `current` is not reset between images.
std::vector<PlacedImage> Images(const pclxl::Job& job) {
  std::vector<PlacedImage> out;
  PlacedImage current;
  bool open = false;
  for (const pclxl::Operator& op : job.ops) {
    if (op.code == kSetCursor && op.Has(kPoint)) {
      current.x = op.Find(kPoint)->value.Get(0);
      current.y = op.Find(kPoint)->value.Get(1);
    } else if (op.code == kSetColorSpace && op.Has(kColorSpace)) {
      current.colorSpace = op.Find(kColorSpace)->value.Int();
    } else if (op.code == kBeginImage) {
      current.width = op.Find(kDestinationSize)->value.Get(0);
      current.height = op.Find(kDestinationSize)->value.Get(1);
      current.sourceWidth = op.Find(kSourceWidth)->value.Int();
      current.sourceHeight = op.Find(kSourceHeight)->value.Int();
      open = true;
    } else if (op.code == kReadImage && open) {
      // An absent CompressMode counts as 0, uncompressed.
      current.compression = op.Has(kCompressMode) ? op.Find(kCompressMode)->value.Int() : 0;
      current.data = op.AllData();
      out.push_back(current);
      // Later ReadImage blocks of the same image must not add it again, so the next entry needs a
      // new BeginImage.
      open = false;
    }
  }
  return out;
}

// Rows of image data of `bytesPerPixel` bytes a pixel, uncompressed (rows in
// whole DWORDs) or delta-row coded; other compressions are not expected here.
std::vector<std::vector<std::uint8_t>> Rows(const PlacedImage& image, size_t bytesPerPixel) {
  const size_t rowBytes = static_cast<size_t>(image.sourceWidth) * bytesPerPixel;
  const size_t rows = static_cast<size_t>(image.sourceHeight);
  std::vector<std::vector<std::uint8_t>> out;
  if (image.compression == 3) {
    const deltarow::Decoded d = deltarow::Decode(image.data, rowBytes, rows);
    EXPECT_TRUE(d.ok) << d.error;
    return d.rows;
  }
  // The function returns a value, so a fatal assertion cannot be used here; after the failure is
  // noted the data is still cut up as raw rows.
  EXPECT_EQ(image.compression, 0) << "an image that is neither raw nor delta-row";
  // Rounds up to a multiple of four: 6 pixels of 3 bytes are 18 bytes in a stride of 20, and 6
  // grey pixels take 8.
  const size_t stride = (rowBytes + 3) & ~size_t{3};
  // Checked before the iterators below are formed, which would otherwise run past the end of short
  // data. The empty result then fails the caller's check of the row count.
  if (image.data.size() < stride * rows) {
    ADD_FAILURE() << "raw image data of " << image.data.size() << " bytes";
    return out;
  }
  for (size_t y = 0; y < rows; ++y) {
    // Copies rowBytes and not the stride, so the padding never reaches a comparison.
    out.emplace_back(image.data.begin() + y * stride, image.data.begin() + y * stride + rowBytes);
  }
  return out;
}

// A PNG written with libpng: `pixels` top-down, four bytes each (red,
// green, blue, alpha).
void WritePng(const std::string& path, std::uint32_t width, std::uint32_t height,
              const std::vector<std::uint8_t>& pixels) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, so it has to be set before the first
  // call that writes. The branch then frees both structs and closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    FAIL() << "libpng failed";
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, pixels.data() + static_cast<size_t>(y) * width * 4);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// The rect is left, top, right, bottom at 600 units to the inch, whatever resolution the job asks
// for: 600 is 1 inch from the left, and 1800 - 600 = 1200 is 2 inches wide. JobResolution relies
// on these numbers.
const char kPhotoBitmap[] =
    "[[page.draw]]\ncall = \"StretchBlt\"\n"
    "raster = { kind = \"photo\", width = 64, height = 48, format = \"bitmap\" }\n"
    "rect = [600, 1200, 1800, 2100]\n";
const char kPhotoJpeg[] =
    "[[page.draw]]\ncall = \"StretchBlt\"\n"
    "raster = { kind = \"photo\", width = 64, height = 48, format = \"jpeg\" }\n"
    "rect = [300, 2400, 2700, 4200]\n";
const char kGraphicPng[] =
    "[[page.draw]]\ncall = \"StretchBlt\"\n"
    "raster = { kind = \"graphic\", width = 40, height = 40, format = \"png\" }\n"
    "rect = [3000, 600, 4200, 1800]\n";
// The target is 40 by 40 units, the raster's own size, as BitBlt draws without scaling.
const char kGraphicBitmap[] =
    "[[page.draw]]\ncall = \"BitBlt\"\n"
    "raster = { kind = \"graphic\", width = 40, height = 40, format = \"bitmap\" }\n"
    "rect = [3000, 2400, 3040, 2440]\n";

// ---- Resolution ------------------------------------------------------------

class JobResolution : public ::testing::TestWithParam<int> {};

// Draws the same page at each resolution and expects the same place in inches. The bitmap's left
// edge is thus 300 units at 300 dpi and 1200 at 1200 dpi.
TEST_P(JobResolution, PjlUnitsAndPlacementAgree) {
  const int dpi = GetParam();
  TempDir dir;
  const Printed p = Print(dir, "[job]\nresolution = " + std::to_string(dpi) + "\n[[page]]\n" +
                                   kPhotoBitmap + kPhotoJpeg);
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  EXPECT_TRUE(HasLine(p.job, "@PJL SET RESOLUTION=" + std::to_string(dpi)));
  ASSERT_FALSE(p.job.ops.empty());
  // The units are read from the first operator, so it has to be BeginSession before its attributes
  // are looked up.
  ASSERT_EQ(p.job.ops.front().code, kBeginSession);
  const pclxl::Value& units = p.job.ops.front().Find(kUnitsPerMeasure)->value;
  ASSERT_EQ(units.Int(0), dpi);
  ASSERT_EQ(units.Int(1), dpi);
  // In inches, whatever the resolution: the bitmap 1 in from the left, 2 in
  // from the top, 2 in by 1.5 in; the JPEG at (0.5 in, 4 in), 4 in by 3 in.
  const std::vector<PlacedImage> images = Images(p.job);
  ASSERT_EQ(images.size(), 2u);
  const double inch = dpi;
  // Each row is x, y, width, height in inches, in the order the job draws the images.
  const double expected[2][4] = {{1.0, 2.0, 2.0, 1.5}, {0.5, 4.0, 4.0, 3.0}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(images[i].x / inch, expected[i][0]) << "image " << i;
    EXPECT_DOUBLE_EQ(images[i].y / inch, expected[i][1]) << "image " << i;
    EXPECT_DOUBLE_EQ(images[i].width / inch, expected[i][2]) << "image " << i;
    EXPECT_DOUBLE_EQ(images[i].height / inch, expected[i][3]) << "image " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Dpi, JobResolution, ::testing::Values(300, 600, 1200));

TEST(JobResolutionRefused, AResolutionThePrinterDoesNotOfferIsAnError) {
  TempDir dir;
  // The sample printer without its 300 dpi command.
  std::string printer;
  {
    std::ifstream in(Examples() + "/printer.toml");
    printer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Has to match the text of printer.toml character for character. If that file is reworded, the
  // assertion on `at` stops the test rather than letting it run with a printer that still offers
  // 300 dpi.
  const std::string command = "[[command]]\nat = \"StartDoc\"\nname = \"Resolution\"\ncallback = 34\n";
  const size_t at = printer.find(command);
  ASSERT_NE(at, std::string::npos);
  printer.erase(at, command.size());
  std::ofstream(dir.File("printer.toml")) << printer;
  const Printed p = Print(dir, "[job]\nresolution = 300\n[[page]]\n" + std::string(kPhotoBitmap),
                          dir.File("printer.toml"));
  EXPECT_EQ(p.run.status, 1);
  EXPECT_NE(p.run.err.find("xlprint: printer QV Colour Laser 6600 does not offer 300 dpi; its "
                           "resolutions are 600 and 1200 dpi; no output written\n"),
            std::string::npos)
      << p.run.err;
  // A refused job must leave no output file, not even an empty one.
  std::ifstream out(dir.File("out.pxl"));
  EXPECT_FALSE(out.good());
}

// ---- Grey pages ------------------------------------------------------------

struct GreyCase {
  // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  const char* tonalis;  // QVTonalis of the job
  bool color;
};

class GreyPages : public ::testing::TestWithParam<GreyCase> {};

// Mixes a bitmap, a JPEG, a PNG and a BitBlt with a watermark, so that different image paths share
// one page. Tonalis is varied for the monochrome job because grey must follow from `color` alone.
TEST_P(GreyPages, EveryImageAndThePageAreGreyOnlyForAMonochromeJob) {
  const GreyCase& c = GetParam();
  TempDir dir;
  const Printed p = Print(dir, std::string("[job]\nspool = \"emf\"\ncolor = ") +
                                   (c.color ? "true" : "false") + "\nwatermark = { text = \"DRAFT\" }\nfeatures = { QVTonalis = \"" +
                                   c.tonalis + "\" }\n[[page]]\n" + kPhotoBitmap + kPhotoJpeg +
                                   kGraphicPng + kGraphicBitmap);
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  const std::int64_t expected = c.color ? kRgb : kGray;
  // Compares presence with !c.color, so a colour job fails if the line appears just as a
  // monochrome job fails if it is missing.
  EXPECT_EQ(HasLine(p.job, "@PJL SET PLANESINUSE=1"), !c.color);
  EXPECT_EQ(HasLine(p.job, "@PJL SET GRAYSCALE=COMPOSITE"), !c.color);
  // Every image, its mask passes and the watermark's palette.
  size_t spaces = 0;
  for (const pclxl::Operator* op : p.job.All(kSetColorSpace)) {
    ASSERT_TRUE(op->Has(kColorSpace));
    EXPECT_EQ(op->Find(kColorSpace)->value.Int(), expected) << "operator at " << op->offset;
    ++spaces;
  }
  // Every drawing became at least one image of its own.
  const std::vector<PlacedImage> images = Images(p.job);
  EXPECT_GE(images.size(), 4u);
  // Keeps the loop above from passing on too few operators: four images need at least five
  // SetColorSpace, the extra one being for the watermark.
  EXPECT_GE(spaces, images.size() + 1);
  for (const PlacedImage& image : images) EXPECT_EQ(image.colorSpace, expected);
}

INSTANTIATE_TEST_SUITE_P(Jobs, GreyPages,
                         ::testing::Values(GreyCase{"MonochromeTonalisOn", "On", false},
                                           GreyCase{"MonochromeTonalisOff", "Off", false},
                                           GreyCase{"ColourTonalisOff", "Off", true}),
                         [](const ::testing::TestParamInfo<GreyCase>& i) {
                           return std::string(i.param.name);
                         });

// ---- Transparency without PNG data ------------------------------------------

// A 6 x 4 PNG: columns 0-1 fully transparent over a hidden red, columns 2-3
// half transparent red, columns 4-5 opaque blue.
struct TransparencyCase {
  const char* name;
  // Pasted as a line of its own under [job], so it must be valid TOML there.
  const char* settings;  // of the job
  bool color;
};

class TransparentPng : public ::testing::TestWithParam<TransparencyCase> {};

TEST_P(TransparentPng, TransparentPixelsStayWhite) {
  const TransparencyCase& c = GetParam();
  TempDir dir;
  constexpr std::uint32_t kWidth = 6, kHeight = 4;
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      // Indexed by x / 2, so the six columns pick the entries 0, 0, 1, 1, 2, 2.
      const std::uint8_t px[3][4] = {{255, 0, 0, 0}, {255, 0, 0, 128}, {0, 0, 255, 255}};
      rgba.insert(rgba.end(), px[x / 2], px[x / 2] + 4);
    }
  }
  WritePng(dir.File("t.png"), kWidth, kHeight, rgba);
  // The rect is 6 by 4 units, the PNG's own size, so source pixels can be compared one for one
  // with no scaling in between.
  const Printed p = Print(dir, std::string("[job]\n") + c.settings + "\ncolor = " +
                                   (c.color ? "true" : "false") +
                                   "\n[[page]]\n[[page.draw]]\ncall = \"StretchBlt\"\n"
                                   "image = \"t.png\"\nrect = [600, 600, 606, 604]\n");
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  const std::vector<PlacedImage> images = Images(p.job);
  ASSERT_EQ(images.size(), 1u);
  const PlacedImage& image = images[0];
  ASSERT_EQ(image.sourceWidth, kWidth);
  ASSERT_EQ(image.sourceHeight, kHeight);
  // Over white: transparent is white, half transparent red is
  // (255 * 128 + 0 * 127) / 255 over (255, 255, 255), opaque blue stays.
  const std::uint8_t half = static_cast<std::uint8_t>((255 * 127 + 127) / 255);
  const std::vector<std::vector<std::uint8_t>> expected = {
      {255, 255, 255}, {255, half, half}, {0, 0, 255}};
  const size_t bpp = c.color ? 3 : 1;
  ASSERT_EQ(image.colorSpace, c.color ? kRgb : kGray);
  const auto rows = Rows(image, bpp);
  // Has to be fatal, since the loops index rows[y] and Rows may return nothing.
  ASSERT_EQ(rows.size(), kHeight);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const std::vector<std::uint8_t> pixel(rows[y].begin() + x * bpp, rows[y].begin() + (x + 1) * bpp);
      if (c.color) {
        EXPECT_EQ(pixel, expected[x / 2]) << "pixel " << x << "," << y;
      } else if (x < 2) {
        // In grey the two outer pairs of columns are checked, white and dark; columns 2 and 3 are
        // left out, as their level depends on how red is turned into grey.
        EXPECT_EQ(pixel[0], 255) << "pixel " << x << "," << y;
      } else if (x >= 4) {
        EXPECT_LT(pixel[0], 64) << "pixel " << x << "," << y;  // blue is dark grey
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, TransparentPng,
    ::testing::Values(
        TransparencyCase{"PngPassThroughOff", "capabilities = { PNGPassthrough = \"disabled\" }", true},
        TransparencyCase{"TonalisOff", "features = { QVTonalis = \"Off\" }", true},
        TransparencyCase{"MonochromeTonalisOff", "features = { QVTonalis = \"Off\" }", false}),
    [](const ::testing::TestParamInfo<TransparencyCase>& i) { return std::string(i.param.name); });

}  // namespace
