// Printer and job descriptions: the built-in samples read, and every kind of
// mistake names its file, line and column.
#include <gtest/gtest.h>

#include <string>

#include "host/descriptionreader.h"
#include "host/jobdescription.h"
#include "host/printerdescription.h"

namespace {

using host::DescriptionReader;

TEST(Descriptions, SamplePrinterReads) {
  DescriptionReader r;
  ASSERT_TRUE(r.LoadText(host::kSamplePrinterToml, "printer.toml"));
  auto p = host::ReadPrinterDescription(r);
  ASSERT_TRUE(p.has_value()) << r.Error().Text();
  EXPECT_EQ(p->name, "QV Colour Laser 6600");
  EXPECT_EQ(p->resolution, 600u);
  // Callback ids and literal commands keep their order.
  ASSERT_GE(p->commands.size(), 3u);
  EXPECT_EQ(p->commands[0].bytes, (std::vector<std::uint8_t>{0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'}));
  EXPECT_EQ(p->commands[1].callbackId, 1u);
  bool beginPage = false;
  for (const auto& c : p->commands) beginPage = beginPage || (c.beginPage && c.at == host::CommandPoint::kStartPage);
  EXPECT_TRUE(beginPage);
}

TEST(Descriptions, SampleJobReads) {
  DescriptionReader r;
  ASSERT_TRUE(r.LoadText(host::kSampleJobToml, "sample.toml"));
  auto j = host::ReadJobDescription(r);
  ASSERT_TRUE(j.has_value()) << r.Error().Text();
  EXPECT_EQ(j->copies, 2);
  EXPECT_EQ(j->paper, "A4");
  ASSERT_TRUE(j->watermark.has_value());
  ASSERT_EQ(j->pages.size(), 1u);
  ASSERT_GE(j->pages[0].drawings.size(), 2u);
  EXPECT_EQ(j->pages[0].drawings[0].image->format, host::ImageFormat::kJpeg);
  EXPECT_EQ(j->pages[0].drawings[1].image->raster.kind, host::RasterKind::kGraphic);
}

TEST(Descriptions, ValuesOfPrinterData) {
  DescriptionReader r;
  ASSERT_TRUE(r.LoadText(R"([printer]
name = "P"
port = "LPT1:"
driver = "D"
driver_folder = 'C:\d'
[[printer_data]]
name = "Flag"
value = 1
[[printer_data]]
name = "List"
value = ["a", "b"]
[[printer_data]]
name = "Blob"
key = "DMCDriverData"
value = { binary = "01 ff" }
)",
                         "p.toml"));
  auto p = host::ReadPrinterDescription(r);
  ASSERT_TRUE(p.has_value()) << r.Error().Text();
  ASSERT_EQ(p->printerData.size(), 3u);
  EXPECT_EQ(p->printerData[0].value, typedvalue::Dword(1));
  EXPECT_EQ(p->printerData[1].value, typedvalue::MultiText({u"a", u"b"}));
  EXPECT_EQ(p->printerData[2].value, typedvalue::Binary({0x01, 0xFF}));
  EXPECT_EQ(p->printerData[2].key, u"DMCDriverData");
}

struct BadCase {
  const char* name;
  bool printer;  // a printer description, else a job description
  const char* text;
  const char* expected;  // the whole error line
};

constexpr const char kPrinterHead[] = "[printer]\nname = \"P\"\nport = \"LPT1:\"\ndriver = \"D\"\ndriver_folder = 'C:\\d'\n";

class BadDescription : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDescription, NamesFileLineAndColumn) {
  const BadCase& c = GetParam();
  DescriptionReader r;
  std::string text = c.text;
  if (c.printer && text.rfind("[printer]", 0) != 0) text = kPrinterHead + text;
  const bool parsed = r.LoadText(text, "bad.toml");
  bool read = false;
  if (parsed) {
    read = c.printer ? host::ReadPrinterDescription(r).has_value()
                     : host::ReadJobDescription(r).has_value();
  }
  ASSERT_FALSE(read);
  EXPECT_EQ(r.Error().Text(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDescription,
    ::testing::Values(
        BadCase{"Syntax", false, "[job]\ncopies = = 2\n", "bad.toml:2:10: Error while parsing value: could not determine value type"},
        BadCase{"UnknownKey", false, "[job]\ncopeis = 2\n[[page]]\n",
                "bad.toml:2:1: unknown key 'copeis' in [job]"},
        BadCase{"CopiesRange", false, "[job]\ncopies = 0\n[[page]]\n",
                "bad.toml:2:10: 'copies' must lie between 1 and 9999, not 0"},
        BadCase{"Paper", false, "[job]\npaper = \"A9\"\n[[page]]\n",
                "bad.toml:2:9: 'paper' must be one of A4, Letter, Legal, Executive, Ledger, A3, A5"},
        BadCase{"NoPages", false, "[job]\ncopies = 1\n", "bad.toml:1:1: missing key 'page'"},
        BadCase{"ImageAndRaster", false,
                "[[page]]\n[[page.draw]]\ncall = \"BitBlt\"\nrect = [0, 0, 1, 1]\n",
                "bad.toml:2:1: an image call has exactly one of 'image' (a PNG or JPEG file) and 'raster'"},
        BadCase{"EmptyRect", false,
                "[[page]]\n[[page.draw]]\ncall = \"LineTo\"\nrect = [5, 0, 5, 1]\n",
                "bad.toml:4:8: 'rect' must be [left, top, right, bottom] with left < right, top < bottom"},
        BadCase{"Pin", false, "[job]\nstorage = { mode = \"private\", pin = \"12a4\" }\n[[page]]\n",
                "bad.toml:2:37: 'pin' must be four digits"},
        BadCase{"MissingName", true, "[printer]\nport = \"LPT1:\"\ndriver = \"D\"\ndriver_folder = 'C:\\d'\n",
                "bad.toml:1:1: missing key 'name'"},
        BadCase{"CommandKinds", true, "[[command]]\nat = \"StartDoc\"\ncallback = 1\nbytes = \"00\"\n",
                "bad.toml:6:1: a command has exactly one of 'callback', 'bytes' (or 'text') and 'begin_page = true'"},
        BadCase{"Hex", true, "[[command]]\nat = \"EndDoc\"\nbytes = \"4\"\n",
                "bad.toml:8:9: 'bytes' must be hexadecimal byte pairs"},
        BadCase{"Resolution", true, "[[command]]\nat = \"EndDoc\"\nbytes = \"42\"\n[features]\nX = 3\n",
                "bad.toml:10:5: the option of feature 'X' must be a text"},
        BadCase{"OptionWithoutFeature", true, "[[command]]\nat = \"StartDoc\"\ncallback = 12\noption = \"Mono\"\n",
                "bad.toml:6:1: a command of an option has both 'feature' and 'option', neither empty"},
        BadCase{"TwoCommandsOfOneResolution", true,
                "[[command]]\nat = \"StartDoc\"\ncallback = 35\n[[command]]\nat = \"StartDoc\"\ncallback = 38\n",
                "bad.toml:9:1: a second resolution command for 600 dpi"},
        BadCase{"OwnResolutionNotOffered", true,
                "[printer]\nname = \"P\"\nport = \"LPT1:\"\ndriver = \"D\"\ndriver_folder = 'C:\\d'\n"
                "resolution = 1200\n[[command]]\nat = \"StartDoc\"\ncallback = 34\n",
                "bad.toml:6:14: the printer's resolution 1200 dpi has no resolution command"}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

TEST(Descriptions, MissingFileIsNamed) {
  DescriptionReader r;
  EXPECT_FALSE(r.Load("/nonexistent/job.toml"));
  EXPECT_EQ(r.Error().file, "/nonexistent/job.toml");
  EXPECT_FALSE(r.Error().message.empty());
}

TEST(Descriptions, RelativeImagePathsFollowTheDescription) {
  DescriptionReader r;
  ASSERT_TRUE(r.LoadText("[[page]]\n[[page.draw]]\ncall = \"StretchBlt\"\nimage = \"pic.png\"\nrect = [0, 0, 9, 9]\n",
                         "/data/jobs/j.toml"));
  auto j = host::ReadJobDescription(r);
  ASSERT_TRUE(j.has_value()) << r.Error().Text();
  EXPECT_EQ(j->pages[0].drawings[0].image->file, "/data/jobs/pic.png");
}

}  // namespace

namespace {

// Every job in examples/ reads, on the example printer.
TEST(Descriptions, EveryExampleReads) {
  const std::string dir = std::string(QV_TEST_DATA_DIR) + "/../../examples";
  DescriptionReader printer;
  ASSERT_TRUE(printer.Load(dir + "/printer.toml")) << printer.Error().Text();
  ASSERT_TRUE(host::ReadPrinterDescription(printer).has_value()) << printer.Error().Text();
  size_t jobs = 0;
  for (const char* name : {"sample.toml", "text-and-lines.toml", "photo.toml", "duplex-report.toml",
                           "stored-job.toml", "png-transparency.toml"}) {
    DescriptionReader r;
    ASSERT_TRUE(r.Load(dir + "/" + name)) << r.Error().Text();
    auto job = host::ReadJobDescription(r);
    ASSERT_TRUE(job.has_value()) << r.Error().Text();
    ++jobs;
  }
  EXPECT_EQ(jobs, 6u);
}

}  // namespace
