// xlprint's command line: a bad description is named by file, line and
// column and prints nothing; --list lists a spool file.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/tools/xlprint/xlprintrun.h"

namespace {

using xlprinttest::ExamplesDir;
using xlprinttest::RunXlprint;
using xlprinttest::TempDir;

// The temporary stream closes at the end of the statement, so the bytes are on disk before xlprint
// is started. Binary mode keeps them as given.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The position counts from 1 and points at the value: in the third line, "copies = 0", the 0
// stands in column 10. The exact comparison also shows that nothing else is written to the error
// output.
TEST(XlprintCommandLine, BadJobIsNamedAndNothingIsPrinted) {
  TempDir dir;
  const std::string job = dir.File("job.toml");
  Write(job, "[job]\ndocument = \"x\"\ncopies = 0\n[[page]]\n");
  const auto run = RunXlprint({"--job", job, "-o", dir.File("out.pxl")});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "xlprint: " + job + ":3:10: 'copies' must lie between 1 and 9999, not 0\n");
  // Had the refused run created out.pxl, there would be two entries.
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
  // rfind with position 0 tests for a prefix, so whatever follows the first line is left open.
  EXPECT_EQ(run.err.rfind("xlprint: say where the spool file goes with -o OUT.pxl\n", 0), 0u);
}

// The help names the reference of the descriptions, and the reference is
// where it says.
TEST(XlprintCommandLine, HelpNamesTheDescriptionReference) {
  const auto run = RunXlprint({"--help"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string reference = "docs/descriptions.md";
  EXPECT_NE(run.out.find(reference), std::string::npos) << run.out;
  // The path in the help is resolved from the parent of the examples folder; an empty read means
  // that the file is missing there or has no content.
  EXPECT_FALSE(xlprinttest::ReadBytes(ExamplesDir() + "/../" + reference).empty());
}

TEST(XlprintCommandLine, ListsASpoolFile) {
  TempDir dir;
  const std::string file = dir.File("job.pxl");
  // The offsets in the listing count from the first byte after the stream header line and point at
  // the operator byte, not at its attributes: BeginPage is byte 4 because its attribute takes
  // bytes 0 to 3. The three UEL are the escape sequences at the start, before EOJ and at the end.
  static const char kJob[] =
      "\x1B%-12345X@PJL ENTER LANGUAGE=PCLXL\n) QV-PCL XL;3;0\n"
      "\xC0\x02\xF8\x25\x43\xC1\x02\x00\xF8\x31\x44\x42"
      "\x1B%-12345X@PJL EOJ\n\x1B%-12345X";
  // The stream contains a zero byte, at which a string built from the bare pointer would end; the
  // explicit length keeps the rest, and the -1 drops the literal's own terminator.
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
  // The header line is 16 bytes and five more follow, which makes 21.
  Write(file, std::string(") QV-PCL XL;3;0\n\xFA\xFF\xFF\xFF\x7F", 21));
  const auto run = RunXlprint({"--list", file});
  EXPECT_EQ(run.status, 1);
  // The stream header is present here, so the message says that the job is not readable; files
  // without a recognised job get a different text, "is not a PCL XL job".
  EXPECT_EQ(run.err.rfind("xlprint: " + file + " is not a readable PCL XL job: ", 0), 0u) << run.err;
  EXPECT_TRUE(run.out.empty());
}

// Files that are neither PJL-wrapped PCL XL nor a PCL XL stream are
// refused, and nothing of them is listed.
TEST(XlprintCommandLine, ListRefusesWhatIsNotAPclXlJob) {
  TempDir dir;
  std::string noise(5000, '\0');
  // A fixed seed makes the noise the same on every run, so a failure can be repeated. The unsigned
  // arithmetic wraps at 32 bits, and each byte is the top one of the state.
  std::uint32_t seed = 12345;
  for (char& c : noise) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  // The last two cases come close to a job: one has the PJL wrapping but no stream, the other a
  // stream header that follows plain text instead of opening the file.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"noise.bin", noise},
      {"empty.pxl", ""},
      {"text.txt", "hello\nworld\n"},
      {"pjl-only.pxl", "\x1B%-12345X@PJL JOB\n@PJL EOJ\n\x1B%-12345X"},
      {"text-then-stream.pxl", "hello\n) QV-PCL XL;3;0\n\x42"},
  };
  for (const auto& c : cases) {
    const std::string file = dir.File(c.name);
    Write(file, c.bytes);
    const auto run = RunXlprint({"--list", file});
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err, "xlprint: " + file + " is not a PCL XL job\n");
    EXPECT_TRUE(run.out.empty()) << c.name;
  }
}

// Control bytes and broken UTF-8 in the PJL text of a job are listed
// escaped; well-formed UTF-8 stays.
TEST(XlprintCommandLine, ListEscapesBinaryText) {
  TempDir dir;
  const std::string file = dir.File("job.pxl");
  // C3 A9 is a complete UTF-8 sequence and passes through. FF never occurs in UTF-8 and 9B is a
  // continuation byte with no lead byte, so both are escaped, as are the control bytes 1B and 07.
  // The escape byte inside NAME does not count as a UEL, hence two.
  static const char kJob[] =
      "\x1B%-12345X@PJL JOB NAME=\"caf\xC3\xA9 \x1B[2J\xFF\"\n) QV-PCL XL;3;0\n\x42"
      "\x1B%-12345X@PJL EOJ \x07\x9B\n";
  Write(file, std::string(kJob, sizeof kJob - 1));
  const auto run = RunXlprint({"--list", file});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "PJL     @PJL JOB NAME=\"caf\xC3\xA9 \\x1B[2J\\xFF\"\n"
            "STREAM  ) QV-PCL XL;3;0\n"
            "00000000  EndSession\n"
            "PJL     @PJL EOJ \\x07\\x9B\n"
            "-- 2 PJL lines, 1 operators, 2 UEL\n");
}

}  // namespace

namespace {

// The exit status is 1 here, as for an unreadable spool file, while a bad description or a missing
// -o gives 2.
TEST(XlprintCommandLine, ModuleThatCannotBeLoadedLeavesNoOutput) {
  TempDir dir;
  const auto run = xlprinttest::RunXlprint({"--module", dir.File("missing.so"), "-q", "-o", dir.File("out.pxl")});
  EXPECT_EQ(run.status, 1);
  // The reason between the file name and the closing words is left open, so the checks cover just
  // the text around it.
  EXPECT_EQ(run.err.rfind("xlprint: cannot load the plug-in module " + dir.File("missing.so") + ": ", 0), 0u)
      << run.err;
  EXPECT_NE(run.err.find("; no output written\n"), std::string::npos);
  // The test itself writes nothing into the folder, so any entry would come from the run.
  EXPECT_EQ(dir.Entries(), 0u);
}

}  // namespace
