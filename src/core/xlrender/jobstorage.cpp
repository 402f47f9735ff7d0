/*
 * Turns the job-storage settings into the printer's hold lines and answers the escape that hands
 * the same settings to other components. The writer takes names, PIN and mode from the settings,
 * collects the PJL lines in a buffer and sends them once per document. The reader tidies the user
 * name in the caller's settings and fills selected fields of a fixed record. Both may step the job
 * counter kept in the registry per user, and flags in the device block keep the lines and the
 * dialog request from being repeated.
 */
#include "core/xlrender/jobstorage.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/common/cqvcommon.h"
#include "core/devmode/privatedevmode.h"
#include "core/xlrender/jobfacts.h"
#include "core/xlrender/oempdev.h"
#include "core/xlrender/pjlline.h"
#include "core/xlrender/pjltext.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/registry/winreg.h"
#include "shared/memory/memory.h"
#include "shared/printeraccess.h"
#include "shared/sizedvalue.h"
#include "shared/systemenvironment.h"
#include "shared/trace/trace.h"
#include "shared/widetext.h"

namespace {

constexpr WCHAR kJobCountValue[] = u"iJobCount";
constexpr WCHAR kShowDialogValue[] = u"ShowJobStorageDlg";
constexpr WCHAR kUntitled[] = u"UNTITLED";
constexpr DWORD kJobCountReadBytes = 256;
// Room for four digits and a terminator; AdvanceJobCount never hands over more than 99.
constexpr DWORD kJobCountWriteBytes = 5;
constexpr size_t kPinBytes = 9;
constexpr size_t kJobTypeNumberChars = 4;
constexpr DWORD kPdlPostScript = 3;
constexpr DWORD kPrinterCodeK6600 = 4;
// Units of a name in the escape's record, terminator included.
constexpr size_t kRecordNameUnits = kJobStorageRecordNameUnits;

// The values are those of the kPdmJobStorageMode setting, so their order must stay as it is.
enum JobStorageMode : DWORD { kModeOff = 0, kModeProof, kModePrivate, kModePublic, kModeStore };

// Offsets of the escape's record.
constexpr size_t kRecUserName = offsetof(JobStorageRecord, szUserName);
constexpr size_t kRecJobName = offsetof(JobStorageRecord, szJobName);
constexpr size_t kRecEncoding = offsetof(JobStorageRecord, dwPJLEncoding);
constexpr size_t kRecShowDialog = offsetof(JobStorageRecord, dwShowDialog);
constexpr size_t kRecUseJobName = offsetof(JobStorageRecord, dwUseJobName);
constexpr size_t kRecDuplicateAppend = offsetof(JobStorageRecord, dwDuplicateAppend);
constexpr size_t kRecDuplicateOn = offsetof(JobStorageRecord, dwDuplicateOn);
constexpr size_t kRecNamesFixed = offsetof(JobStorageRecord, dwNamesFixedByUser);
constexpr size_t kRecJobType = offsetof(JobStorageRecord, dwJobType);
constexpr size_t kRecJobCount = offsetof(JobStorageRecord, dwJobCount);

// The stored count: the decimal digits at the start of the value's bytes,
// as ASCII (a count written as UTF-16 reads the same).
DWORD ParseJobCount(const BYTE* bytes, DWORD size) {
  DWORD n = 0;
  for (DWORD i = 0; i < size && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
    n = n * 10 + static_cast<DWORD>(bytes[i] - '0');
    // Stopping above 990 keeps the number from overflowing on a long run of digits: "12345" ends
    // as 1234, which is still over the limit and makes the caller wrap.
    if (n > kMaxJobCount * 10) break;
  }
  return n;
}

// Reads iJobCount of the open key; FALSE when there is none.
bool ReadJobCount(HKEY key, DWORD* n) {
  SizedValue value;
  if (ReadBoundedValue(RegistryValue(key, kJobCountValue), kJobCountReadBytes, &value) !=
      ERROR_SUCCESS)
    return false;
  *n = ParseJobCount(value.block.get(), value.bytes);
  return true;
}

// Stores ASCII digits padded with zeros to five bytes, the form from which ParseJobCount reads
// them back.
void WriteJobCount(HKEY key, DWORD n) {
  char digits[kJobCountWriteBytes] = {};
  std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(n));
  RegSetValueExW(key, kJobCountValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(digits),
                 kJobCountWriteBytes);
}

