/*
 * Tests reading a print job with GetJobW and sending bytes with WritePrinter. SetUp adds one
 * printer with one fully described job, which the first tests read back at levels 1 and 2. The
 * write tests open handles on that printer and check that each handle collects its own bytes,
 * unless a sink is set to take them. Failures are scripted or provoked to check the last error and
 * the reported byte count.
 */
#include <cstring>

#include "tests/platform/spooler/spoolerfixture.h"

namespace {

using spoolertest::Block;
using spoolertest::ReadBlock;
using spoolertest::TextInside;

class JobsTest : public spoolertest::SpoolerTest {
 protected:
  void SetUp() override {
    SpoolerTest::SetUp();
    spooler_testing::PrinterDef p;
    p.name = u"QV Printer";
    spooler_testing::AddPrinter(p);
    job_.id = 42;
    job_.machineName = u"\\\\10.1.2.3";
    job_.userName = u"anna";
    job_.document = u"Report.docx";
    job_.datatype = u"RAW";
    job_.printProcessor = u"winprint";
    job_.driverName = u"QV Universal PCL XL";
    job_.totalPages = 3;
    job_.size = 12345;
    // The order is year, month, day of week, day, then the time: Monday, 21 December 2026,
    // 13:59:09.120.
    job_.submitted = SYSTEMTIME{2026, 12, 1, 21, 13, 59, 9, 120};
    // The job keeps its DEVMODEW as raw bytes, so the structure is filled in separately and copied
    // over.
    job_.devMode.assign(sizeof(DEVMODEW), 0);
    DEVMODEW dm{};
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmCopies = 2;
    std::memcpy(job_.devMode.data(), &dm, sizeof(dm));
    // The lower-case name still finds the printer, and JobInfo2 expects the name as the printer
    // defines it.
    spooler_testing::AddJob(u"qv printer", job_);
  }

  // Reads one job at the given level. GetJobW reports no entry count, so the callback sets
  // returned to 0.
  Block Job(HANDLE h, DWORD id, DWORD level) {
    return ReadBlock([&](LPBYTE buf, DWORD size, LPDWORD needed, LPDWORD returned) {
      *returned = 0;
      return GetJobW(h, id, level, buf, size, needed);
    });
  }

