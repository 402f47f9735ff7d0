/*
 * Turns the user, document title and submission time of a job into names for PJL lines and job
 * storage. PrepareJobStorageNames fills the names in the OEMPDEV block, and WriteUserNamePJL later
 * falls back on the stored user name, so the block should be prepared first. WriteJobNamePJL
 * collects its lines in one buffer and writes them together. Names pass through PJL cleaning or
 * quoting with the block's encoding before they reach a line.
 */
#include "core/xlrender/jobidentity.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/cqvcommon.h"
#include "core/devmode/privatedevmode.h"
#include "core/xlrender/jobinfo.h"
#include "core/xlrender/oempdev.h"
#include "core/xlrender/pjlline.h"
#include "core/xlrender/pjltext.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/locale/localeinfo.h"
#include "platform/time/systime.h"
#include "shared/memory/memory.h"
#include "shared/strings/textblock.h"
#include "shared/systemenvironment.h"

namespace {

constexpr WCHAR kUntitled[] = u"UNTITLED";
constexpr UINT kFallbackUserNameString = 174;
// A title longer than this loses its application prefix, then its folders.
constexpr size_t kShortTitleUnits = 17;
constexpr size_t kJobNameUnits = kJobStorageNameUnits - 1;

// Application prefixes of document titles, tried in this order.
constexpr const char16_t* kTitlePrefixes[] = {
    u"Microsoft Word - ",    u"Microsoft PowerPoint - ", u"Microsoft Outlook - ",
    u"Harvard Graphics - ",  u"Word Pro - ",             u"1-2-3 - ",
    u"Lotus Organizer - ",   u"Freelance Graphics - ",   u"iGrafx Designer 1 - ",
    u"iGrafx Image ",
};

bool IsDateDelimiter(WCHAR c) { return c == u'/' || c == u'-' || c == u'.'; }

// Without the separator the whole text comes back; with the separator at the very end the result
// is empty.
std::u16string_view AfterLast(std::u16string_view text, WCHAR separator) {
  const size_t at = text.rfind(separator);
  return at == std::u16string_view::npos ? text : text.substr(at + 1);
}

// The short title of step 2 and 3: prefix and folders taken off a long one.
std::u16string_view ShortenTitle(std::u16string_view title) {
  // "Microsoft Word - Report.doc" has 27 units, loses its prefix and stays "Report.doc". At most
  // one prefix is taken off, and a title of 17 units or fewer keeps even a known prefix.
  if (title.size() > kShortTitleUnits) {
    for (const char16_t* prefix : kTitlePrefixes) {
      const std::u16string_view p(prefix);
      if (title.substr(0, p.size()) == p) {
        title.remove_prefix(p.size());
        break;
      }
    }
  }
  // The length is tested again, so folders go only if the title is still long:
  // "C:\Users\Docs\Quarterly.xls" becomes "Quarterly.xls". A long title that ends in a separator
  // becomes empty, which sends BuildJobName to the submission date.
  if (title.size() > kShortTitleUnits) title = AfterLast(AfterLast(title, u'/'), u'\\');
  return title;
}

// "<date> hh:mm" of the job's submission, local time, at most 16 units.
bool SubmissionDateName(HANDLE printer, DWORD jobId, WCHAR* name) {
  JOB_INFO_2W* job = nullptr;
  bool made = false;
  SYSTEMTIME local{};
  // Submission times are in UTC, hence the conversion; the NULL zone means the one currently set
  // on this computer. `name` is written only when every step succeeds, so on failure it keeps what
  // the caller put there.
  if (GetJobInfo2(printer, jobId, &job) && job != nullptr &&
      SystemTimeToTzSpecificLocalTime(nullptr, &job->Submitted, &local)) {
    WCHAR* date = nullptr;
    if (FormatShortDateText(&local, &date)) {
      char clock[16];
      // The clock part has 6 characters, as in " 09:05"; with a date such as "01/02/2024" that
      // makes 16, which just fills a job-storage name beside its terminator.
      std::snprintf(clock, sizeof clock, " %02d:%02d", local.wHour, local.wMinute);
      std::u16string text(date);
      text += wstr::FromAscii(clock);
      wstr::Copy(name, kJobStorageNameUnits, text.c_str());
      made = true;
    }
    FreeAndNull(&date);
  }
  FreeAndNull(&job);
  return made;
}

// The quoted form of a name for a USERNAME / JOBNAME / JOB NAME line.
bool NameValue(const WCHAR* name, const char* encoding, std::string& value,
               BOOL* replaced = nullptr, size_t maxUnits = kPJLValueUnbounded) {
  return MakePJLQuotedValue(name, encoding, kPJLNameValueBytes, value, replaced, maxUnits) != FALSE;
}

// The size includes the terminator, so an empty text still gives a valid block; NULL means that
// the allocation failed.
char* DuplicateNarrow(const std::string& text) {
  auto* copy = static_cast<char*>(TrackedMalloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

BOOL FormatShortDateText(const SYSTEMTIME* time, WCHAR** text) {
  if (text == nullptr) return FALSE;
  *text = nullptr;
  // Takes the locale's own short date and ignores changes the user made to its format.
  constexpr DWORD kFlags = LOCALE_NOUSEROVERRIDE;
  // The first call only measures; the count includes the terminator, which the Length call below
  // leaves out again.
  const int units = GetDateFormatW(LOCALE_USER_DEFAULT, kFlags, time, nullptr, nullptr, 0);
  if (units <= 0) return FALSE;
  std::vector<WCHAR> date(static_cast<size_t>(units));
  if (GetDateFormatW(LOCALE_USER_DEFAULT, kFlags, time, nullptr, date.data(), units) <= 0)
    return FALSE;
  const std::u16string_view whole(date.data(), wstr::Length(date.data(), date.size()));

  // Every piece may gain a zero and the first two a solidus.
  const size_t capacity = 2 * whole.size() + 4;
  WCHAR* out = AllocTextBlock(capacity);
  if (out == nullptr) return FALSE;
  std::u16string joined;
  size_t pieces = 0;
  size_t start = 0;
  // Cuts the date at each delimiter: "2024-3-5" gives the pieces "2024", "3" and "5" and the
  // result "2024/03/05". The <= lets the loop end by itself, since `start` becomes size + 1 after
  // the last piece.
  while (start <= whole.size()) {
    size_t end = start;
    while (end < whole.size() && !IsDateDelimiter(whole[end])) ++end;
    const std::u16string_view piece = whole.substr(start, end - start);
    // Empty pieces, as after the final dot of "5.3.2024.", are skipped and do not use up one of
    // the two solidi.
    if (!piece.empty()) {
      if (piece.size() == 1) joined += u'0';
      joined += piece;
      if (pieces < 2) joined += u'/';
      ++pieces;
    }
    start = end + 1;
  }
  wstr::Copy(out, capacity, joined.c_str());
  *text = out;
  return TRUE;
}

// Tries title, submission time and "UNTITLED" in turn, moving on while the name is empty. `name`
// is emptied first because that test drives the whole sequence.
void BuildJobName(HANDLE printer, DWORD jobId, const WCHAR* title, WCHAR* name,
                  const char* encoding) {
  if (name == nullptr) return;
  name[0] = 0;
  if (title != nullptr) {
    const std::u16string shortTitle(ShortenTitle(title));
    wstr::Copy(name, kJobNameUnits + 1, shortTitle.c_str());
    SanitizePJLString(name, encoding);
  }
  if (name[0] != 0) return;
  if (SubmissionDateName(printer, jobId, name)) SanitizePJLString(name, encoding);
  // Reached with an empty name either when no date could be had or when cleaning left nothing of
  // it.
  if (name[0] == 0) wstr::Copy(name, kJobStorageNameUnits, kUntitled);
}

BOOL PrepareJobStorageNames(PDEVOBJ pdevobj, OEMPDEV* block, const WCHAR* title,
                            const PrivateDevmode* settings) {
  if (settings == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (pdevobj == nullptr || block == nullptr || pdevobj->hPrinter == nullptr ||
      block->dwJobId == 0)
    return TRUE;
  const char* encoding = PJLEncodingKeyword(block);
  // With this setting the user name is taken over without cleaning, and the block's job name is
  // left as it is.
  const bool useTypedName = settings->Dword(kPdmUseJobName) != 0;
  wstr::Copy(block->wszPJLUserName, kJobStorageNameUnits, settings->Text(kPdmJobStorageUserName),
             kPdmJobStorageUserName.units);
  if (block->wszPJLUserName[0] != 0 && !useTypedName)
    SanitizePJLString(block->wszPJLUserName, encoding);
  // Tested after the cleaning, so a name that cleaning emptied gets the default as well.
  if (block->wszPJLUserName[0] == 0)
    wstr::Copy(block->wszPJLUserName, kJobStorageNameUnits, kUntitled);
  if (settings->Dword(kPdmJobStorageMode) != 0 && !useTypedName)
    BuildJobName(pdevobj->hPrinter, block->dwJobId, title, block->wszPJLJobName, encoding);
  return TRUE;
}

BOOL FormatJobNamePJL(OEMPDEV* block, PDEVOBJ /*pdevobj*/, PJLLineBuffer& buffer) {
  if (block == nullptr) return FALSE;
  // Forces a terminator into the fixed array, since the calls below read it as a terminated
  // string.
  block->wszDocName[kDocNameUnits - 1] = 0;
  const char* encoding = PJLEncodingKeyword(block);
  // The document name in the block may already be altered when this returns FALSE; later readers
  // of wszDocName see the cleaned text.
  if (SanitizePJLString(block->wszDocName, encoding)) return FALSE;
  std::string value;
  if (!NameValue(block->wszDocName, encoding, value)) return FALSE;
  return buffer.AppendQuotedLine("@PJL JOB NAME=", value);
}

BOOL WriteUserNamePJL(OEMPDEV* block, PDEVOBJ pdevobj, const PrivateDevmode* settings,
                      PJLLineBuffer& buffer) {
  if (block == nullptr || pdevobj == nullptr || settings == nullptr) return FALSE;
  const DWORD rule = settings->Dword(kPdmUserNameLineRule);
  const DWORD mode = settings->Dword(kPdmJobStorageMode);
  // Rule 0 writes the line in any storage mode, rule 1 only when the mode is 0; other rules write
  // none.
  if (!(rule == 0 || (rule == 1 && mode == 0))) return FALSE;

  std::string value;
  JOB_INFO_2W* job = nullptr;
  if (GetJobInfo2(pdevobj->hPrinter, block->dwJobId, &job) && job != nullptr) {
    CQVCommon local;
    // PreparePJLUserName is a member function, so a local object stands in when the block has no
    // services object.
    CQVCommon* common = block->pQVCommon != nullptr ? block->pQVCommon : &local;
    char* name = common->PreparePJLUserName(block, job->pUserName, pdevobj->hPrinter);
    if (name != nullptr) {
      value = name;
      // The prepared name has no length bound, so it is cut here to the 255 bytes a name line may
      // take, without splitting a UTF-8 character.
      CutUtf8AtBoundary(value, kPJLNameValueBytes);
    }
    FreeAndNull(&name);
  }
  FreeAndNull(&job);
  // Reached when the job could not be read or its owner gave no text. The stored name is limited
  // to 16 units.
  if (value.empty() &&
      !NameValue(block->wszPJLUserName, PJLEncodingKeyword(block), value, nullptr,
                 kJobStorageNameUnits - 1))
    return FALSE;
  if (value.empty()) return FALSE;
  return buffer.AppendQuotedLine("@PJL SET USERNAME=", value);
}

// --- The services object's part ----------------------------------------------

void CQVCommon::FormatStringCodeSetPJL(PDEVOBJ /*pdevobj*/, PJLLineBuffer& buffer) {
  buffer.AppendLine({"@PJL SET STRINGCODESET=", "UTF8"});
}

// A NetWare user name, if one can be read, replaces the name passed in. The result is quoted but
// not cut to a length, and the caller frees it with FreeAndNull; NULL means missing arguments, a
// failed conversion or no memory.
char* CQVCommon::PreparePJLUserName(OEMPDEV* block, const WCHAR* name, HANDLE printer) {
  if (block == nullptr || name == nullptr) return nullptr;
  std::u16string user(name);
  WCHAR* netWareName = nullptr;
  CSystemEnvironment* environment = CSystemEnvironment::Current();
  if (environment != nullptr && environment->ReadNetWareUserName(&netWareName)) user = netWareName;
  FreeAndNull(&netWareName);

  const char* encoding = PJLEncodingKeyword(block);
  std::string value;
  if (!MakePJLQuotedValue(user.c_str(), encoding, kPJLValueUnbounded, value)) return nullptr;
  // An empty name is replaced by a string resource, or by "UNTITLED" if that cannot be loaded.
  // Without a printer handle the empty text itself is returned, so callers must check for it as
  // well as for NULL.
  if (value.empty() && printer != nullptr) {
    LoadStringComponent(printer);
    WCHAR fallback[kStringResourceUnits] = {};
    if (!LoadStringResource(kFallbackUserNameString, fallback))
      wstr::Copy(fallback, kStringResourceUnits, kUntitled);
    if (!MakePJLQuotedValue(fallback, encoding, kPJLValueUnbounded, value)) return nullptr;
  }
  return DuplicateNarrow(value);
}

char* CQVCommon::PreparePJLUserNameForDevice(PDEVOBJ pdevobj, const WCHAR* name,
                                             BOOL /*bWrapped*/) {
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  if (block == nullptr) return nullptr;
  return PreparePJLUserName(block, name, pdevobj->hPrinter);
}

void CQVCommon::WriteJobNamePJL(PDEVOBJ pdevobj, const PrivateDevmode* settings, BOOL bWrapped) {
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  if (block == nullptr || settings == nullptr) return;
  PJLLineBuffer buffer;
  // No user-name line means no output at all: JOBNAME is written only together with USERNAME.
  if (!WriteUserNamePJL(block, pdevobj, settings, buffer)) return;
  // JOBNAME is left out only when job storage is both installed and in use for this job.
  if (settings->Dword(kPdmJobStorageInstalled) == 0 || settings->Dword(kPdmJobStorageMode) == 0) {
    block->wszDocName[kDocNameUnits - 1] = 0;
    std::string value;
    if (NameValue(block->wszDocName, PJLEncodingKeyword(block), value))
      buffer.AppendQuotedLine("@PJL SET JOBNAME=", value);
  }
  buffer.WriteTo(this, pdevobj, bWrapped);
}
