#include "core/xlrender/devicesettingpjl.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/common/codepageconversion.h"
#include "core/common/cqvcommon.h"
#include "core/common/gpdoptionreader.h"
#include "core/common/printerhelper.h"
#include "core/devmode/privatedevmode.h"
#include "core/xlrender/jobfacts.h"
#include "core/xlrender/jobinfo.h"
#include "core/xlrender/oempdev.h"
#include "core/xlrender/pjlline.h"
#include "core/xlrender/pjltext.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/nls/winnls.h"
#include "shared/memory/memory.h"
#include "shared/strings/textblock.h"
#include "shared/systemenvironment.h"
#include "shared/widetext.h"

namespace {

constexpr char kDMInfoPrefix[] = "0400040101020D10100115";
constexpr DWORD kOwnPrintProcessor = 1;
constexpr DWORD kOtherPrintProcessor = 3;
constexpr DWORD kOnePagePerSheet = 1;
constexpr DWORD kFullScale = 100;
constexpr SHORT kSimplex = 1;

// The services object that writes for the device: the block's own, else
// `local`.
CQVCommon& WriterOf(PDEVOBJ pdevobj, CQVCommon& local) {
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  return block != nullptr && block->pQVCommon != nullptr ? *block->pQVCommon : local;
}

void WriteLine(PDEVOBJ pdevobj, BOOL bWrapped, std::initializer_list<std::string_view> parts) {
  PJLLineBuffer buffer;
  if (!buffer.AppendLine(parts)) return;
  // Declared here because WriterOf may return a reference to it, so it must live until WriteTo is
  // done.
  CQVCommon local;
  buffer.WriteTo(&WriterOf(pdevobj, local), pdevobj, bWrapped);
}

// The value as the adjustment line writes it: truncated toward zero, "+"
// before a value that was zero or positive.  FALSE for a value that is not
// finite or lies outside the 32-bit range.
bool AdjustmentText(float value, std::string& text) {
  // The test has to come before the cast below, since converting NaN or an infinity to an integer
  // is undefined.
  if (!std::isfinite(value) || value <= -2147483649.0f || value >= 2147483648.0f) return false;
  char digits[24];
  // The sign is chosen from the value before truncation: 12.7 gives "+12" and 0.4 gives "+0", but
  // -0.4 gives "0" without a sign.
  std::snprintf(digits, sizeof digits, "%s%lld", value >= 0.0f ? "+" : "",
                static_cast<long long>(value));
  text = digits;
  return true;
}

// Lower-case hexadecimal with at least two digits: 5 becomes "05", and a 16-bit CRC such as 0x1A2B
// becomes "1a2b".
std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(value));
  return text;
}

// CRC-16 of the UTF-8 form over as many bytes as the UTF-16 text has
// units.  FALSE when the conversion fails.
bool Utf8Crc(const WCHAR* text, std::string& field) {
  char* utf8 = nullptr;
  if (!ToNarrowString(text, &utf8, CP_UTF8) || utf8 == nullptr) {
    FreeAndNull(&utf8);
    return false;
  }
  // The length is counted in UTF-16 units, so for text beyond ASCII only the front of the UTF-8
  // form is summed: "é" is one unit but two bytes, and only its first byte counts. UTF-8 never has
  // fewer bytes than UTF-16 has units, so the read stays inside the converted text.
  field = Hex(ComputeTextCrc16(utf8, wstr::Length(text)));
  FreeAndNull(&utf8);
  return true;
}

// The first part of the machine name, up to a backslash, leading
// backslashes skipped.
std::u16string MachinePart(const WCHAR* machine) {
  if (machine == nullptr) return std::u16string();
  while (*machine == u'\\') ++machine;
  const std::u16string_view rest(machine);
  // Without a further backslash find returns npos, and substr then takes the whole rest.
  // "\\PC1\share" and "PC1" both give "PC1".
  return std::u16string(rest.substr(0, rest.find(u'\\')));
}

