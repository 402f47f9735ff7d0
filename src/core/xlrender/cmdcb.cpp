#include "core/xlrender/cmdcb.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/common/codepageconversion.h"
#include "core/common/componentfiles.h"
#include "core/common/componentlibraries.h"
#include "core/common/cqvcommon.h"
#include "core/common/dependentfiles.h"
#include "core/common/gpdoptionreader.h"
#include "core/common/printerhelper.h"
#include "core/common/renderhelper.h"
#include "core/common/velkobidisettingshelper_class.h"
#include "core/devmode/privatedevmode.h"
#include "core/pclxl/xlstream.h"
#include "core/velkoappflags.h"
#include "core/watermark/watermark.h"
#include "core/xlrender/devicesettingpjl.h"
#include "core/xlrender/groupnames.h"
#include "core/xlrender/jobfacts.h"
#include "core/xlrender/jobidentity.h"
#include "core/xlrender/jobinfo.h"
#include "core/xlrender/pjlline.h"
#include "core/xlrender/pjltext.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/nls/winnls.h"
#include "platform/registry/winreg.h"
#include "platform/spooler/winspool.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/time/systime.h"
#include "shared/memory/memory.h"
#include "shared/sizedvalue.h"
#include "shared/spoolerinfoblock.h"
#include "shared/storedtext.h"
#include "shared/strings/velkoexception.h"
#include "shared/trace/trace.h"

namespace {

// Decided once per process on the first reverse-stitched booklet: 0 not
// yet, 1 rotate, 2 do not rotate.
std::atomic<DWORD> g_stitchingLatch{0};
// Neither value may be 0, because the compare-exchange in WriteOrientationAttr takes 0 to mean
// that nothing is decided yet.
constexpr DWORD kLatchRotate = 1;
constexpr DWORD kLatchKeep = 2;

// Compared with the block's dwSpoolType, while the next constant is compared with the
// kPdmSpoolMode setting. The two number different things and are not interchangeable.
constexpr DWORD kSpoolTypeRaw = 2;
constexpr DWORD kSpoolModeRenderFeatures = 3;

// PCL XL attribute ids and operators of the page attributes and the colour
// options.
constexpr UINT kAttrAllObjectTypes = 0x1D;
constexpr UINT kAttrTextObjects = 0x1E;
constexpr UINT kAttrVectorObjects = 0x1F;
constexpr UINT kAttrRasterObjects = 0x20;
constexpr UINT kAttrMediaType = 0x27;
constexpr UINT kAttrOrientation = 0x28;
constexpr UINT kAttrSimplexPageMode = 0x34;
constexpr UINT kAttrDuplexPageMode = 0x35;
constexpr UINT kOpSetColorTreatment = 0x58;
constexpr UINT kOpSetHalftoneMethod = 0x6D;
constexpr UINT kOpSetNeutralAxis = 0x7E;
constexpr UINT kOpSetColorTrapping = 0x92;
constexpr UINT kOpSetAdaptiveHalftoning = 0x94;

// Bytes of the document name in the second comment line, and of the other
// values of the comment lines.
constexpr size_t kCommentDocNameBytes = 75;
constexpr size_t kCommentValueBytes = 255;
constexpr DWORD kModelValueBytes = 260;
constexpr size_t kSerialPartUnits = 256;

constexpr WCHAR kCurrentVersionKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A stream context of the default size that writes to the device's spool.
class SpoolStream {
 public:
  // The stream lives exactly as long as this object, so a writer declares it only once it has
  // something to send, after its early returns and after any PJL text that must come first.
  explicit SpoolStream(PDEVOBJ pdevobj) : stream_(XLSpoolStreamCreate(pdevobj)) {}
  ~SpoolStream() { XLStreamClose(stream_); }
  // A copy would close the same stream a second time in its destructor.
  SpoolStream(const SpoolStream&) = delete;
  SpoolStream& operator=(const SpoolStream&) = delete;

  XLStream* get() const { return stream_; }
  // PCL XL puts the value before the attribute id that names it, so these two writes cannot be
  // swapped.
  void UByteAttr(BYTE value, UINT attribute) {
    XLWriteUByte(stream_, value);
    XLWriteAttribute(stream_, attribute);
  }