  spooler_testing::JobDef job_;
};

TEST_F(JobsTest, JobInfo2) {
  HANDLE h = Open(u"QV Printer");
  const Block b = Job(h, 42, 2);
  const auto& r = b.At<JOB_INFO_2W>();
  EXPECT_EQ(r.JobId, 42u);
  EXPECT_EQ(TextInside(b, r.pPrinterName), u"QV Printer");
  EXPECT_EQ(TextInside(b, r.pMachineName), u"\\\\10.1.2.3");
  EXPECT_EQ(TextInside(b, r.pUserName), u"anna");
  EXPECT_EQ(TextInside(b, r.pDocument), u"Report.docx");
  EXPECT_EQ(TextInside(b, r.pNotifyName), u"<null>");
  EXPECT_EQ(TextInside(b, r.pDatatype), u"RAW");
  EXPECT_EQ(TextInside(b, r.pPrintProcessor), u"winprint");
  EXPECT_EQ(TextInside(b, r.pDriverName), u"QV Universal PCL XL");
  EXPECT_EQ(r.TotalPages, 3u);
  EXPECT_EQ(r.Size, 12345u);
  EXPECT_EQ(r.Submitted.wYear, 2026);
  EXPECT_EQ(r.Submitted.wSecond, 9);
  EXPECT_EQ(r.Submitted.wMilliseconds, 120);
  ASSERT_NE(r.pDevMode, nullptr);
  // The DEVMODEW is the last item in the block: its end must meet the end of the bytes, neither
  // cut off nor followed by padding.
  EXPECT_EQ(reinterpret_cast<const BYTE*>(r.pDevMode) + sizeof(DEVMODEW),
            b.bytes.data() + b.bytes.size());
  EXPECT_EQ(r.pDevMode->dmCopies, 2);
  ClosePrinter(h);
}

TEST_F(JobsTest, JobInfo1) {
  HANDLE h = Open(u"QV Printer");
  const Block b = Job(h, 42, 1);
  const auto& r = b.At<JOB_INFO_1W>();
  EXPECT_EQ(r.JobId, 42u);
  EXPECT_EQ(TextInside(b, r.pDocument), u"Report.docx");
  EXPECT_EQ(TextInside(b, r.pStatus), u"<null>");
  EXPECT_EQ(r.Submitted.wDay, 21);
  ClosePrinter(h);
}

TEST_F(JobsTest, UnknownJobLevelOrHandle) {
  HANDLE h = Open(u"QV Printer");
  DWORD needed = 0;
  // Job 42 is the only one on this printer, so 41 is an unknown id.
  EXPECT_FALSE(GetJobW(h, 41, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetJobW(h, 42, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  spooler_testing::InjectFailure({spooler_testing::Call::kGetJob, ERROR_ACCESS_DENIED});
  EXPECT_FALSE(GetJobW(h, 42, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ClosePrinter(h);
  EXPECT_FALSE(GetJobW(h, 42, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(JobsTest, WritePrinterFillsOneSinkPerHandle) {
  HANDLE a = Open(u"QV Printer");
  HANDLE b = Open(u"QV Printer");
  DWORD written = 0;
  char first[] = "@PJL\n";
  // The escape character and the eight characters after it make nine bytes; the hex escape ends at
  // '%', which is not a hex digit.
  char second[] = "\x1B%-12345X";
  // The length leaves out the literal's terminator, which must not reach the printer.
  EXPECT_TRUE(WritePrinter(a, first, 5, &written));
  EXPECT_EQ(written, 5u);
  EXPECT_TRUE(WritePrinter(a, second, 9, &written));
  // An empty write succeeds, and b ends up with no bytes of its own.
  EXPECT_TRUE(WritePrinter(b, first, 0, &written));
  EXPECT_EQ(written, 0u);
  ClosePrinter(a);
  ClosePrinter(b);
  // The bytes stay readable after the handle closed.
  const auto bytes = spooler_testing::WrittenBytes(a);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("@PJL\n\x1B%-12345X"));
  // Two calls carrying 5 + 9 = 14 bytes, kept in the order they were made.
  EXPECT_EQ(spooler_testing::WriteCount(a), 2u);
  EXPECT_TRUE(spooler_testing::WrittenBytes(b).empty());
  // The closed handle still serves to look up its bytes but can no longer write.
  EXPECT_FALSE(WritePrinter(a, first, 5, &written));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(JobsTest, WriteSinkTakesTheBytesOfItsHandle) {
  HANDLE a = Open(u"QV Printer");
  HANDLE b = Open(u"QV Printer");
  std::string streamed;
  bool accept = true;
  // The sink captures streamed and accept by reference, so both must outlive the writes on a.
  // Changing accept later changes what the same sink answers.
  ASSERT_TRUE(spooler_testing::SetWriteSink(a, [&](const BYTE* bytes, DWORD size) {
    streamed.append(reinterpret_cast<const char*>(bytes), size);
    return accept;
  }));
  DWORD written = 0;
  char data[] = "abcdef";
  EXPECT_TRUE(WritePrinter(a, data, 6, &written));
  EXPECT_EQ(written, 6u);
  // The sink belongs to a alone; b goes on recording its bytes as usual.
  EXPECT_TRUE(WritePrinter(b, data, 3, &written));
  EXPECT_EQ(streamed, "abcdef");
  // Bytes handed to a sink are not recorded as well.
  EXPECT_TRUE(spooler_testing::WrittenBytes(a).empty());
  EXPECT_EQ(spooler_testing::WrittenBytes(b).size(), 3u);
  // A sink that refuses the bytes fails the write.
  accept = false;
  // A nonzero start value proves that the failing call itself sets the count to 0.
  written = 99;
  EXPECT_FALSE(WritePrinter(a, data, 2, &written));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_EQ(written, 0u);
  ClosePrinter(a);
  ClosePrinter(b);
  // A closed handle takes no sink.
  EXPECT_FALSE(spooler_testing::SetWriteSink(a, nullptr));
}

TEST_F(JobsTest, WritePrinterFailures) {
  HANDLE h = Open(u"QV Printer");
  char data[] = "abc";
  DWORD written = 99;
  spooler_testing::Failure f{spooler_testing::Call::kWritePrinter, ERROR_WRITE_FAULT};
  // Limits the failure to the next write, so the later calls get their own answers and the last
  // one succeeds.
  f.times = 1;
  spooler_testing::InjectFailure(f);
  EXPECT_FALSE(WritePrinter(h, data, 3, &written));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(spooler_testing::WrittenBytes(h).empty());
  // The count pointer is required, and so is the data when the size is not 0.
  EXPECT_FALSE(WritePrinter(h, data, 3, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(WritePrinter(h, nullptr, 3, &written));
  EXPECT_TRUE(WritePrinter(h, data, 3, &written));
  // Only the successful write left its three bytes; the three refused ones added nothing.
  EXPECT_EQ(spooler_testing::WrittenBytes(h).size(), 3u);
  ClosePrinter(h);
}

}  // namespace