// CRC-16 of the application name (ASCII upper-cased) over its length.
std::string ApplicationCrc(const PrivateDevmode& settings) {
  const CHAR* name = settings.AnsiText(kPdmAppName);
  // The scan is bounded by the field size, so a name that fills its field without a terminator is
  // not read past its end.
  size_t length = 0;
  while (length < kPdmAppName.bytes && name[length] != 0) ++length;
  std::string upper(name, length);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return Hex(ComputeTextCrc16(upper.c_str(), upper.size()));
}

// Any other class, or no environment object, gives an empty field; the usage line keeps its
// commas, so later fields hold their positions.
std::string OSClassField() {
  CSystemEnvironment* environment = CSystemEnvironment::Current();
  switch (environment != nullptr ? environment->GetOSClass() : kOSClassNotComputed) {
    case kOSClass50:
      return "08";
    case kOSClass51:
      return "20";
    case kOSClass52:
      return "40";
    default:
      return std::string();
  }
}

std::string PortTypeField(HANDLE printer) {
  const DWORD type = PrinterHelper::GetPrinterPortType(printer);
  if (type >= 1 && type <= 5) return "01";
  return type == 6 ? "04" : "02";
}

// A side counts as on only when its switch is set and at least one shift is not zero; a zero axis
// gets no line of its own. With x = 5000, y = 0 and side "FRONT" the lines are "@PJL SET
// IMAGESHIFTFRONT = ON" and "@PJL SET IMAGESHIFTFRONTX= 5000".
void AppendShiftSide(PJLLineBuffer& buffer, bool on, long long x, long long y,
                     std::string_view side) {
  const std::string keyword = std::string("@PJL SET IMAGESHIFT") + std::string(side);
  if (!on || (x == 0 && y == 0)) {
    buffer.AppendLine({keyword, " = OFF"});
    return;
  }
  buffer.AppendLine({keyword, " = ON"});
  char value[24];
  if (x != 0) {
    std::snprintf(value, sizeof value, "%lld", x);
    buffer.AppendLine({keyword, "X= ", value});
  }
  if (y != 0) {
    std::snprintf(value, sizeof value, "%lld", y);
    buffer.AppendLine({keyword, "Y= ", value});
  }
}

long long Shift(const PrivateDevmode& settings, PdmDword field) {
  // Widened before the multiplication, so that no 32-bit setting can overflow.
  return static_cast<long long>(settings.Long(field)) * 1000;
}

}  // namespace

DWORD UsageLayoutFlags(const OEMPDEV& block, const PrivateDevmode& settings,
                       const DEVMODEW& devmode) {
  const DWORD kind = settings.Dword(kPdmPrintProcessorKind);
  const bool booklet = settings.Dword(kPdmBooklet) != 0;
  const bool resized = settings.Dword(kPdmResizeOn) != 0;
  // Each flag is decided on its own, so they combine: the own print processor with two pages per
  // sheet, duplex, full scale, and no resize, poster or booklet gives 0x02 | 0x08 = 0x0a. A
  // booklet suppresses the several-pages and duplex flags, and it suppresses the resize switch but
  // not a scale other than 100.
  DWORD flags = 0;
  if (kind == kOwnPrintProcessor &&
      ((resized && !booklet) || settings.Dword(kPdmResizeScale) != kFullScale))
    flags |= 0x01;
  if (kind != kOtherPrintProcessor && settings.Dword(kPdmPagesPerSheetCode) != kOnePagePerSheet &&
      !booklet)
    flags |= 0x02;
  if (kind == kOwnPrintProcessor && block.bPosterOn == 1) flags |= 0x04;
  if (!booklet && (devmode.dmDuplex != kSimplex || settings.Short(kPdmDuplex) != kSimplex))
    flags |= 0x08;
  if (kind != kOtherPrintProcessor && booklet) flags |= 0x10;
  return flags;
}

std::string DMInfoRecord(const SYSTEMTIME& submitted) {
  std::string digits;
  FormatSystemTimeDigits(digits, &submitted);
  std::string record(kDMInfoPrefix);
  for (char digit : digits) {
    // The ASCII codes of '0' to '9' are 0x30 to 0x39, so a '3' before the digit is its code in
    // hexadecimal: "2024" becomes "32303234".
    record += '3';
    record += digit;
  }
  return record;
}