 private:
  XLStream* stream_;
};

// The block's services object, or the caller's stack one.
CQVCommon& ServicesOf(OEMPDEV* block, CQVCommon& local) {
  // The result may refer to the caller's own object, so `local` has to outlive every use of the
  // returned reference.
  return block != nullptr && block->pQVCommon != nullptr ? *block->pQVCommon : local;
}

// With two or six pages a sheet the sheet lies turned against its pages: portrait pages then give
// LANDSCAPE in WriteContentOrientationPJL, and the other way round.
bool IsTwoOrSix(DWORD n) { return n == 2 || n == 6; }

// Either source is enough, the user's setting or the flag on the block. Both pointers are
// dereferenced, so callers check them first.
bool ManualDuplexOn(const OEMPDEV* block, const PrivateDevmode* settings) {
  return settings->Dword(kPdmManualDuplex) == 1 || block->bManualDuplexOn == 1;
}

// Pages per sheet for the page attributes: a simplex booklet without
// manual duplex lays out one page a sheet.
DWORD LayoutPagesPerSheet(const OEMPDEV* block, const PrivateDevmode* settings,
                          const DEVMODEW* devmode) {
  // The 1 makes IsTwoOrSix false in WriteOrientationAttr, so a two-up booklet that meets these
  // conditions is neither rotated for stapling nor able to set the stitching latch.
  if (settings->Dword(kPdmBooklet) != 0 && devmode->dmDuplex == DMDUP_SIMPLEX &&
      settings->Dword(kPdmManualDuplex) == 0 && block->bManualDuplexOn == 0)
    return 1;
  return PagesPerSheet(settings);
}

// --- Job start (id 1) -------------------------------------------------------

struct DriverFileSearch {
  // Borrowed from the array in ReadDriverVersion, which has to stay alive until the walk over the
  // dependent files is done.
  const WCHAR* componentName;
  char version[kFileVersionTextBytes];
  bool found;
};

// Returns TRUE to go on to the next file and FALSE to stop. The first file whose name matches ends
// the walk even when its version cannot be read, and `found` then stays false.
BOOL VisitForComponent(const WCHAR* entry, void* context) {
  auto* search = static_cast<DriverFileSearch*>(context);
  WCHAR copy[kUpperCaseFileNameUnits];
  WCHAR name[kUpperCaseFileNameUnits];
  if (!GetUpperCaseFileName(entry, copy, name)) return TRUE;
  if (wstr::CompareNoCaseAscii(name, search->componentName) != 0) return TRUE;
  DWORD hasVersion = 0;
  // All three conditions together let the caller use `version` without looking at it again: a
  // successful read that reports no version, or gives an empty one, counts as not found.
  search->found = GetFileVersionText(entry, search->version, &hasVersion) && hasVersion != 0 &&
                  search->version[0] != 0;
  return FALSE;
}

// The version text of the plug-in's own file among the dependent files.
bool ReadDriverVersion(HANDLE printer, std::string& version) {
  WCHAR component[kComponentNameUnits] = {};
  GetComponentFileName(printer, kRenderComponent, component);
  DriverFileSearch search{component, {}, false};
  if (!ForEachDependentFile(printer, VisitForComponent, &search) || !search.found) return false;
  version = search.version;
  return true;
}

// The version text of Unidrv, the driver path of DRIVER_INFO_3.
bool ReadUnidrvVersion(HANDLE printer, std::string& version) {
  SpoolerInfoBlock info(SpoolerBlockHeap::kTracked);
  if (!PrinterHelper::ReadPrinterDriverInfo(printer, 3, info)) return false;
  const auto* driver = info.Get<DRIVER_INFO_3W>();
  if (driver == nullptr) return false;
  const WCHAR* path = info.Text(driver->pDriverPath);
  WCHAR copy[kUpperCaseFileNameUnits];
  WCHAR name[kUpperCaseFileNameUnits];
  if (path == nullptr || !GetUpperCaseFileName(path, copy, name)) return false;
  // The name is already in capitals here, so the searches can be case-sensitive. A driver path
  // without both parts fails, and BuildCommentLines then gives up both comment lines.
  if (wstr::Find(name, u"UNIDRV") == nullptr || wstr::Find(name, u".DLL") == nullptr) return false;
  char text[kFileVersionTextBytes] = {};
  DWORD hasVersion = 0;
  if (!GetFileVersionText(path, text, &hasVersion) || hasVersion == 0 || text[0] == 0) return false;
  version = text;
  return true;
}

bool ReadProductName(std::u16string& product) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  // The status is kept and the key closed before the result is judged, so a failed read does not
  // leak the handle.
  const LSTATUS status = ReadRegistryText(key, u"ProductName", kStoredTextAnySize, product);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

void WriteText(PDEVOBJ pdevobj, const PJLLineBuffer& buffer) {
  if (!buffer.Empty()) WriteSpoolBuf(pdevobj, buffer.Text(), buffer.Length());
}

// The comment lines' facts and text; false when any fact cannot be had.
bool BuildCommentLines(PDEVOBJ pdevobj, OEMPDEV* block, CQVCommon& common, const JOB_INFO_2W& job,
                       const std::u16string& productName, PJLLineBuffer& buffer) {
  HANDLE printer = pdevobj->hPrinter;
  OSVERSIONINFOEXW os{};
  // GetVersionExW tells the extended structure from the short one by this size, and wProductType,
  // used in the version text below, exists only in the extended one.
  os.dwOSVersionInfoSize = sizeof os;
  if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&os))) return false;
  std::string driverVersion;
  std::string unidrvVersion;
  if (!ReadDriverVersion(printer, driverVersion) || !ReadUnidrvVersion(printer, unidrvVersion))
    return false;

  const char* encoding = PJLEncodingKeyword(block);
  const PrivateDevmode* settings = block->pSettings;
  const WCHAR* identity = settings != nullptr ? settings->Text(kPdmUserName) : nullptr;
  // A user name stored in the settings wins over the one the spooler reports for the job. An empty
  // stored name counts as none.
  const WCHAR* userName = identity != nullptr && identity[0] != 0 ? identity : job.pUserName;
  const BOOL hybrid = settings != nullptr && settings->Dword(kPdmHybridPath) != 0;
  char* preparedUser = common.PreparePJLUserNameForDevice(pdevobj, userName, hybrid);
  if (preparedUser == nullptr) return false;
  // The prepared name is copied so that its buffer can be freed at once. The cut to 255 bytes then
  // falls between UTF-8 characters, so a multi-byte character at the limit is dropped whole.
  std::string user(preparedUser);
  FreeAndNull(&preparedUser);
  CutUtf8AtBoundary(user, kCommentValueBytes);

  std::string document;
  std::string machine;
  std::string product;
  BOOL replaced = FALSE;
  // A document name for which `replaced` comes back set gives up both lines. The machine and
  // product names below are quoted without asking for that flag.
  if (!MakePJLQuotedValue(job.pDocument, encoding, kCommentDocNameBytes, document, &replaced) ||
      replaced)
    return false;
  if (!MakePJLQuotedValue(job.pMachineName, encoding, kCommentValueBytes, machine) ||
      !MakePJLQuotedValue(productName.c_str(), encoding, kCommentValueBytes, product))
    return false;

  SYSTEMTIME local{};
  // The spooler gives the submission time in UTC. The null first argument selects the time zone
  // active on this machine, so near midnight the date printed can differ from the UTC one.
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &job.Submitted, &local)) return false;

  char osVersion[64];
  // Major 6, minor 1, build 7601 and product type 1 give "6.1.7601.1". Three 32-bit numbers, a
  // byte and the dots need at most 36 characters, so 64 bytes are ample.
  std::snprintf(osVersion, sizeof osVersion, "%u.%u.%u.%u", os.dwMajorVersion, os.dwMinorVersion,
                os.dwBuildNumber, static_cast<unsigned>(os.wProductType));
  char date[32];
  // Month, day and year without leading zeros, so the seventh of March begins "3-7-".
  std::snprintf(date, sizeof date, "%u-%u-%u", local.wMonth, local.wDay, local.wYear);
  // The result is true only when both lines fit in the buffer. The caller writes nothing on false,
  // so a lone first line never reaches the spool.
  return buffer.AppendLine({"@PJL COMMENT \"", machine, " (", driverVersion, "); ", product, " ",
                            osVersion, "; Unidrv ", unidrvVersion, "\""}) &&
         buffer.AppendLine(
             {"@PJL COMMENT \"Username: ", user, "; App Filename: ", document, "; ", date, "\""});
}