// One step of the per-user counter: the count read (through *read), moved
// on to `wrapTo` when the next count would pass 99, then written back as
// the next count unless duplicate-job handling is on.  FALSE without a key
// or count.
bool AdvanceJobCount(HANDLE printer, const PrivateDevmode& settings, DWORD wrapTo, DWORD* read) {
  HKEY key = OpenPerUserPrinterKey(printer, FALSE, nullptr, nullptr);
  if (key == nullptr) return false;
  DWORD n = 0;
  const bool found = ReadJobCount(key, &n);
  if (found) {
    // The caller gets the count as stored, before any wrap. With 99 stored, *read is 99, and the
    // value written back is 1 for a wrapTo of 0 and 2 for a wrapTo of 1.
    if (read != nullptr) *read = n;
    if (n + 1 > kMaxJobCount) n = wrapTo;
    if (settings.Dword(kPdmDuplicateJobOn) == 0) WriteJobCount(key, n + 1);
  }
  RegCloseKey(key);
  return found;
}

std::string NameValue(const WCHAR* name, size_t units, const char* encoding) {
  std::string value;
  MakePJLQuotedValue(name, encoding, kJobStorageNameBytes, value, nullptr, units);
  return value;
}

// Copies the bytes instead of storing through a DWORD pointer, so the caller's record may lie at
// any alignment.
void PutDword(BYTE* record, size_t offset, DWORD value) {
  std::memcpy(record + offset, &value, sizeof value);
}

// At most 16 units of the text, cut before a character that does not fit
// whole, and a terminator.
void PutName(BYTE* record, size_t offset, const WCHAR* text, size_t fieldUnits) {
  WCHAR name[kRecordNameUnits] = {};
  const size_t length = wstr::Length(text, fieldUnits);
  const size_t units = widetext::UnitsCutAtCharacter(text, length, kRecordNameUnits - 1);
  std::memcpy(name, text, units * sizeof(WCHAR));
  // All 17 units are copied, zeros included, so nothing of an earlier, longer name stays in the
  // field.
  std::memcpy(record + offset, name, sizeof name);
}

// Appends the lines of one mode in the order they are sent: hold state, hold type, PIN, then the
// names. Mode off gets a single line without names, and a mode outside the enumeration gets no
// line at all.
void AppendHoldLines(DWORD mode, const PrivateDevmode& settings, const std::string& pin,
                     const std::string& user, const std::string& job, PJLLineBuffer& buffer) {
  const bool pinRequired = settings.Dword(kPdmPinRequired) != 0;
  auto nameLines = [&] {
    buffer.AppendQuotedLine("@PJL SET USERNAME=", user);
    buffer.AppendQuotedLine("@PJL SET JOBNAME=", job);
  };
  switch (mode) {
    case kModeOff:
      buffer.AppendLine({"@PJL SET HOLD=OFF"});
      break;
    case kModeProof:
      buffer.AppendLine({settings.Dword(kPdmPrinterCodeIndex) == kPrinterCodeK6600
                             ? "@PJL SET HOLDJOB=ON"
                             : "@PJL SET HOLD=PROOF"});
      nameLines();
      break;
    case kModePrivate:
      // Without a required PIN a private job is held as a proof job, yet still carries the private
      // hold type; the HOLDKEY line is then left out.
      buffer.AppendLine({pinRequired ? "@PJL SET HOLD=ON" : "@PJL SET HOLD=PROOF"});
      buffer.AppendLine({"@PJL SET HOLDTYPE=PRIVATE"});
      if (pinRequired) buffer.AppendQuotedLine("@PJL SET HOLDKEY=", pin);
      nameLines();
      break;
    case kModePublic:
      buffer.AppendLine({"@PJL SET HOLD=ON"});
      buffer.AppendLine({"@PJL SET HOLDTYPE=PUBLIC"});
      nameLines();
      break;
    case kModeStore:
      buffer.AppendLine({"@PJL SET HOLD=STORE"});
      // A stored job counts as private only with a PIN; otherwise neither hold type nor key is
      // written.
      if (pinRequired) {
        buffer.AppendLine({"@PJL SET HOLDTYPE=PRIVATE"});
        buffer.AppendQuotedLine("@PJL SET HOLDKEY=", pin);
      }
      nameLines();
      break;
    default:
      break;
  }
}

}  // namespace

