/*
 * Checks how a job's title, user and date become the names in its PJL lines. BuildJobName and
 * PrepareJobStorageNames make the short names for job storage, while FormatJobNamePJL and
 * WriteJobNamePJL make the lines sent to the device. Characters that the block's encoding can't
 * carry become tildes, and a name with nothing left falls back to the submission time or UNTITLED.
 * Tests change the shared block, settings and job, so the order of steps within a test matters.
 */
#include "core/xlrender/jobidentity.h"

#include <gtest/gtest.h>

#include <string>

#include "core/devmode/privatedevmode.h"
#include "core/xlrender/pjlline.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/locale/locale_testing.h"
#include "shared/memory/memory.h"
#include "tests/core/xlrender/pjlscene.h"

namespace {

using pjlscene::kEncoding7Bit;
using pjlscene::kEncoding8Bit;
using pjlscene::kEncodingUtf8;
using pjlscene::kJobId;

// Covers code units below 0x800, which need two bytes at most. U+00E9 becomes 0xC3 0xA9: the upper
// bits 3 go into the first byte, the lower six, 0x29, into the second.
std::string Utf8Of(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class ShortDateTest : public pjlscene::PJLScene {};

TEST_F(ShortDateTest, PiecesGetLeadingZerosAndSolidi) {
  // Whatever separates the pieces of the picture becomes a solidus, and one-digit pieces get a
  // zero, so M/d/y gives 01/02/03. A solidus follows the first and the second piece even if
  // nothing comes after it: d.M ends in one, and yyyyMMdd counts as a single piece.
  const struct {
    const char16_t* picture;
    SYSTEMTIME date;
    const char16_t* text;
  } cases[] = {
      {u"M/d/y", {2003, 1, 0, 2, 0, 0, 0, 0}, u"01/02/03"},
      {u"d.M.yyyy", {2024, 7, 0, 3, 0, 0, 0, 0}, u"03/07/2024"},
      {u"yyyy-MM-dd", {2024, 7, 0, 3, 0, 0, 0, 0}, u"2024/07/03"},
      {u"M/d/yyyy", {2024, 12, 0, 25, 0, 0, 0, 0}, u"12/25/2024"},
      {u"d.M", {2024, 7, 0, 3, 0, 0, 0, 0}, u"03/07/"},
      {u"yyyyMMdd", {2024, 7, 0, 3, 0, 0, 0, 0}, u"20240703/"},
  };
  for (const auto& c : cases) {
    locale_testing::SetLocaleData(0x0409, {u"1", c.picture});
    WCHAR* text = nullptr;
    ASSERT_TRUE(FormatShortDateText(&c.date, &text));
    EXPECT_EQ(std::u16string(text), c.text);
    FreeAndNull(&text);
  }
  // Month 13 and day 40 can't be formatted; the call fails and leaves the pointer null.
  const SYSTEMTIME invalid{2024, 13, 0, 40, 0, 0, 0, 0};
  WCHAR* text = nullptr;
  EXPECT_FALSE(FormatShortDateText(&invalid, &text));
  EXPECT_EQ(text, nullptr);
}

class JobIdentityTest : public pjlscene::PJLScene {
 protected:
  std::u16string Build(const WCHAR* title, const char* encoding = "7bitEncoding",
                       DWORD jobId = kJobId) {
    WCHAR name[kJobStorageNameUnits];
    // Filled in advance, so that a name left untouched by BuildJobName would show up as stale.
    wstr::Copy(name, kJobStorageNameUnits, u"stale");
    BuildJobName(printer_, jobId, title, name, encoding);
    return name;
  }
  void SetDocName(const std::u16string& name) {
    wstr::Copy(block().wszDocName, kDocNameUnits, name.c_str());
  }
};

TEST_F(JobIdentityTest, JobNamesFromTitles) {
  // Results hold 16 characters at most. A title that fits is kept whole, which is why the 16 of
  // Word Pro - Notes keep their prefix. From a longer one the program prefix goes first; if the
  // rest is still too long, the part after the last separator is taken. Plan/2024\a has 11
  // characters and stays, Plans/2024/Q3\summary has 21 and becomes summary. Quarterly report is
  // exactly 16 long, so the cut falls before .docx, while page.html keeps its ending.
  const struct {
    const char16_t* title;
    const char16_t* name;
  } cases[] = {
      {u"Microsoft Word - Quarterly report.docx", u"Quarterly report"},
      {u"C:\\Users\\alice\\Documents\\budget-2024-final.xlsx", u"budget-2024-fina"},
      {u"https://intranet/a/b/page.html", u"page.html"},
      {u"Microsoft Word - x", u"x"},
      {u"Microsoft Word - ", u"Microsoft Word -"},  // 17 characters: kept, cut
      {u"Word Pro - Notes", u"Word Pro - Notes"},    // short titles keep their prefix
      {u"iGrafx Image Plan/2024\\a", u"Plan/2024\\a"},  // short once the prefix is off
      {u"iGrafx Image Plans/2024/Q3\\summary", u"summary"},
      {u"Memo", u"Memo"},
      {u"Caf\u00E9", u"Caf~"},
  };
  for (const auto& c : cases) EXPECT_EQ(Build(c.title), c.name);
}

TEST_F(JobIdentityTest, EmptyTitlesTakeTheLocalSubmissionTime) {
  // Submitted 23:45:30 UTC on 3 July; the zone is UTC+1.
  EXPECT_EQ(Build(nullptr), u"07/04/2024 00:45");
  EXPECT_EQ(Build(u""), u"07/04/2024 00:45");
  EXPECT_EQ(Build(u"\u00E9\u00E9"), u"07/04/2024 00:45") << "a title cleaned to nothing";
  // With this encoding the solidi of the date are replaced too, but the colon of the time stays.
  EXPECT_EQ(Build(nullptr, "UTF8"), u"07~04~2024 00:45");
  // No job has this number, so there is no submission time to use and the fixed name is taken.
  EXPECT_EQ(Build(nullptr, "7bitEncoding", kJobId + 1), u"UNTITLED");
}

TEST_F(JobIdentityTest, JobStorageNames) {
  EXPECT_FALSE(PrepareJobStorageNames(&devobj_, &block(), u"t", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);

  settings().SetText(kPdmJobStorageUserName, u"A very long job-storage user");
  settings().SetDword(kPdmJobStorageMode, 2);
  // Job number 0 is no error: the call succeeds but leaves the user name empty.
  block().dwJobId = 0;
  EXPECT_TRUE(PrepareJobStorageNames(&devobj_, &block(), u"Memo", &settings()));
  EXPECT_EQ(std::u16string(block().wszPJLUserName), u"");

  block().dwJobId = kJobId;
  EXPECT_TRUE(PrepareJobStorageNames(&devobj_, &block(), u"Memo", &settings()));
  EXPECT_EQ(std::u16string(block().wszPJLUserName), u"A very long job-");
  EXPECT_EQ(std::u16string(block().wszPJLJobName), u"Memo");

  // Both characters have to be replaced, which counts as an empty name rather than as two tildes.
  settings().SetText(kPdmJobStorageUserName, u"\u00E9\"");
  EXPECT_TRUE(PrepareJobStorageNames(&devobj_, &block(), u"Memo", &settings()));
  EXPECT_EQ(std::u16string(block().wszPJLUserName), u"UNTITLED");

  // Names the user fixed are taken as typed, and no job name is built.
  settings().SetDword(kPdmUseJobName, 1);
  settings().SetText(kPdmJobStorageUserName, u"Jos\u00E9");
  wstr::Copy(block().wszPJLJobName, kJobStorageNameUnits, u"kept");
  EXPECT_TRUE(PrepareJobStorageNames(&devobj_, &block(), u"Memo", &settings()));
  EXPECT_EQ(std::u16string(block().wszPJLUserName), u"Jos\u00E9");
  EXPECT_EQ(std::u16string(block().wszPJLJobName), u"kept");
}

TEST_F(JobIdentityTest, JobNameLineAndStringCodeSet) {
  SetDocName(u"Quarterly \"Q3\"");
  PJLLineBuffer buffer;
  // A replaced character suppresses the line, and the cleaned name is written back into the block.
  // The document name therefore has to be set again before the next attempt.
  EXPECT_FALSE(FormatJobNamePJL(&block(), &devobj_, buffer)) << "a quote had to be replaced";
  EXPECT_TRUE(buffer.Empty());
  EXPECT_EQ(std::u16string(block().wszDocName), u"Quarterly ~Q3~") << "cleaned in the block";

  block().dwPJLEncoding = kEncodingUtf8;
  SetDocName(u"Caf\u00E9");
  EXPECT_TRUE(FormatJobNamePJL(&block(), &devobj_, buffer));
  common_.FormatStringCodeSetPJL(&devobj_, buffer);
  EXPECT_EQ(std::string(buffer.Text()),
            "@PJL JOB NAME=\"Caf\xC3\xA9\"\n@PJL SET STRINGCODESET=UTF8\n");
}

TEST_F(JobIdentityTest, CallbackFiveWritesUserAndJobNameInOneWrite) {
  SetDocName(u"Report");
  common_.WriteJobNamePJL(&devobj_, &settings(), FALSE);
  ASSERT_EQ(sink_.WriteCount(), 1u);
  EXPECT_EQ(Spooled(), "@PJL SET USERNAME=\"alice\"\n@PJL SET JOBNAME=\"Report\"\n");
}

TEST_F(JobIdentityTest, CallbackFiveFollowsTheUserNameLineRule) {
  SetDocName(u"Report");
  // Job storage counts as in use when it is installed and its mode is not 0. Rule 0 then drops the
  // job name line and keeps the user name; rule 1 drops both. Without storage in use, rules 0 and
  // 1 write both lines. Rule 2 writes nothing even then.
  const struct {
    DWORD rule;
    DWORD storageInstalled;
    DWORD mode;
    const char* spooled;
  } cases[] = {
      {0, 0, 0, "@PJL SET USERNAME=\"alice\"\n@PJL SET JOBNAME=\"Report\"\n"},
      {0, 1, 2, "@PJL SET USERNAME=\"alice\"\n"},
      {0, 0, 2, "@PJL SET USERNAME=\"alice\"\n@PJL SET JOBNAME=\"Report\"\n"},
      {1, 1, 0, "@PJL SET USERNAME=\"alice\"\n@PJL SET JOBNAME=\"Report\"\n"},
      {1, 1, 2, ""},
      {2, 0, 0, ""},
  };
  for (const auto& c : cases) {
    sink_.Clear();
    settings().SetDword(kPdmUserNameLineRule, c.rule);
    settings().SetDword(kPdmJobStorageInstalled, c.storageInstalled);
    settings().SetDword(kPdmJobStorageMode, c.mode);
    common_.WriteJobNamePJL(&devobj_, &settings(), FALSE);
    EXPECT_EQ(Spooled(), c.spooled) << c.rule << " " << c.storageInstalled << " " << c.mode;
    // At most one, since the cases with empty text make no write at all.
    EXPECT_LE(sink_.WriteCount(), 1u);
  }
  sink_.Clear();
  common_.WriteJobNamePJL(&devobj_, nullptr, FALSE);
  EXPECT_EQ(sink_.WriteCount(), 0u);
}

TEST_F(JobIdentityTest, JobNameLineLeftOutWhileJobNameCarriesTheTilde) {
  SetDocName(u"Caf\u00E9");
  PJLLineBuffer buffer;
  // The tilde is good enough for SET JOBNAME but not for the JOB NAME line, which is left out.
  EXPECT_FALSE(FormatJobNamePJL(&block(), &devobj_, buffer));
  common_.WriteJobNamePJL(&devobj_, &settings(), FALSE);
  EXPECT_EQ(Spooled(), "@PJL SET USERNAME=\"alice\"\n@PJL SET JOBNAME=\"Caf~\"\n");
}

TEST_F(JobIdentityTest, UserNameSources) {
  SetDocName(u"R");
  // The NetWare user name first; every source is cleaned.
  SetNetWareUserName("nw \"bob\"");
  common_.WriteJobNamePJL(&devobj_, &settings(), FALSE);
  EXPECT_EQ(Spooled(), "@PJL SET USERNAME=\"nw ~bob~\"\n@PJL SET JOBNAME=\"R\"\n");

  // Without job information: the job-storage user name of the block.
  SetNetWareUserName("");
  sink_.Clear();
  // An unknown job number takes away the owner's name, so the block's own name is the next source.
  block().dwJobId = kJobId + 1;
  wstr::Copy(block().wszPJLUserName, kJobStorageNameUnits, u"J\u00F6rg");
  block().dwPJLEncoding = kEncoding8Bit;
  common_.WriteJobNamePJL(&devobj_, &settings(), FALSE);
  EXPECT_EQ(Spooled(), "@PJL SET USERNAME=\"J\xC3\xB6rg\"\n@PJL SET JOBNAME=\"R\"\n");

  // No name from either source: no line, and nothing at all is written.
  sink_.Clear();
  // The document name is still R, so a missing user name holds back the job name line as well.
  block().wszPJLUserName[0] = 0;
  common_.WriteJobNamePJL(&devobj_, &settings(), FALSE);
  EXPECT_EQ(sink_.WriteCount(), 0u);

  // An owner that is cleaned to nothing: the fallback name.
  spooler_testing::JobDef job = DefaultJob();
  job.userName = u"\u4E2D\u6587";
  AddJob(job);
  block().dwJobId = kJobId;
  // The 8-bit encoding set further up would still be in force; the two characters are to be lost
  // in 7 bits.
  block().dwPJLEncoding = kEncoding7Bit;
  sink_.Clear();
  common_.WriteJobNamePJL(&devobj_, &settings(), FALSE);
  EXPECT_EQ(Spooled(), "@PJL SET USERNAME=\"UNTITLED\"\n@PJL SET JOBNAME=\"R\"\n");
}

TEST_F(JobIdentityTest, LongNamesAreCutAtACharacterBoundary) {
  block().dwPJLEncoding = kEncodingUtf8;
  // Each letter takes two bytes. The expected 127 letters fill 254 bytes, and the cut does not
  // leave half a letter behind. The user name has one byte per letter and so reaches
  // kPJLNameValueBytes exactly.
  SetDocName(std::u16string(255, u'\u00E9'));  // 510 bytes in UTF-8
  spooler_testing::JobDef job = DefaultJob();
  job.userName = std::u16string(300, u'u');
  AddJob(job);
  common_.WriteJobNamePJL(&devobj_, &settings(), FALSE);
  EXPECT_EQ(Spooled(), "@PJL SET USERNAME=\"" + std::string(kPJLNameValueBytes, 'u') +
                           "\"\n@PJL SET JOBNAME=\"" + Utf8Of(std::u16string(127, u'\u00E9')) +
                           "\"\n");
}

TEST_F(JobIdentityTest, PreparedUserNameIsUtf8AndUncut) {
  block().dwPJLEncoding = kEncodingUtf8;
  // The solidus is replaced even in UTF-8, while the accented letter is kept as two bytes. The
  // caller frees the result.
  char* name = common_.PreparePJLUserNameForDevice(&devobj_, u"a/b\u00E9", FALSE);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "a~b\xC3\xA9");
  FreeAndNull(&name);
  // A null name or a null block gives null, unlike an empty name, which gives a text.
  EXPECT_EQ(common_.PreparePJLUserName(&block(), nullptr, printer_), nullptr);
  EXPECT_EQ(common_.PreparePJLUserName(nullptr, u"x", printer_), nullptr);
  // Without a printer an empty name stays empty.
  name = common_.PreparePJLUserName(&block(), u"", nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "");
  FreeAndNull(&name);
}

}  // namespace