void WriteJobStart(PDEVOBJ pdevobj, OEMPDEV* block, BOOL wrapped) {
  CQVCommon* common = block->pQVCommon;
  // Governs the job name, code set, accounting and group output below, but not the comment lines,
  // which are attempted for every job.
  const bool accounting = block->dwJobAccountingMode != 0 && common != nullptr;
  PJLLineBuffer text;
  if (accounting) {
    // One buffer serves several texts in turn. It is cleared after each, also when formatting
    // failed, so that no remainder is sent along with the next text.
    if (FormatJobNamePJL(block, pdevobj, text)) text.WriteTo(common, pdevobj, wrapped);
    text.Clear();
    if (block->dwPJLEncoding == 1 || block->dwPJLEncoding == 4) {
      common->FormatStringCodeSetPJL(pdevobj, text);
      text.WriteTo(common, pdevobj, wrapped);
      text.Clear();
    }
  }
  // Stands between the job name and the accounting text, so moving it changes the order of the PJL
  // in the job.
  WritePJLCommentLines(pdevobj);
  if (accounting) {
    if (block->pSettings != nullptr &&
        common->WriteAccountingPJL(block, pdevobj, block->pSettings, text, 0))
      text.WriteTo(common, pdevobj, wrapped);
    text.Clear();
    if (block->dwJobAccountingMode == 4 || block->dwJobAccountingMode == 5) {
      char* groups = nullptr;
      // Hands back an allocated string that this function has to free. A null result means there
      // is no group text for the job.
      WriteGroupPJL(block, pdevobj, &groups);
      if (groups != nullptr) common->WriteStringToSpool(pdevobj, groups, FALSE);
      FreeAndNull(&groups);
    }
  }
}

// --- Resolution and stream header -----------------------------------------

struct ResolutionRow {
  DWORD id;
  const char* resolution;
  const char* bitsPerPixel;  // NULL: no line
  WORD units;
};
// Id 35, for example, writes RESOLUTION=600 and BITSPERPIXEL=8 and opens a session of 600 units.
// Ids 54 and 55 write the resolution alone. The text and the number in a row must agree, since one
// goes to PJL and the other to the PCL XL session.
constexpr ResolutionRow kResolutionRows[] = {
    {34, "300", "1", 300},   {35, "600", "8", 600},       {36, "1200", "1", 1200},
    {37, "600", "2", 600},   {38, "600", "1", 600},       {52, "600", "4", 600},
    {53, "1200", "8", 1200}, {54, "1200", nullptr, 1200}, {55, "1200", nullptr, 1200},
};
// Used when WriteResolutionAndStreamHeader is called with an id outside the table. Dispatch itself
// passes only ids that have a row.
constexpr WORD kDefaultUnits = 600;

const ResolutionRow* FindResolutionRow(DWORD id) {
  for (const ResolutionRow& row : kResolutionRows)
    if (row.id == id) return &row;
  return nullptr;
}

// --- Colour options ----------------------------------------------------------

struct HuewiseKeyword {
  const char16_t* keyword;
  BYTE value;
  BYTE second;  // the edge control's trapping value
};
// Several keywords may share a value: "Device" and "None" both send 0. A keyword that is not
// listed sends nothing at all, which leaves the printer's own state in place.
constexpr HuewiseKeyword kRGBColorKeywords[] = {
    {u"Default(sRGB)", 1, 0}, {u"Vivid", 2, 0},      {u"Device", 0, 0},
    {u"Adobe_RGB", 11, 0},    {u"PhotoImage", 8, 0}, {u"None", 0, 0},
};
// The rows for text, graphics and photos accept only these three, so "Adobe_RGB" or "PhotoImage"
// chosen for one object type writes no command.
constexpr HuewiseKeyword kObjectRGBKeywords[] = {
    {u"Default(sRGB)", 1, 0}, {u"Vivid", 2, 0}, {u"Device", 0, 0}};
constexpr HuewiseKeyword kHalftoneKeywords[] = {{u"Smooth", 2, 0}, {u"Detail", 0, 0}};
constexpr HuewiseKeyword kNeutralGrayKeywords[] = {{u"BlackOnly", 0, 0}, {u"4-Color", 1, 0}};
// The first number goes to adaptive halftoning and the second to trapping. The trapping values run
// downwards as the keyword gets stronger: "Light" sends 3, "Normal" 2 and "Maximum" 1.
constexpr HuewiseKeyword kEdgeControlKeywords[] = {
    {u"Off", 0, 0}, {u"Light", 1, 3}, {u"Normal", 1, 2}, {u"Maximum", 1, 1}};

// Ties a command id to the option to read, the keywords it accepts and the command to send. Only
// the first `attributeCount` attributes are written; the remaining places are zero and are not
// attribute ids.
struct HuewiseRow {
  DWORD id;
  const char16_t* feature;
  const HuewiseKeyword* keywords;
  size_t keywordCount;
  UINT attributes[3];
  size_t attributeCount;
  UINT op;  // 0: the edge control's two commands
};

template <size_t N>
constexpr size_t Count(const HuewiseKeyword (&)[N]) {
  // Takes the length from the array type, so the rows below stay right when a keyword is added.
  return N;
}

