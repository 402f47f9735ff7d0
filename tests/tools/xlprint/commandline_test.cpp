// xlprint's command line: a bad description is named by file, line and
// column and prints nothing; --list lists a spool file.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/tools/xlprint/xlprintrun.h"

namespace {

using xlprinttest::ExamplesDir;
using xlprinttest::RunXlprint;
using xlprinttest::TempDir;

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(XlprintCommandLine, BadJobIsNamedAndNothingIsPrinted) {
  TempDir dir;
  const std::string job = dir.File("job.toml");
  Write(job, "[job]\ndocument = \"x\"\ncopies = 0\n[[page]]\n");
  const auto run = RunXlprint({"--job", job, "-o", dir.File("out.pxl")});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "xlprint: " + job + ":3:10: 'copies' must lie between 1 and 9999, not 0\n");
  EXPECT_EQ(dir.Entries(), 1u);  // the description only
}

TEST(XlprintCommandLine, BadPrinterIsNamed) {
  TempDir dir;
  const std::string printer = dir.File("printer.toml");
  Write(printer, "[printer]\nname = \"P\"\nport = \"LPT1:\"\ndriver = \"D\"\ndriver_folder = 'C:\\d'\n"
                 "[[command]]\nat = \"Later\"\nbytes = \"42\"\n");
  const auto run = RunXlprint({"--printer", printer, "-o", dir.File("out.pxl")});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "xlprint: " + printer + ":7:6: 'at' must be one of StartDoc, StartPage, EndDoc\n");
  EXPECT_EQ(dir.Entries(), 1u);
}

TEST(XlprintCommandLine, OutputIsRequired) {
  const auto run = RunXlprint({});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("xlprint: say where the spool file goes with -o OUT.pxl\n", 0), 0u);
}

// The help names the reference of the descriptions, and the reference is
// where it says.
TEST(XlprintCommandLine, HelpNamesTheDescriptionReference) {
  const auto run = RunXlprint({"--help"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string reference = "docs/descriptions.md";
  EXPECT_NE(run.out.find(reference), std::string::npos) << run.out;
  EXPECT_FALSE(xlprinttest::ReadBytes(ExamplesDir() + "/../" + reference).empty());
}

TEST(XlprintCommandLine, ListsASpoolFile) {
  TempDir dir;
  const std::string file = dir.File("job.pxl");
  static const char kJob[] =
      "\x1B%-12345X@PJL ENTER LANGUAGE=PCLXL\n) QV-PCL XL;3;0\n"
      "\xC0\x02\xF8\x25\x43\xC1\x02\x00\xF8\x31\x44\x42"
      "\x1B%-12345X@PJL EOJ\n\x1B%-12345X";
  Write(file, std::string(kJob, sizeof kJob - 1));
  const auto run = RunXlprint({"--list", file});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "PJL     @PJL ENTER LANGUAGE=PCLXL\n"
            "STREAM  ) QV-PCL XL;3;0\n"
            "00000004  BeginPage MediaSize=2\n"
            "0000000a  EndPage PageCopies=2\n"
            "0000000b  EndSession\n"
            "PJL     @PJL EOJ\n"
            "-- 2 PJL lines, 3 operators, 3 UEL\n");
}

TEST(XlprintCommandLine, DamagedSpoolFileIsRefused) {
  TempDir dir;
  const std::string file = dir.File("bad.pxl");
  Write(file, std::string(") QV-PCL XL;3;0\n\xFA\xFF\xFF\xFF\x7F", 21));
  const auto run = RunXlprint({"--list", file});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("xlprint: " + file + " is not a readable PCL XL job: ", 0), 0u) << run.err;
  EXPECT_TRUE(run.out.empty());
}

}  // namespace

namespace {

TEST(XlprintCommandLine, ModuleThatCannotBeLoadedLeavesNoOutput) {
  TempDir dir;
  const auto run = xlprinttest::RunXlprint({"--module", dir.File("missing.so"), "-q", "-o", dir.File("out.pxl")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("xlprint: cannot load the plug-in module " + dir.File("missing.so") + ": ", 0), 0u)
      << run.err;
  EXPECT_NE(run.err.find("; no output written\n"), std::string::npos);
  EXPECT_EQ(dir.Entries(), 0u);
}

}  // namespace
