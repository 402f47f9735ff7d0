#include "core/xlrender/jobaccounting.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "core/common/cqvcommon.h"
#include "core/common/gpdoptionreader.h"
#include "core/devmode/privatedevmode.h"
#include "core/xlrender/clienthostname.h"
#include "core/xlrender/jobfacts.h"
#include "core/xlrender/jobinfo.h"
#include "core/xlrender/jobnotification.h"
#include "core/xlrender/oempdev.h"
#include "core/xlrender/pjlline.h"
#include "core/xlrender/pjltext.h"
#include "platform/base/wstr.h"
#include "platform/time/systime.h"
#include "shared/memory/memory.h"
#include "shared/systemenvironment.h"

namespace {

constexpr std::string_view kJobAttr = "@PJL SET JOBATTR=";
constexpr std::string_view kTimestamp = "@PJL SET TIMESTAMP=";
constexpr DWORD kPdlPcl3 = 4;
// Seconds from 1601 to 1970, and 100-nanosecond ticks per second.
constexpr ULONGLONG kEpochSeconds1601To1970 = 11644473600ULL;
constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
constexpr size_t kDottedAddressChars = 15;

// kModeNone has no case of its own in WriteAccountingPJL; like an unlisted number it writes no
// lines, but the notification record still goes out.
enum AccountingMode : DWORD {
  kModeNone = 0,
  kModeJobAccount = 1,
  kModeTimestamp = 2,
  kModeJobAccountTimestamp = 3,
  kModeColorAuthorisation = 4,
  kModeGroupName = 5,
};

// The attribute name travels inside the quoted value, with its equals sign: JobAcct1= and ann are
// appended as JobAcct1=ann.
void AppendAttr(PJLLineBuffer& buffer, std::string_view name, const std::string& value) {
  std::string quoted(name);
  quoted += value;
  buffer.AppendQuotedLine(kJobAttr, quoted);
}

bool Value(const WCHAR* text, const char* encoding, std::string& out, size_t maxUnits) {
  return MakePJLQuotedValue(text, encoding, kAccountingValueBytes, out, nullptr, maxUnits) != FALSE;
}

// A domain that is a dotted IPv4 address becomes the host name it resolves
// to.
std::u16string ResolvedDomain(std::u16string domain) {
  // The test is only for length, digits and dots, so 1234 is looked up as well, while CORP returns
  // at its first letter. When the lookup fails the text stays as it was.
  if (domain.empty() || domain.size() > kDottedAddressChars) return domain;
  std::string address;
  for (char16_t c : domain) {
    if (c != u'.' && (c < u'0' || c > u'9')) return domain;
    address += static_cast<char>(c);
  }
  char host[256] = {};
  if (LookupHostNameByAddress(address.c_str(), host, sizeof host)) return wstr::FromAscii(host);
  return domain;
}

// The domain fact: the settings' domain, else the printing user's domain.
bool DomainFact(const PrivateDevmode& settings, const char* encoding, std::string& out) {
  const WCHAR* text = settings.Text(kPdmUserDomain);
  std::u16string domain(text, wstr::Length(text, kPdmUserDomain.units));
  if (domain.empty()) {
    CSystemEnvironment* environment = CSystemEnvironment::Current();
    const WCHAR* own = environment != nullptr ? environment->GetUserDomainName() : nullptr;
    if (own == nullptr || own[0] == 0) return false;
    domain = own;
  }
  domain = ResolvedDomain(std::move(domain));
  return Value(domain.c_str(), encoding, out, kPJLValueUnbounded) && !out.empty();
}

bool TimeFact(const JOB_INFO_2W& job, std::string& out) {
  SYSTEMTIME local{};
  // Submitted is in UTC; a null zone means the machine's current time zone.
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &job.Submitted, &local)) return false;
  FormatSystemTimeDigits(out, &local);
  return true;
}

bool UuidFact(std::string& out) {
  char* uuid = nullptr;
  const bool made = GetNewUuidText(&uuid) && uuid != nullptr;
  if (made) out = uuid;
  FreeAndNull(&uuid);
  return made;
}

// The application file: what follows the last backslash of the
// application's path; none without a backslash.
bool ApplicationFileFact(const PrivateDevmode& settings, const char* encoding, std::string& out,
                         bool* present) {
  *present = false;
  const WCHAR* path = settings.Text(kPdmAppPath);
  const size_t units = wstr::Length(path, kPdmAppPath.units);
  const std::u16string_view whole(path, units);
  const size_t at = whole.rfind(u'\\');
  // A path without a backslash is not an error: the result is true with present set to false, and
  // the caller leaves out JobAcct7. C:\Apps\edit.exe gives edit.exe, while a bare edit.exe gives
  // no file.
  if (at == std::u16string_view::npos) return true;
  *present = true;
  const std::u16string file(whole.substr(at + 1));
  return Value(file.c_str(), encoding, out, kPJLValueUnbounded);
}

}  // namespace

DWORD CurrentUnixSeconds() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG ticks = (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  const ULONGLONG seconds = ticks / kTicksPerSecond;
  // A clock set before 1970 gives 0 instead of wrapping round to a huge unsigned number. One
  // second past the Unix epoch is 11644473601 here and becomes 1.
  const ULONGLONG unix = seconds >= kEpochSeconds1601To1970 ? seconds - kEpochSeconds1601To1970 : 0;
  return static_cast<DWORD>(unix & 0xFFFFFFFFu);
}