// Id 43 with "Detail", for example, writes the value 0 three times, for text, vector and raster
// objects, followed by one SetHalftoneMethod. These ids must stay clear of those in
// kResolutionRows, because Dispatch looks there first and would never reach a row here with the
// same id.
constexpr HuewiseRow kHuewiseRows[] = {
    {42,
     u"QVHuewise_ColorOptions_RGBColor",
     kRGBColorKeywords,
     Count(kRGBColorKeywords),
     {kAttrAllObjectTypes},
     1,
     kOpSetColorTreatment},
    {43,
     u"QVHuewise_ColorOptions_Halftone",
     kHalftoneKeywords,
     Count(kHalftoneKeywords),
     {kAttrTextObjects, kAttrVectorObjects, kAttrRasterObjects},
     3,
     kOpSetHalftoneMethod},
    {44,
     u"QVHuewise_Text_NeutralGrays",
     kNeutralGrayKeywords,
     Count(kNeutralGrayKeywords),
     {kAttrTextObjects},
     1,
     kOpSetNeutralAxis},
    {45,
     u"QVHuewise_Text_Halftone",
     kHalftoneKeywords,
     Count(kHalftoneKeywords),
     {kAttrTextObjects},
     1,
     kOpSetHalftoneMethod},
    {46,
     u"QVHuewise_Graphics_NeutralGrays",
     kNeutralGrayKeywords,
     Count(kNeutralGrayKeywords),
     {kAttrVectorObjects},
     1,
     kOpSetNeutralAxis},
    {47,
     u"QVHuewise_Graphics_Halftone",
     kHalftoneKeywords,
     Count(kHalftoneKeywords),
     {kAttrVectorObjects},
     1,
     kOpSetHalftoneMethod},
    {48,
     u"QVHuewise_Photo_NeutralGrays",
     kNeutralGrayKeywords,
     Count(kNeutralGrayKeywords),
     {kAttrRasterObjects},
     1,
     kOpSetNeutralAxis},
    {49,
     u"QVHuewise_Photo_Halftone",
     kHalftoneKeywords,
     Count(kHalftoneKeywords),
     {kAttrRasterObjects},
     1,
     kOpSetHalftoneMethod},
    {50,
     u"QVHuewise_ColorOptions_EdgeControl",
     kEdgeControlKeywords,
     Count(kEdgeControlKeywords),
     {kAttrAllObjectTypes},
     1,
     0},
    {56,
     u"QVHuewise_Text_RGBColor",
     kObjectRGBKeywords,
     Count(kObjectRGBKeywords),
     {kAttrTextObjects},
     1,
     kOpSetColorTreatment},
    {57,
     u"QVHuewise_Graphics_RGBColor",
     kObjectRGBKeywords,
     Count(kObjectRGBKeywords),
     {kAttrVectorObjects},
     1,
     kOpSetColorTreatment},
    {58,
     u"QVHuewise_Photo_RGBColor",
     kObjectRGBKeywords,
     Count(kObjectRGBKeywords),
     {kAttrRasterObjects},
     1,
     kOpSetColorTreatment},
};

const HuewiseRow* FindHuewiseRow(DWORD id) {
  for (const HuewiseRow& row : kHuewiseRows)
    if (row.id == id) return &row;
  return nullptr;
}

bool IsResolutionId(DWORD id) { return FindResolutionRow(id) != nullptr; }

}  // namespace

WORD ResolutionOfCallbackId(DWORD id) {
  const ResolutionRow* row = FindResolutionRow(id);
  return row != nullptr ? row->units : 0;
}

namespace {

// "ColorFlag" whose first byte is not 1 turns the colour options off; an
// absent, unreadable or empty value leaves them on.
bool ColorOptionsSwitchedOff(HANDLE printer) {
  SizedValue value;
  if (ReadSizedValue(PrinterDataValue(printer, nullptr, u"ColorFlag"), &value) != ERROR_SUCCESS ||
      value.bytes == 0)
    return false;
  // Only the first byte counts, whatever the type of the value. A DWORD of 1 is stored low byte
  // first and so leaves the options on, while the text "1" begins with byte 0x31 and turns them
  // off.
  return static_cast<const BYTE*>(value.block.get())[0] != 1;
}

// --- Command text of the XML configuration ---------------------------------

void WriteXmlCommand(PDEVOBJ pdevobj, OEMPDEV* block, DWORD id, BOOL wrapped) {
  // Last resort of Dispatch, for ids that have neither a case nor a table row. Without a
  // QVXMLFileUsed option the id produces no output.
  CQVCommon* common = block->pQVCommon;
  if (common == nullptr) return;
  WCHAR fileName[kGPDOptionUnits];
  CHAR scratch[kGPDOptionUnits];
  if (common->IReadConcealUIGPDOptionFromRender(pdevobj, u"QVXMLFileUsed", fileName, scratch,
                                                wrapped) != 1)
    return;
  // The expander looks commands up by the id in decimal text, so 100 becomes "100".
  const std::u16string idText = wstr::FromAscii(std::to_string(id).c_str());
  char* text = nullptr;
  const DWORD length =
      common->BExpandXmlCommand(pdevobj, block, idText.c_str(), u"PDL", &text, fileName, nullptr);
  if (text != nullptr && length != 0) {
    // The expander stands every zero byte of the command in as "$".
    for (DWORD i = 0; i < length; ++i)
      if (text[i] == '$') text[i] = '\0';
    // The restored zero bytes may stand anywhere in the command, so it is sent by its length;
    // treating it as a terminated string would cut it at the first one.
    WriteSpoolBuf(pdevobj, text, length);
  }
  FreeAndNull(&text);
}

void WriteGreyOutputPJL(CQVCommon& common, PDEVOBJ pdevobj, BOOL wrapped) {
  PJLLineBuffer text;
  text.AppendLine({"@PJL SET PLANESINUSE=1"});
  text.AppendLine({"@PJL SET GRAYSCALE=COMPOSITE"});
  text.WriteTo(&common, pdevobj, wrapped);
}

void WriteSeparatorPagePJL(CQVCommon& common, PDEVOBJ pdevobj, const PrivateDevmode* settings,
                           BOOL wrapped) {
  common.WriteStringToSpool(pdevobj,
                            settings->Dword(kPdmSeparatorPage) != 0
                                ? "@PJL SET SEPARATORPAGE=ON\n"
                                : "@PJL SET SEPARATORPAGE=OFF\n",
                            wrapped);
}

void WriteUsageLine(CQVCommon& common, PDEVOBJ pdevobj, OEMPDEV* block, BOOL wrapped) {
  WCHAR option[kGPDOptionUnits];
  CHAR scratch[kGPDOptionUnits];
  if (common.IReadConcealUIGPDOptionFromRender(pdevobj, u"QVSendPJLUsageCmd", option, scratch,
                                               wrapped) != 1)
    return;
  // WriteUsagePJL allocates the line, and it is freed below whether or not it was written. A null
  // or empty line sends nothing.
  char* line = nullptr;
  common.WriteUsagePJL(block, block->pSettings, pdevobj->pPublicDM, pdevobj->hPrinter, option,
                       pdevobj, &line);
  if (line != nullptr && line[0] != 0)
    WriteSpoolBuf(pdevobj, line, static_cast<DWORD>(std::strlen(line)));
  FreeAndNull(&line);
}

// The ids whose writer needs the services object and the settings.
void Dispatch(PDEVOBJ pdevobj, OEMPDEV* block, DWORD id, BOOL wrapped) {
  CQVCommon* common = block->pQVCommon;
  const PrivateDevmode* settings = block->pSettings;
  // Cases that read the settings here test `ready`. Cases 5, 23, 27 and 33 test only the services
  // object and pass `settings` on as it is, which can be null.
  const bool ready = common != nullptr && settings != nullptr;
  switch (id) {
    case 1:
      WriteJobStart(pdevobj, block, wrapped);
      return;
    case 2:
      WriteOrientationAttr(pdevobj);
      return;
    case 3:
      if (common != nullptr && common->BIsBornOnDateEnabled(pdevobj, wrapped)) {
        PJLLineBuffer text;
        if (common->WriteDMInfoPJL(block, pdevobj, text)) text.WriteTo(common, pdevobj, wrapped);
      }
      return;
    case 4:
      if (ready && settings->Dword(kPdmJobStorageInstalled) == 1)
        common->WriteJobStoragePJL(pdevobj, settings, wrapped);
      return;
    case 5:
      if (common != nullptr && common->BIsJobByJobOverride(pdevobj, wrapped))
        common->WriteJobNamePJL(pdevobj, settings, wrapped);
      return;
    // Writes nothing. Without this case the id would fall through to WriteXmlCommand below.
    case 7:
      return;
    case 8:
      if (ready && ManualDuplexOn(block, settings)) common->WriteManualDuplexPJL(pdevobj, wrapped);
      return;
    case 10:
      if (common != nullptr) WriteUsageLine(*common, pdevobj, block, wrapped);
      return;
    case 11:
      WriteMediaTypeAttr(pdevobj);
      return;
    case 12:
      if (ready && settings->Dword(kPdmGreyOutput) == 1)
        WriteGreyOutputPJL(*common, pdevobj, wrapped);
      return;
    case 13:
      WriteContentOrientationPJL(pdevobj);
      return;
    case 14:
      // Needs both the mechanism and a job that is simplex without manual duplex; either one alone
      // sends no multi-page PJL.
      if (common != nullptr && block->bSpeedMechPresent && block->bSimplexWithoutManualDuplex)
        common->WriteMultiPagePJL(pdevobj, wrapped);
      return;
    case 16:
      if (common != nullptr) common->WriteMediaWidthSensorCmd(pdevobj, wrapped);
      return;
    case 20:
      WriteDuplexAttrs(pdevobj);
      return;
    case 23:
      if (common != nullptr) WriteImageShiftPJL(pdevobj, settings, wrapped);
      return;
    case 27:
      if (common != nullptr) common->WriteProcessingAdjustmentPJL(pdevobj, settings, wrapped);
      return;
    case 32:
      // Sent only in the render-features spool mode, and not when the printer's port is a file.
      if (ready && settings->Dword(kPdmSpoolMode) == kSpoolModeRenderFeatures &&
          PrinterHelper::GetPrinterPortType(pdevobj->hPrinter) != kPortTypeFile)
        WriteSeparatorPagePJL(*common, pdevobj, settings, wrapped);
      return;
    case 33:
      if (common != nullptr) common->WriteUserPJLInsertion(pdevobj, settings, wrapped);
      return;
    default:
      break;
  }
  // The order decides the fallback: resolution ids, then colour option ids, then the XML
  // configuration. A colour option id on a device without that support ends in the middle branch
  // with no output and is not looked up in the XML file.
  if (IsResolutionId(id)) {
    WriteResolutionAndStreamHeader(pdevobj, id);
  } else if (FindHuewiseRow(id) != nullptr) {
    if (common != nullptr && RenderHelper::IsHuewiseSupported(pdevobj, common))
      WriteHuewiseOptions(pdevobj, id);
  } else {
    WriteXmlCommand(pdevobj, block, id, wrapped);
  }
}

}  // namespace