void FormatMediaWidthSensorPJL(PDEVOBJ pdevobj, BOOL on, BOOL bWrapped) {
  WriteLine(pdevobj, bWrapped, {"@PJL MEDIAWIDTHSENSOR=", on ? "ON" : "OFF"});
}

void WriteImageShiftPJL(PDEVOBJ pdevobj, const PrivateDevmode* settings, BOOL bWrapped) {
  if (settings == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  PJLLineBuffer buffer;
  AppendShiftSide(buffer, settings->Dword(kPdmFrontShiftOn) != 0,
                  Shift(*settings, kPdmFrontHorizontalShift),
                  Shift(*settings, kPdmFrontVerticalShift), "FRONT");
  AppendShiftSide(buffer, settings->Dword(kPdmBackShiftOn) != 0,
                  Shift(*settings, kPdmBackHorizontalShift),
                  Shift(*settings, kPdmBackVerticalShift), "BACK");
  // Written even when both sides are off.
  buffer.AppendLine({"@PJL SET IMAGESHIFTREDUCETOFIT=",
                     settings->Dword(kPdmShiftReduceToFit) != 0 ? "ON" : "OFF"});
  CQVCommon local;
  buffer.WriteTo(&WriterOf(pdevobj, local), pdevobj, bWrapped);
}

void CQVCommon::WriteMultiPagePJL(PDEVOBJ pdevobj, BOOL bWrapped) {
  const OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  if (block == nullptr) return;
  PJLLineBuffer buffer;
  buffer.AppendLine({"@PJL SET MULTIPAGE=", block->dwMultiPage != 0 ? "TRUE" : "FALSE"});
  buffer.WriteTo(this, pdevobj, bWrapped);
}

void CQVCommon::WriteManualDuplexPJL(PDEVOBJ pdevobj, BOOL bWrapped) {
  PJLLineBuffer buffer;
  buffer.AppendLine({"@PJL SET MANUALDUPLEX=ON"});
  buffer.WriteTo(this, pdevobj, bWrapped);
}

void CQVCommon::WriteMediaWidthSensorCmd(PDEVOBJ pdevobj, BOOL bWrapped) {
  if (pdevobj == nullptr) return;
  WCHAR option[kGPDOptionUnits] = {};
  CHAR scratch[kGPDOptionUnits] = {};
  if (IReadConcealUIGPDOptionFromRender(pdevobj, u"QVMediaWidthSensor", option, scratch, bWrapped) <
      0)
    return;
  const bool on = IsGpdKeyword(option, u"True") && pdevobj->pPublicDM != nullptr &&
                  pdevobj->pPublicDM->dmPaperWidth > kMediaWidthSensorLimit;
  FormatMediaWidthSensorPJL(pdevobj, on ? TRUE : FALSE, bWrapped);
}

void CQVCommon::WriteProcessingAdjustmentPJL(PDEVOBJ pdevobj, const PrivateDevmode* settings,
                                             BOOL bWrapped) {
  if (settings == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  const double multiplier = settings->Dword(kPdmAdjustmentUnit) != 0 ? 250.0 : 10.0;
  const struct {
    const char* label;
    PdmFloat field;
  } values[] = {{"FLD01:", kPdmAdjustmentValue1}, {"FLD02:", kPdmAdjustmentValue2}};
  for (const auto& v : values) {
    // Rounding the product back to float matters because AdjustmentText truncates: 0.7 held as a
    // float times 10 is just under 7 in double and would print as "+6", while the float product
    // rounds to 7 and prints "+7".
    const float scaled = static_cast<float>(settings->Float(v.field) * multiplier);
    std::string text;
    // An unusable value skips only its own line; the other value is still written, as each has its
    // own buffer and spool write.
    if (!AdjustmentText(scaled, text)) continue;
    PJLLineBuffer buffer;
    if (buffer.AppendLine({"@PJL SET PROCESSINGADJUSTMENT=\"", v.label, text, "\""}))
      buffer.WriteTo(this, pdevobj, bWrapped);
  }
}

// Builds the line for the caller and writes nothing to the spool. Once `line` is given, it is
// cleared first, so every early return leaves NULL there.
void CQVCommon::WriteUsagePJL(OEMPDEV* block, const PrivateDevmode* settings,
                              const DEVMODEW* devmode, HANDLE printer, const WCHAR* optionKeyword,
                              PDEVOBJ /*pdevobj*/, char** line) {
  if (line == nullptr) return;
  *line = nullptr;
  if (printer == nullptr || block == nullptr || settings == nullptr || devmode == nullptr ||
      optionKeyword == nullptr)
    return;

  const std::u16string_view keyword(optionKeyword);
  const bool byUserName = keyword.find(u"LNNAME") != std::u16string_view::npos;
  std::u16string first(keyword);
  if (byUserName) {
    const size_t at = keyword.find(u'_');
    // Only the part after the first underscore is kept: "LNNAME_A_B" gives "A_B". With no
    // underscore, or nothing after it, the whole keyword stays.
    if (at != std::u16string_view::npos && at + 1 < keyword.size()) first = keyword.substr(at + 1);
  }
  char* firstUtf8 = nullptr;
  if (!ToNarrowString(first.c_str(), &firstUtf8, CP_UTF8) || firstUtf8 == nullptr) {
    FreeAndNull(&firstUtf8);
    return;
  }
  std::string field1(firstUtf8);
  FreeAndNull(&firstUtf8);

  std::string field2;
  if (byUserName) {
    const WCHAR* user = settings->Text(kPdmJobStorageUserName);
    // The length is limited to the field's units, and the copy supplies the terminator that
    // Utf8Crc needs.
    const std::u16string name(user, wstr::Length(user, kPdmJobStorageUserName.units));
    if (!Utf8Crc(name.c_str(), field2)) return;
  } else {
    JOB_INFO_2W* job = nullptr;
    const bool read = GetJobInfo2(printer, block->dwJobId, &job) && job != nullptr;
    // The machine name is copied out before the job block is freed, because pMachineName points
    // into that block. An unreadable job leaves field 2 empty and the line is still made; a failed
    // conversion abandons it.
    const std::u16string machine = read ? MachinePart(job->pMachineName) : std::u16string();
    FreeAndNull(&job);
    if (read && !Utf8Crc(machine.c_str(), field2)) return;
  }

  char installType[8];
  std::snprintf(installType, sizeof installType, "%02u",
                static_cast<unsigned>(GetDriverInstallType(printer)));
  const std::string rest = "," + field2 + "," + ApplicationCrc(*settings) + "," +
                           Hex(UsageLayoutFlags(*block, *settings, *devmode)) + "," +
                           OSClassField() + "," + PortTypeField(printer) + "," + installType +
                           "\r\n";
  constexpr std::string_view kPrefix = "@PJL USAGE = ";
  // Field 1 gives way, so that the line always ends in CR LF.
  if (kPrefix.size() + rest.size() > kUsageLineBytes) return;
  // The check above also keeps this subtraction from wrapping below zero. With 13 bytes of prefix
  // and a rest of 24 bytes (two four-digit CRCs, four two-character fields, six commas, CR LF),
  // field 1 may keep 119 - 13 - 24 = 82 bytes.
  CutUtf8AtBoundary(field1, kUsageLineBytes - kPrefix.size() - rest.size());
  const std::string text = std::string(kPrefix) + field1 + rest;
  *line = DuplicateNarrowTextBlock(text.data(), text.size());
}

// Only appends to `buffer`; the caller has to write it. FALSE means that nothing was appended,
// because an argument or the spooler's job description was not available.
BOOL CQVCommon::WriteDMInfoPJL(OEMPDEV* block, PDEVOBJ pdevobj, PJLLineBuffer& buffer) {
  if (block == nullptr || pdevobj == nullptr || pdevobj->hPrinter == nullptr) return FALSE;
  JOB_INFO_2W* job = nullptr;
  if (!GetJobInfo2(pdevobj->hPrinter, block->dwJobId, &job) || job == nullptr) {
    FreeAndNull(&job);
    return FALSE;
  }
  // Submitted lies inside the job block, so the record is formatted before the block is freed.
  const std::string record = DMInfoRecord(job->Submitted);
  FreeAndNull(&job);
  buffer.AppendQuotedLine("@PJL DMINFO ASCIIHEX=", record);
  return TRUE;
}