void FormatJobAcctAttrs1to5(const std::string& user, const std::string& machine,
                            const std::string& domain, const std::string& time,
                            const std::string& uuid, PJLLineBuffer& buffer) {
  AppendAttr(buffer, "JobAcct1=", user);
  AppendAttr(buffer, "JobAcct2=", machine);
  AppendAttr(buffer, "JobAcct3=", domain);
  AppendAttr(buffer, "JobAcct4=", time);
  AppendAttr(buffer, "JobAcct5=", uuid);
}

void FormatJobAcctAttrs6to9(const std::string& application, const std::string* applicationFile,
                            const std::string& account, const std::string& empty,
                            PJLLineBuffer& buffer) {
  AppendAttr(buffer, "JobAcct6=", application);
  if (applicationFile != nullptr) AppendAttr(buffer, "JobAcct7=", *applicationFile);
  AppendAttr(buffer, "JobAcct8=", account);
  AppendAttr(buffer, "JobAcct9=", empty);
}

void FormatTimestampAttr(const std::string& time, const std::string& uuid, PJLLineBuffer& buffer,
                         DWORD /*reserved*/, BOOL jobAcct5Done, const PrivateDevmode* settings) {
  // For this PDL type a line with the current time in hexadecimal Unix seconds goes ahead of the
  // time passed in: 1700000000 is written as 6553f100. Null settings skip it. A DWORD needs at
  // most eight digits, so hex has room.
  if (settings != nullptr && settings->Dword(kPdmPDLType) == kPdlPcl3) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(CurrentUnixSeconds()));
    buffer.AppendQuotedLine(kTimestamp, hex);
  }
  buffer.AppendQuotedLine(kTimestamp, time);
  if (!jobAcct5Done) AppendAttr(buffer, "JobAcct5=", uuid);
}

BOOL CQVCommon::WriteAccountingPJL(OEMPDEV* block, PDEVOBJ pdevobj, const PrivateDevmode* settings,
                                   PJLLineBuffer& buffer, DWORD /*reserved*/) {
  if (block == nullptr || pdevobj == nullptr || pdevobj->hPrinter == nullptr || settings == nullptr)
    return FALSE;
  JOB_INFO_2W* job = nullptr;
  if (!GetJobInfo2(pdevobj->hPrinter, block->dwJobId, &job) || job == nullptr) {
    FreeAndNull(&job);
    return FALSE;
  }
  const char* encoding = PJLEncodingKeyword(block);
  std::string domain, user, machine, time, uuid, application, applicationFile, account;
  bool ok = DomainFact(*settings, encoding, domain);

  // The user: the settings' name while everything went well, else the
  // job's owner; a name from there puts things right again.
  const WCHAR* settingsUser = settings->Text(kPdmUserName);
  if (ok && settingsUser[0] != 0) {
    ok = Value(settingsUser, encoding, user, kPdmUserName.units);
  } else {
    char* name = PreparePJLUserName(block, job->pUserName, pdevobj->hPrinter);
    if (name != nullptr) {
      user = name;
      CutUtf8AtBoundary(user, kAccountingValueBytes);
      ok = true;
    }
    FreeAndNull(&name);
  }

  const WCHAR* machineName = job->pMachineName != nullptr ? job->pMachineName : u"";
  if (machineName[0] == u'\\') machineName += wstr::Length(machineName) >= 2 ? 2 : 1;
  if (!Value(machineName, encoding, machine, kPJLValueUnbounded)) ok = false;
  if (!TimeFact(*job, time)) ok = false;
  if (!UuidFact(uuid)) ok = false;
  if (!Value(settings->Text(kPdmFileDescription), encoding, application, kPdmFileDescription.units))
    ok = false;
  bool hasApplicationFile = false;
  if (!ApplicationFileFact(*settings, encoding, applicationFile, &hasApplicationFile)) ok = false;

  WCHAR option[kGPDOptionUnits] = {};
  CHAR scratch[kGPDOptionUnits] = {};
  if (IReadConcealUIGPDOptionFromRenderEX(pdevobj, block, u"QVAccountingTabDisplay", option,
                                          scratch) < 0) {
    account = user;
  } else if (IsGpdKeyword(option, u"QVAccountID")) {
    Value(settings->Text(kPdmAccountId), encoding, account, kPdmAccountId.units);
  }

  if (!ok) {
    FreeAndNull(&job);
    return FALSE;
  }
  switch (block->dwJobAccountingMode) {
    case kModeJobAccount:
      FormatJobAcctAttrs1to5(user, machine, domain, time, uuid, buffer);
      break;
    case kModeTimestamp:
      FormatTimestampAttr(time, uuid, buffer, 0, FALSE, nullptr);
      break;
    case kModeJobAccountTimestamp:
      FormatJobAcctAttrs1to5(user, machine, domain, time, uuid, buffer);
      FormatTimestampAttr(time, uuid, buffer, 0, TRUE, settings);
      break;
    case kModeColorAuthorisation:
    case kModeGroupName:
      FormatJobAcctAttrs1to5(user, machine, domain, time, uuid, buffer);
      FormatJobAcctAttrs6to9(application, hasApplicationFile ? &applicationFile : nullptr, account,
                             std::string(), buffer);
      break;
    default:
      break;
  }
  WriteNotifyJobRecord(pdevobj->hPrinter, block->dwJobId, uuid.c_str(), user.c_str(),
                       machine.c_str(), domain.c_str());
  FreeAndNull(&job);
  return TRUE;
}