HRESULT OEMCommandCallback(PDEVOBJ pdevobj, DWORD id, DWORD /*count*/, PDWORD /*params*/) {
  CTraceScope scope(__FILE__, __LINE__, "OEMCommandCallback(%d)", static_cast<INT>(id));
  BOOL wrapped = FALSE;
  OEMPDEV* block = ResolveOEMPDEV(pdevobj, &wrapped);
  // Failure shows only in the last error. The callback still returns S_OK, so a caller that looks
  // at the result alone sees no difference.
  if (block == nullptr || pdevobj->pPublicDM == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return S_OK;
  }
  Dispatch(pdevobj, block, id, wrapped);
  return S_OK;
}

BOOL GetStandardVariable(PDEVOBJ pdevobj, DWORD index, PVOID buffer, DWORD size, PDWORD pNeeded) {
  if (pdevobj == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  CQVCommon local;
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  // Works without a block as well: the stack object then supplies the services, and the null block
  // is passed on with the call.
  return ServicesOf(block, local)
      .BGetStandardVariable(pdevobj, block, index, buffer, size, pNeeded);
}

BOOL WriteSpeedMechVendorUnique(const OEMPDEV* block, PDEVOBJ pdevobj) {
  if (block == nullptr || pdevobj == nullptr) return FALSE;
  // Only the ninth byte varies. It takes the low byte of the variant, so 0x102 would be sent as
  // 0x02.
  const BYTE command[12] = {
      0xC2, 0x00, 0x21, 0x76, 0x71, 0xF8, 0x91, 0xC0, static_cast<BYTE>(block->dwSpeedMechVariant),
      0xF8, 0x93, 0x46};
  return WriteSpoolBuf(pdevobj, command, sizeof command) != 0 ? TRUE : FALSE;
}

// Exceptions stop here, so a caller gets an empty string both when there are no settings and when
// building the text fails.
CVelkoString FillUsageAppName(const PrivateDevmode* settings) {
  try {
    if (settings != nullptr) return CVelkoString(settings->Text(kPdmAppPath));
  } catch (...) {
  }
  return CVelkoString();
}

// A null printer, a "Model" value that cannot be read and an exception all end in the same empty
// string.
CVelkoString FillUsageModel(HANDLE printer) {
  try {
    std::u16string model;
    if (printer != nullptr &&
        ReadPrinterDataText(printer, nullptr, u"Model", kModelValueBytes, model) == ERROR_SUCCESS)
      return CVelkoString(model.c_str());
  } catch (...) {
  }
  return CVelkoString();
}

namespace {

CVelkoString SerialNumberFromStatusComponent(HANDLE printer, const WCHAR* option) {
  WCHAR library[kSerialPartUnits] = {};
  WCHAR exportName[kSerialPartUnits] = {};
  // The option is split at the underscore found: "Stat_GetSerial" gives the library "Stat" and the
  // export "GetSerial". Without an underscore the whole option is the library and the export name
  // stays empty.
  const WCHAR* underscore = wstr::Find(option, u"_");
  if (underscore == nullptr) {
    wstr::Copy(library, kSerialPartUnits, option);
  } else {
    const size_t before = static_cast<size_t>(underscore - option);
    wstr::Copy(library, kSerialPartUnits, option, before);
    wstr::Copy(exportName, kSerialPartUnits, underscore + 1);
  }
  return LoadStatusComponent(printer, library, exportName);
}

// Asks the device through its status servers; `result` keeps what was
// reached when a step fails.
void SerialNumberFromDevice(HANDLE printer, CVelkoString& result) {
  std::unique_ptr<CVelkoBidiSettingsHelper> helper(new CVelkoBidiSettingsHelper());
  if (helper == nullptr) return;
  helper->SetEnabled(1);
  WCHAR* folder = nullptr;
  if (!FindDependentFilePath(printer, &folder, nullptr) || folder == nullptr) {
    FreeAndNull(&folder);
    return;
  }
  CVelkoString driverFolder(folder);
  FreeAndNull(&folder);
  // The length is tested first, so that CharAt is not asked for the character before the start.
  // "C:\drv" becomes "C:\drv\", and a folder that already ends in a backslash is left alone.
  if (driverFolder.Length() == 0 || driverFolder.CharAt(driverFolder.Length() - 1) != u'\\')
    driverFolder += u'\\';
  helper->SetDriverFolder(driverFolder);
  helper->QueryDeviceValues(printer);
  // The values are fetched only if the query has not already done so. After a failed fetch the
  // helper is disabled and marked as fetched, and the loop below still goes through whatever
  // entries it holds.
  if (!helper->IsFetched() && !helper->FetchDeviceValues()) {
    helper->SetEnabled(0);
    helper->SetFetched(1);
  }
  for (const BidiValueEntry* entry = helper->GetEntryList(); entry != nullptr;
       entry = entry->next) {
    // The first entry of this name decides. The loop ends there even when the entry carries no
    // data, and `result` then stays as it was.
    if (entry->name.NarrowHalf() != "SERIAL_NUMBER") continue;
    if (entry->size >= 1 && entry->data != nullptr) {
      const DWORD size = static_cast<DWORD>(entry->size);
      if (entry->kind == kBidiValueText) {
        result = TextOfValue(entry->data, size).c_str();
      } else {
        const auto* bytes = reinterpret_cast<const char*>(entry->data);
        // The data need not be terminated, so the search for the end is limited to `size`: five
        // bytes "AB12" and a zero give "AB12", and four bytes without the zero give the same.
        result = std::string(bytes, strnlen(bytes, size)).c_str();
      }
    }
    break;
  }
}

}  // namespace

CVelkoString GetDeviceSerialNumber(HANDLE printer, PDEVOBJ pdevobj) {
  CVelkoString result;
  try {
    const OEMPDEV* block = ResolveOEMPDEV(pdevobj);
    const WCHAR* option = block != nullptr ? block->wszSerialNumberOption : nullptr;
    // A length equal to kSerialOptionUnits means that no terminator was found within the array.
    // Such an option is treated like an empty one, and the device is asked instead.
    if (option != nullptr && wstr::Length(option, kSerialOptionUnits) != 0 &&
        wstr::Length(option, kSerialOptionUnits) < kSerialOptionUnits) {
      // Whatever the component returns is final; an empty answer does not lead on to the device
      // query.
      result = SerialNumberFromStatusComponent(printer, option);
    } else {
      SerialNumberFromDevice(printer, result);
    }
  } catch (...) {
  }
  return result;
}

// Optional output: when the product name, the job information or any fact for the lines is
// missing, it returns without writing and without telling the caller.
void WritePJLCommentLines(PDEVOBJ pdevobj) {
  if (pdevobj == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  if (pdevobj->hPrinter == nullptr || block == nullptr) return;
  std::u16string productName;
  if (!ReadProductName(productName)) return;
  JOB_INFO_2W* job = nullptr;
  // The pointer is freed on failure too, since the call may have set it before failing.
  if (!GetJobInfo2(pdevobj->hPrinter, block->dwJobId, &job) || job == nullptr) {
    FreeAndNull(&job);
    return;
  }
  CQVCommon local;
  PJLLineBuffer buffer;
  if (BuildCommentLines(pdevobj, block, ServicesOf(block, local), *job, productName, buffer))
    WriteText(pdevobj, buffer);
  // Comes after the lines are built, because the names read from `job` are still needed while
  // BuildCommentLines converts them.
  FreeAndNull(&job);
}

// Gives class 2 revision 1 unless the text says otherwise: "Version 2.0" gives 2 and 0, "Version
// 3.0" gives 3 and 0, and a null or any other text keeps 2 and 1.
void StreamClassOfPDLVersion(const WCHAR* version, int* streamClass, int* revision) {
  *streamClass = 2;
  *revision = 1;
  if (version == nullptr) return;
  if (wstr::Find(version, u"Version 2.0") != nullptr) {
    *revision = 0;
  } else if (wstr::Find(version, u"Version 3.0") != nullptr) {
    *streamClass = 3;
    *revision = 0;
  }
}

void WriteResolutionAndStreamHeader(PDEVOBJ pdevobj, DWORD id) {
  if (pdevobj == nullptr || pdevobj->hPrinter == nullptr) return;
  const ResolutionRow* row = FindResolutionRow(id);
  PJLLineBuffer text;
  if (row != nullptr) {
    text.AppendLine({"@PJL SET RESOLUTION=", row->resolution});
    if (row->bitsPerPixel != nullptr)
      text.AppendLine({"@PJL SET BITSPERPIXEL=", row->bitsPerPixel});
  }
  // Has to be the last PJL line, since the printer reads everything after it as PCL XL. It is
  // written even when the id has no table row.
  text.AppendLine({"@PJL ENTER LANGUAGE=PCLXL"});

  CQVCommon local;
  // Class 3 revision 0 holds for devices with the colour options. Other devices have both numbers
  // replaced according to their PDL-PCL6 value.
  int streamClass = 3;
  int revision = 0;
  if (!RenderHelper::IsHuewiseSupported(pdevobj, &ServicesOf(ResolveOEMPDEV(pdevobj), local))) {
    std::u16string version;
    const bool present = ReadPrinterDataText(pdevobj->hPrinter, nullptr, u"PDL-PCL6",
                                             kStoredTextAnySize, version) == ERROR_SUCCESS;
    StreamClassOfPDLVersion(present ? version.c_str() : nullptr, &streamClass, &revision);
  }
  const std::string classText = std::to_string(streamClass);
  const std::string revisionText = std::to_string(revision);
  // The leading parenthesis announces binary data with the low byte first, so it must match the
  // byte order of the stream. Class 3 and revision 0 appear as "3;0" between the semicolons.
  text.AppendLine({") QV-PCL XL;", classText, ";", revisionText, ";Comment ", kStreamHeaderNotice});
  // The header text goes out before the stream object exists, so that nothing binary can precede
  // it in the spool.
  WriteText(pdevobj, text);

  const WORD units = row != nullptr ? row->units : kDefaultUnits;
  SpoolStream stream(pdevobj);
  // The session must be open before its data source. The units apply to both directions, so id 36
  // opens a session of 1200 by 1200.
  XLBeginSession(stream.get(), units, units, 0, 3);
  XLOpenDataSource(stream.get(), 0, 1);
}

void WriteOrientationAttr(PDEVOBJ pdevobj) {
  if (pdevobj == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  const DEVMODEW* devmode = pdevobj->pPublicDM;
  if (block == nullptr || block->pSettings == nullptr || devmode == nullptr) return;
  const PrivateDevmode* settings = block->pSettings;
  const DWORD n = LayoutPagesPerSheet(block, settings, devmode);
  const bool booklet = settings->Dword(kPdmBooklet) == 1;
  bool rotate = false;

  if (!ManualDuplexOn(block, settings)) {
    CQVCommon local;
    WCHAR option[kGPDOptionUnits];
    CHAR scratch[kGPDOptionUnits];
    if (ServicesOf(block, local)
            .IReadConcealUIGPDOptionFromRender(pdevobj, u"Stapling", option, scratch,
                                               settings->Dword(kPdmHybridPath)) == 1) {
      rotate = !IsGpdKeyword(option, u"NONE") && devmode->dmOrientation == DMORIENT_LANDSCAPE &&
               IsTwoOrSix(n);
      if (IsGpdKeyword(option, u"StitchingReverse") && n == 2 && booklet) {
        // The first decision holds for every later job of the process.
        DWORD latch = 0;
        if (!g_stitchingLatch.compare_exchange_strong(latch, rotate ? kLatchRotate : kLatchKeep))
          rotate = latch == kLatchRotate;
      }
    }
  } else if (block->bManualDuplexSettingsRead) {
    const bool twoOrSix = IsTwoOrSix(n);
    const bool flip = settings->Dword(kPdmFlipPagesUp) != 0;
    if (block->wManualDuplexOrientation == DMORIENT_PORTRAIT)
      rotate = flip ? twoOrSix : !twoOrSix;
    else if (block->wManualDuplexOrientation == DMORIENT_LANDSCAPE)
      rotate = flip ? !twoOrSix : twoOrSix;
    if (n == 2 && booklet) rotate = false;
  }

  const bool turned = rotate != (settings->Dword(kPdmRotate180) != 0);
  SpoolStream stream(pdevobj);
  if (devmode->dmOrientation == DMORIENT_PORTRAIT)
    stream.UByteAttr(turned ? 2 : 0, kAttrOrientation);
  else if (devmode->dmOrientation == DMORIENT_LANDSCAPE)
    stream.UByteAttr(turned ? 3 : 1, kAttrOrientation);
  block->wLastOrientation = static_cast<WORD>(devmode->dmOrientation);
}

void WriteMediaTypeAttr(PDEVOBJ pdevobj) {
  if (pdevobj == nullptr || pdevobj->pPublicDM == nullptr) return;
  WCHAR* printerName = PrinterHelper::GetPrinterName(pdevobj->hPrinter);
  if (printerName == nullptr) return;
  CQVCommon local;
  CQVCommon& common = ServicesOf(ResolveOEMPDEV(pdevobj), local);
  const DEVMODEW* devmode = pdevobj->pPublicDM;
  int codeCount = 0;
  int nameCount = 0;
  DWORD* codes = nullptr;
  WCHAR* names = nullptr;
  // The two lists are read as one table, the code at index i belonging to the name at index i, so
  // lists of different lengths are not used at all.
  if (common.BGetMediaTypeIndices(printerName, u"LPT1:", devmode, &codeCount, &codes) &&
      common.BGetMediaTypeNames(printerName, u"LPT1:", devmode, &nameCount, &names) &&
      codeCount == nameCount && codeCount > 0) {
    for (int i = 0; i < codeCount; ++i) {
      if (codes[i] != devmode->dmMediaType) continue;
      // Names stand in fixed slots of CCHPAPERNAME units, so name i starts at i times that width.
      // A name that fills its slot has no terminator, which is why the copy has one unit more.
      WCHAR name[CCHPAPERNAME + 1] = {};
      wstr::Copy(name, CCHPAPERNAME + 1, names + static_cast<size_t>(i) * CCHPAPERNAME,
                 CCHPAPERNAME);
      // A single space stands for an entry without a usable name, and no attribute is written for
      // it.
      if (wstr::Compare(name, u" ") == 0) continue;
      char* utf8 = nullptr;
      if (ToNarrowString(name, &utf8, CP_UTF8) && utf8 != nullptr) {
        SpoolStream stream(pdevobj);
        // The length leaves out the terminator, so the byte array holds the name alone.
        XLWriteUByteArray(stream.get(), reinterpret_cast<const BYTE*>(utf8),
                          static_cast<DWORD>(std::strlen(utf8)));
        XLWriteAttribute(stream.get(), kAttrMediaType);
      }
      FreeAndNull(&utf8);
    }
  }
  // Also reached when one of the two queries failed, so a list that was delivered before the
  // failure is released as well.
  FreeAndNull(&codes);
  FreeAndNull(&names);
  FreeAndNull(&printerName);
}

void WriteContentOrientationPJL(PDEVOBJ pdevobj) {
  if (pdevobj == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  BOOL wrapped = FALSE;
  OEMPDEV* block = ResolveOEMPDEV(pdevobj, &wrapped);
  const DEVMODEW* devmode = pdevobj->pPublicDM;
  if (block == nullptr || devmode == nullptr) return;
  // Takes PagesPerSheet directly, without the simplex booklet exception of LayoutPagesPerSheet
  // that the orientation and duplex attributes use.
  const bool twoOrSix = IsTwoOrSix(PagesPerSheet(block->pSettings));
  const char* word = nullptr;
  if (devmode->dmOrientation == DMORIENT_PORTRAIT)
    word = twoOrSix ? "LANDSCAPE" : "PORTRAIT";
  else if (devmode->dmOrientation == DMORIENT_LANDSCAPE)
    word = twoOrSix ? "PORTRAIT" : "LANDSCAPE";
  // Cleared before the early return, so that WriteDuplexAttrs does not pick up the value of an
  // earlier call when no line is written this time.
  block->wContentOrientation = 0;
  // An orientation of neither kind names no content orientation.
  if (word == nullptr) return;
  CQVCommon local;
  const std::string line = std::string("@PJL SET CONTENTORIENTATION=") + word + "\n";
  ServicesOf(block, local).WriteStringToSpool(pdevobj, line.c_str(), wrapped);
  // 1 stands for portrait and 2 for landscape content, told apart by the first letter of the word
  // just sent. WriteDuplexAttrs relies on these numbers.
  block->wContentOrientation = word[0] == 'P' ? 1 : 2;
}

void WriteDuplexAttrs(PDEVOBJ pdevobj) {
  if (pdevobj == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  DEVMODEW* devmode = pdevobj->pPublicDM;
  if (block == nullptr || block->pSettings == nullptr || devmode == nullptr) return;
  PrivateDevmode* settings = block->pSettings;
  const DWORD n = LayoutPagesPerSheet(block, settings, devmode);

  if (block->dwSpoolType == kSpoolTypeRaw && devmode->dmDuplex != DMDUP_SIMPLEX && n == 1) {
    // The first page fixes the orientation that later pages are compared with, so a job of mixed
    // orientations keeps one binding reference.
    if (block->dwPageCount == 1)
      block->wManualDuplexOrientation = static_cast<WORD>(devmode->dmOrientation);
    bool setFlip = false;
    // Turning the flip setting on here changes the shared settings, so later calls find it at 1
    // and `setFlip` stays false for them.
    if (devmode->dmDuplex == DMDUP_HORIZONTAL && settings->Dword(kPdmFlipPagesUp) == 0) {
      settings->SetDword(kPdmFlipPagesUp, 1);
      setFlip = true;
    }
    const DWORD flip = settings->Dword(kPdmFlipPagesUp);
    // The choice is stored in the public devmode, and the next call starts from it. With vertical
    // duplex and no flip, a portrait first page keeps vertical, and a landscape one falls to the
    // last branch and gets horizontal.
    if (flip == 0 && block->wManualDuplexOrientation == DMORIENT_PORTRAIT)
      devmode->dmDuplex = DMDUP_VERTICAL;
    else if (setFlip)
      devmode->dmDuplex = DMDUP_HORIZONTAL;
    else if (flip == 1 && block->wManualDuplexOrientation == DMORIENT_LANDSCAPE)
      devmode->dmDuplex = DMDUP_VERTICAL;
    else
      devmode->dmDuplex = DMDUP_HORIZONTAL;
  }

  const WORD content = block->wContentOrientation;
  const bool landscape = devmode->dmOrientation == DMORIENT_LANDSCAPE;
  const bool manual = ManualDuplexOn(block, settings);
  SpoolStream stream(pdevobj);
  if (devmode->dmDuplex == DMDUP_VERTICAL && !manual) {
    // Mode 1 binds on the vertical edge and 0 on the horizontal one. Portrait content (1) gives 1
    // and landscape content (2) gives 0; when no content orientation was recorded, the devmode
    // decides, 1 for portrait and 0 for landscape. The horizontal branch below mirrors these
    // values.
    stream.UByteAttr(content == 1 ? 1 : (landscape || content != 0) ? 0 : 1, kAttrDuplexPageMode);
  } else if (devmode->dmDuplex == DMDUP_HORIZONTAL && !manual) {
    stream.UByteAttr(content == 1 ? 0 : (landscape || content != 0) ? 1 : 0, kAttrDuplexPageMode);
  } else {
    // Manual duplex ends here too, whatever the devmode says, because the printer itself then
    // prints one side at a time.
    stream.UByteAttr(0, kAttrSimplexPageMode);
  }
}

void WriteHuewiseOptions(PDEVOBJ pdevobj, DWORD id) {
  if (pdevobj == nullptr || pdevobj->hPrinter == nullptr) return;
  if (ColorOptionsSwitchedOff(pdevobj->hPrinter)) return;
  const HuewiseRow* row = FindHuewiseRow(id);
  if (row == nullptr) return;
  CQVCommon local;
  WCHAR option[kGPDOptionUnits];
  CHAR scratch[kGPDOptionUnits];
  if (ServicesOf(ResolveOEMPDEV(pdevobj), local)
          .IReadConcealUIGPDOptionFromRender(pdevobj, row->feature, option, scratch, FALSE) != 1)
    return;
  const HuewiseKeyword* match = nullptr;
  for (size_t i = 0; i < row->keywordCount; ++i)
    if (IsGpdKeyword(option, row->keywords[i].keyword)) {
      match = &row->keywords[i];
      break;
    }
  if (match == nullptr) return;
  SpoolStream stream(pdevobj);
  if (row->op == 0) {
    stream.UByteAttr(match->value, kAttrAllObjectTypes);
    XLWriteOperator(stream.get(), kOpSetAdaptiveHalftoning);
    stream.UByteAttr(match->second, kAttrAllObjectTypes);
    XLWriteOperator(stream.get(), kOpSetColorTrapping);
    return;
  }
  for (size_t i = 0; i < row->attributeCount; ++i)
    stream.UByteAttr(match->value, row->attributes[i]);
  XLWriteOperator(stream.get(), row->op);
}

namespace cmdcb_testing {
DWORD StitchingLatch() { return g_stitchingLatch.load(); }
// The latch outlives a job, so a test that depends on the first decision has to put it back to
// undecided beforehand.
void ResetStitchingLatch() { g_stitchingLatch.store(0); }
}  // namespace cmdcb_testing