// Builds and sends the hold lines. Missing settings set the last error, while a missing block, an
// uninstalled job-storage option or lines already sent end the call quietly.
void CQVCommon::WriteJobStoragePJL(PDEVOBJ pdevobj, const PrivateDevmode* settings, BOOL bWrapped) {
  // No trace line carries the PIN or the names.
  CTraceScope scope(__FILE__, __LINE__, "CQVCommon::WriteJobStoragePJL()");
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  if (settings == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  if (block == nullptr) return;
  // Once per document, and the counter moves only with the lines.
  if (settings->Dword(kPdmJobStorageInstalled) != 1 || block->bJobStorageLinesSent) return;

  const char* encoding = PJLEncodingKeyword(block);
  const bool useTypedName = settings->Dword(kPdmUseJobName) != 0;
  char pin[kPinBytes + 1] = {};
  // Short PINs are padded with zeros to four digits, 42 becoming "0042"; the buffer holds at most
  // nine characters.
  std::snprintf(pin, sizeof pin, "%04d", static_cast<int>(settings->Dword(kPdmPin)));
  const std::string user =
      NameValue(settings->Text(kPdmJobStorageUserName), kPdmJobStorageUserName.units, encoding);
  // Forces a terminator into the last unit, so at most 16 units count as the name even when the
  // array was filled completely.
  block->wszPJLJobName[kPJLTextUnits - 1] = 0;
  std::string job = useTypedName
                        ? NameValue(settings->Text(kPdmJobName), kPdmJobName.units, encoding)
                        : NameValue(block->wszPJLJobName, kPJLTextUnits, encoding);

  const DWORD mode = settings->Dword(kPdmJobStorageMode);
  const DWORD jobType = settings->Dword(kPdmJobTypeCode);
  const bool duplicateOn = settings->Dword(kPdmDuplicateJobOn) != 0;
  if (mode != 0 && jobType != 0) {
    CSystemEnvironment* environment = CSystemEnvironment::Current();
    const DWORD osClass = environment != nullptr ? environment->GetOSClass() : kOSClassNotComputed;
    // In this case the counter is stepped here, and its value is not needed, hence the null
    // pointer. Unlike in ReadJobStorageSettings, the wrap goes to 1. A name typed by the user
    // leaves the counter alone.
    if (settings->Dword(kPdmPDLType) == kPdlPostScript && osClass <= kOSClass50 && !useTypedName)
      AdvanceJobCount(pdevobj->hPrinter, *settings, 1, nullptr);
    if (!duplicateOn && !useTypedName && jobType == 1) {
      char number[kJobTypeNumberChars + 1] = {};
      // The number comes from the settings, not from the counter stepped just above.
      std::snprintf(number, sizeof number, "%d",
                    static_cast<int>(settings->Dword(kPdmJobCountCreated)));
      // Cuts the name first so that the number always survives: for "12" the name keeps at most 14
      // bytes, and both together stay within 16.
      CutUtf8AtBoundary(job, kNumberedJobNameBytes - std::strlen(number));
      job += number;
    }
  }

  // Set before the lines are written, so a write that fails is not tried again for this document.
  // Mode off sets it too.
  block->bJobStorageLinesSent = TRUE;
  PJLLineBuffer buffer;
  AppendHoldLines(mode, *settings, pin, user, job, buffer);
  // A duplicate-job choice other than "write it" leaves out only its own
  // line: the hold lines of the job always go.
  if (duplicateOn && settings->Dword(kPdmDuplicateJobLine) == 1 && mode != kModeOff) {
    buffer.AppendLine({settings->Dword(kPdmDuplicateJobAppend) == 1
                           ? "@PJL SET DUPLICATEJOB = APPEND"
                           : "@PJL SET DUPLICATEJOB = REPLACE"});
  }
  buffer.WriteTo(this, pdevobj, bWrapped);
}

// Answers 0 only when the output is missing or too small. Another escape number or missing
// settings give 1 with the record untouched. The settings are changed on the way: the user name is
// cleaned in place, and job storage may be switched off.
INT CQVCommon::ReadJobStorageSettings(PDEVOBJ /*pdevobj*/, OEMPDEV* block, PrivateDevmode* settings,
                                      HANDLE printer, ULONG escape, DWORD /*inputSize*/,
                                      const void* /*input*/, DWORD outputSize, void* output) {
  CTraceScope scope(__FILE__, __LINE__, "CQVCommon::ReadJobStorageSettings()");
  if (escape != kJobStorageEscape) return 1;
  if (output == nullptr || outputSize < kJobStorageRecordBytes) return 0;
  if (settings == nullptr) return 1;
  auto* record = static_cast<BYTE*>(output);
  const char* encoding = PJLEncodingKeyword(block);

  WCHAR* user = settings->Text(kPdmJobStorageUserName);
  // The terminator must be in place before the cleaning, which takes the text without a length.
  user[kPdmJobStorageUserName.units - 1] = 0;
  SanitizePJLString(user, encoding);
  // Tested after the cleaning, so a name of which nothing was left also becomes the default.
  if (user[0] == 0) settings->SetText(kPdmJobStorageUserName, kUntitled);

  BYTE* dialog = nullptr;
  DWORD dialogBytes = 0;
  // Only the first byte decides: an absent or empty value, or one that begins with a zero byte,
  // means no dialog.
  const bool dialogWanted =
      ReadPerUserDataValue(printer, nullptr, kShowDialogValue, &dialog, &dialogBytes) &&
      dialog != nullptr && dialogBytes != 0 && dialog[0] != 0;
  if (dialogWanted && settings->Dword(kPdmJobStorageInstalled) != 0) {
    DWORD disable = 0;
    if (GetPrinterDataDword(printer, u"CalvDisableJobRetention", &disable) == ERROR_SUCCESS &&
        disable != 0)
      settings->SetDword(kPdmJobStorageInstalled, 0);
  }

  const DWORD mode = settings->Dword(kPdmJobStorageMode);
  const DWORD jobType = settings->Dword(kPdmJobTypeCode);
  if (settings->Dword(kPdmJobStorageInstalled) != 0 && mode != 0 && jobType != 0 &&
      settings->Dword(kPdmUseJobName) == 0) {
    DWORD count = 0;
    // Wrapping to 0 makes 1 follow 99. The record gets the count from before the step; when there
    // is no key or count, both fields keep what the caller had in them.
    if (AdvanceJobCount(printer, *settings, 0, &count)) {
      PutDword(record, kRecJobType, jobType);
      PutDword(record, kRecJobCount, count);
    }
  }

  if (settings->Dword(kPdmJobStorageInstalled) != 0 && block != nullptr &&
      !block->bJobStorageDialog && mode != 0 && dialogWanted) {
    // Marks the dialog as requested, so a second escape on the same block takes the other branch
    // and answers 0 for it.
    block->bJobStorageDialog = TRUE;
    PutDword(record, kRecShowDialog, 1);
    PutDword(record, kRecUseJobName, settings->Dword(kPdmUseJobName));
    PutDword(record, kRecNamesFixed, settings->Dword(kPdmNamesFixedByUser));
    PutName(record, kRecUserName, settings->Text(kPdmJobStorageUserName),
            kPdmJobStorageUserName.units);
    PutName(record, kRecJobName, settings->Text(kPdmJobName), kPdmJobName.units);
    PutDword(record, kRecEncoding, block->dwPJLEncoding);
    if (settings->Dword(kPdmDuplicateJobOn) != 0) {
      PutDword(record, kRecDuplicateOn, 1);
      const DWORD append = settings->Dword(kPdmDuplicateJobAppend);
      // A value other than 0 or 1 leaves the record's field as the caller passed it.
      if (append == 1 || append == 0) PutDword(record, kRecDuplicateAppend, append);
    }
  } else {
    // Only the dialog switch is written here; names and the other settings in the record stay as
    // they were.
    PutDword(record, kRecShowDialog, 0);
  }
  FreeAndNull(&dialog);
  return 1;
}
