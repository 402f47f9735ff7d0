// The private DEVMODE protocol: Unidrv's size, default, convert and merge
// requests for the plug-in's area of a DEVMODE.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "core/common/cqvcommon.h"
#include "core/common/printerhelper.h"
#include "core/devmode/privatedevmodearea.h"
#include "core/devmode/privatedevmodedefaults.h"
#include "core/devmode/privatedevmodemerge.h"
#include "core/devmode/privatedevmodepacker.h"
#include "core/velkoappflags.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/nls/charcase.h"
#include "platform/registry/winreg.h"
#include "platform/spooler/winspool.h"
#include "shared/convertoemdevmode/upgradesettingsinfo.h"
#include "shared/memory/memory.h"
#include "shared/memory/scopedblock.h"
#include "shared/printeraccess.h"
#include "shared/systemenvironment.h"
#include "shared/trace/trace.h"

namespace {

constexpr WCHAR kJobCountValue[] = u"iJobCount";
constexpr WCHAR kAppNameValue[] = u"AppName";
// The job count as the per-user value holds it: "1", its terminator and one
// further zero byte.
constexpr BYTE kJobCountBytes[] = {'1', 0, 0, 0, 0};
constexpr DWORD kJobCountReadBytes = 512;
// The largest page side in pixels, 32767, that VClampResolutionForPageSize accepts.
constexpr LONG kLargestPagePixels = 0x7FFF;

// The record is cleared first, so fields that the defaults do not set hold zero and not the
// remains of an earlier attempt. OEMDevMode relies on this when it falls back to defaults after a
// failed pack.
BOOL WriteDefaults(const OEMDMPARAM* param, PrivateDevmode* record) {
  std::memset(record, 0, sizeof *record);
  return BSetPrivateDevmodeDefaults(param, record);
}

CSystemEnvironment* Environment() { return CSystemEnvironment::Current(); }

// Without the environment object the process counts as an ordinary application, and the steps for
// applications run.
bool InSpoolerHost() {
  CSystemEnvironment* environment = Environment();
  return environment != nullptr && environment->IsSpoolerHost();
}

CVelkoAppFlags* AppFlags() {
  CSystemEnvironment* environment = Environment();
  return environment != nullptr ? environment->GetAppFlags() : nullptr;
}

// The input area lies in the driver-extra bytes of the input DEVMODE;
// where that cannot be told, Unidrv's in and out areas have the one size.
size_t InputAreaSize(const OEMDMPARAM& param) {
  // A result of 0 from PrivateAreaSizeWithin means that the size could not be told.
  const size_t within = PrivateAreaSizeWithin(param.pPublicDMIn, param.pOEMDMIn);
  return within != 0 ? within : param.cbBufSize;
}

// The record keeps such values as DWORDs, so a public SHORT has to be widened with its sign before
// a comparison: -1 becomes 0xFFFFFFFF, not 0xFFFF.
DWORD SignExtend(SHORT v) { return static_cast<DWORD>(static_cast<LONG>(v)); }

bool PrinterDataDwordSet(HANDLE printer, const WCHAR* name) {
  DWORD value = 0;
  // A value that is missing or cannot be read counts as not set.
  return GetPrinterDataDword(printer, name, &value) == ERROR_SUCCESS && value != 0;
}

// Releases the request's upgrade object on every exit.
class UpgradeScope {
 public:
  // Holds the address of the pointer, not the object, so the scope can be set up before the object
  // exists.
  explicit UpgradeScope(CUpgradeSettingsInfo** slot) : slot_(slot) {}
  ~UpgradeScope() { DeleteOwnedObject(slot_); }
  UpgradeScope(const UpgradeScope&) = delete;
  UpgradeScope& operator=(const UpgradeScope&) = delete;

 private:
  CUpgradeSettingsInfo** slot_;
};

// Upper-cases the text of a field in place, within the field.
void UpperCaseText(PrivateDevmode* record, PdmText f) {
  WCHAR* text = record->Text(f);
  // The last unit is forced to zero because CharUpperW runs to the terminator and would leave the
  // field if there were none.
  text[f.units - 1] = 0;
  CharUpperW(text);
}

// Fills the record's application fields in one of two ways. An application's process writes its
// own name, path and description, and may save the name under the per-user key; the spooler
// process, which is not the application, reads that saved name back. The flags word and the print
// server mark are set in both.
void VOEMDevModeUpdateAppData(const OEMDMPARAM* param, PrivateDevmode* record,
                              const PrivateDevmodeInput& input) {
  TraceLog("Entering VOEMDevModeUpdateAppData for getting App data including GROUP NAMES.");
  CVelkoAppFlags* flags = AppFlags();
  const DWORD word = flags != nullptr ? flags->GetAppFlags() : 0;
  record->SetDword(kPdmAppFlags, word);
  HANDLE printer = param->hPrinter;

  if (InSpoolerHost()) {
    // The spooler keeps the name that the application's own process kept.
    const PrivateDevmode* older = input.record;
    // The saved name is used only when the input record has the current version and carries no
    // name of its own.
    if (older != nullptr && input.storedVersion == kPrivateDevmodeVersion &&
        older->AnsiText(kPdmAppName)[0] == 0 && flags != nullptr) {
      BYTE* value = nullptr;
      if (PrinterHelper::ReadUserValue(printer, &value, kAppNameValue, nullptr)) {
        // The block ends in a terminator whatever the value held.
        const char* name = reinterpret_cast<const char*>(value);
        // The flags are looked up for the saved name here, not for the running process as in
        // `word` above.
        if ((flags->GetAppFlags(name) & kAppFlagKeepAppName) != 0) {
          record->SetUtf8Text(kPdmAppName, name);
        }
      }
      // This stands outside the test because ReadUserValue can store a block and still fail.
      FreeAndNull(&value);
    }
  } else if (flags != nullptr) {
    if (const char* name = flags->GetAppName()) {
      BOOL truncated = FALSE;
      record->SetUtf8Text(kPdmAppName, name, SIZE_MAX, &truncated);
      // A name that did not fit the field is not saved, so the spooler cannot pick up a name that
      // differs from the one in the record.
      if (!truncated && (word & kAppFlagKeepAppName) != 0 && printer != nullptr) {
        PrinterHelper::WriteUserBinary(printer, reinterpret_cast<const BYTE*>(name),
                                       static_cast<DWORD>(std::strlen(name) + 1), kAppNameValue,
                                       nullptr);
      }
    }
    if (const WCHAR* path = flags->GetAppPath()) record->SetText(kPdmAppPath, path, 260);
    if (const WCHAR* description = flags->GetAppDescription()) {
      record->ClearText(kPdmFileDescription);
      record->SetText(kPdmFileDescription, description, 32);
    }
  }
  record->SetDword(kPdmPrintServer, PrinterHelper::HasPrintServerName(printer) ? 1 : 0);
}

// Couples the paper source and the media type of the public DEVMODEs when
// the printer combines them: a source above 1000 is 1000 plus a media type.
void CoupleSourceAndMedia(const OEMDMPARAM* param, PrivateDevmode* record,
                          const PrivateDevmodeInput& input) {
  // Works in two directions: a combined source is split into its media type, or a plain source and
  // a media type are joined into a combined source. Both public DEVMODEs get the same result, so a
  // missing one ends the step.
  DEVMODEW* in = param->pPublicDMIn;
  DEVMODEW* out = param->pPublicDMOut;
  if (in == nullptr || out == nullptr ||
      !PrinterDataDwordSet(param->hPrinter, u"CombinedMediaStatus"))
    return;
  if (in->dmDefaultSource > 1000) {
    // With source 1007 in both DEVMODEs, media type 7 is written to both.
    const DWORD media = SignExtend(static_cast<SHORT>(out->dmDefaultSource - 1000));
    in->dmMediaType = media;
    out->dmMediaType = media;
    // For a job with the raw spooling flag the combined number is replaced in the output by the
    // source the record keeps; the low 16 bits are what dmDefaultSource can hold.
    if (input.record != nullptr && input.record->Dword(kPdmRawSpoolingFlag) != 0) {
      out->dmDefaultSource = static_cast<SHORT>(record->Dword(kPdmSource4) & 0xFFFF);
    }
    return;
  }
  // Joining goes on only when the output's media type differs from kPdmMedia1, equals kPdmMedia4
  // and its source is still below 1000, that is, not combined yet.
  if (out->dmMediaType == record->Dword(kPdmMedia1) || out->dmDefaultSource >= 1000 ||
      out->dmMediaType != record->Dword(kPdmMedia4)) {
    return;
  }
  // A source other than the recorded one is only noted in the record, and the public DEVMODEs stay
  // as they are.
  if (SignExtend(out->dmDefaultSource) != record->Dword(kPdmSource4)) {
    record->SetDword(kPdmNotedSource, SignExtend(out->dmDefaultSource));
    return;
  }
  DWORD mediaCount = 0;
  // Only whether QVMediaCount can be read matters here, not its number. The spooler process never
  // makes a combined source.
  if (GetPrinterDataDword(param->hPrinter, u"QVMediaCount", &mediaCount) != ERROR_SUCCESS ||
      InSpoolerHost()) {
    return;
  }
  // A source that dmDefaultSource cannot hold is not made.
  const uint64_t source = uint64_t{1000} + out->dmMediaType;
  if (source > 0x7FFF) return;
  in->dmDefaultSource = static_cast<SHORT>(source);
  out->dmDefaultSource = static_cast<SHORT>(source);
}

// The per-user job count: written when the key or the value is new.
void UpdateJobCount(const OEMDMPARAM* param, PrivateDevmode* record) {
  DWORD disposition = 0;
  HKEY key = OpenPerUserPrinterKey(param->hPrinter, TRUE, &disposition, nullptr);
  if (key == nullptr) return;
  // A key that was just created cannot hold the value yet, so the query is skipped.
  bool write = disposition == REG_CREATED_NEW_KEY;
  if (!write) {
    BYTE value[kJobCountReadBytes];
    DWORD bytes = sizeof value;
    const LSTATUS status = RegQueryValueExW(key, kJobCountValue, nullptr, nullptr, value, &bytes);
    // Only a missing value is written. Any other status, including one for a value longer than the
    // buffer, leaves what is stored alone.
    write = status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    if (!write) {
      record->SetDword(kPdmPrintServer, PrinterHelper::HasPrintServerName(param->hPrinter) ? 1 : 0);
    }
  }
  if (write && RegSetValueExW(key, kJobCountValue, 0, REG_SZ, kJobCountBytes,
                              sizeof kJobCountBytes) == ERROR_SUCCESS) {
    // The record is marked only after the value has really been stored.
    record->SetDword(kPdmJobCountCreated, 1);
  }
  RegCloseKey(key);
}

}  // namespace

BOOL CQVCommon::BValidateOEMDMParam(DWORD mode, const OEMDMPARAM* param) {
  // The size is tested before any other field, since a smaller structure might not contain the
  // fields read below.
  if (param == nullptr || param->cbSize < sizeof(OEMDMPARAM)) return FALSE;
  if (param->hPrinter == nullptr || param->hModule == nullptr) return FALSE;
  // A size of 0 may come without an output area, which lets a caller ask for the size before it
  // has a buffer.
  if (param->cbBufSize != 0 && param->pOEMDMOut == nullptr) return FALSE;
  if (mode == OEMDM_MERGE && param->pOEMDMIn == nullptr) return FALSE;
  return TRUE;
}

// Validates the request, answers a size query at once, and otherwise builds an expanded record
// that is packed into the output area at the end. Default fills the record directly; convert and
// merge read the input area, merge it and then run the post-merge steps.
BOOL CQVCommon::OEMDevMode(DWORD mode, OEMDMPARAM* param, DWORD /*reserved*/) {
  CTraceScope scope(__FILE__, __LINE__, "CQVCommon::OEMDevMode(%d, 0x%X)", mode,
                    static_cast<const void*>(param));
  if (!BValidateOEMDMParam(mode, param)) return FALSE;
  if (mode == OEMDM_SIZE) {
    param->cbBufSize = kPackedPrivateDevmodeSize;
    return TRUE;
  }
  if (mode != OEMDM_DEFAULT && mode != OEMDM_CONVERT && mode != OEMDM_MERGE) return FALSE;
  // Comes after the size request, whose caller may not have a buffer of this size yet.
  if (param->cbBufSize < kPackedPrivateDevmodeSize) return FALSE;

  CPrivateDevmodePacker packer;
  PrivateDevmode* record = packer.AllocExpanded();
  if (record == nullptr) return FALSE;
  BOOL ok = FALSE;
  if (mode == OEMDM_DEFAULT) {
    ok = WriteDefaults(param, record);
  } else {
    // Allocated here and not inside BConvertMergePrivateDevmode because input.record points into
    // it and VPostMergePrivateDevmode still reads it after that call.
    TrackedBlock olderBlock = ZeroedTrackedBlock(sizeof(PrivateDevmode));
    if (!olderBlock) return FALSE;
    PrivateDevmodeInput input;
    ok = BConvertMergePrivateDevmode(param, record, mode, olderBlock.get<PrivateDevmode>(), &input);
    // Only a conversion derives the duplex mode, from the merged record.
    if (mode == OEMDM_CONVERT) VDerivePublicDuplex(param, record);
    if (ok) VPostMergePrivateDevmode(mode, param, record, input);
  }
  if (!ok) return FALSE;
  // By now the post-merge steps have already changed the public DEVMODEs and the per-user values;
  // falling back to defaults replaces only the private record.
  if (packer.PackInto(param->pOEMDMOut, param->cbBufSize, record, sizeof *record)) return TRUE;
  // The output area is never left without a record: the defaults, packed.
  return WriteDefaults(param, record) &&
         packer.PackInto(param->pOEMDMOut, param->cbBufSize, record, sizeof *record);
}

// Reads the input area into `older`, upgrades it if it had another layout, and merges it into
// `out`. Unusable input is no failure: the result is then the defaults and TRUE. In that case
// `input` is reset, which makes the later steps that depend on an older record skip their work.
BOOL CQVCommon::BConvertMergePrivateDevmode(OEMDMPARAM* param, PrivateDevmode* out, DWORD mode,
                                            PrivateDevmode* older, PrivateDevmodeInput* input) {
  CTraceScope scope(__FILE__, __LINE__,
                    "CQVCommon::BConvertMergePrivateDevmode(0x%X,0x%X,Mode:0x%X)",
                    static_cast<const void*>(param), static_cast<const void*>(out), mode);
  if (param == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  TrackedBlock ownBlock;
  if (older == nullptr) {
    ownBlock = ZeroedTrackedBlock(sizeof(PrivateDevmode));
    older = ownBlock.get<PrivateDevmode>();
    if (older == nullptr) {
      WriteDefaults(param, out);
      TraceLog("BConvertMergePrivateDevmode Use default oem devmode");
      if (input != nullptr) *input = PrivateDevmodeInput{};
      return TRUE;
    }
  }
  PrivateDevmodeReading reading;
  // The input size goes along so that the reader knows where the area ends; `reading` tells
  // whether the record was taken, converted or replaced by defaults.
  BReadPrivateDevmodeArea(param->pOEMDMIn, InputAreaSize(*param), param->pPublicDMIn,
                          nullptr, older, &reading);
  if (reading.origin == PrivateDevmodeOrigin::Defaults) {
    // `older` already holds the defaults, so it is copied whole and there is nothing to merge or
    // upgrade.
    std::memcpy(out, older, sizeof *out);
    if (input != nullptr) *input = PrivateDevmodeInput{};
    return TRUE;
  }

  // Set up before the object is made, so m_pUpgradeSettings lives no longer than this call.
  UpgradeScope upgradeScope(&m_pUpgradeSettings);
  if (reading.origin == PrivateDevmodeOrigin::Converted) {
    // When this allocation fails, the two upgrade helpers answer FALSE and the merge goes on
    // without them.
    m_pUpgradeSettings = new (std::nothrow) CUpgradeSettingsInfo(this);
    // Only a conversion inside the spooler saves the settings map and records the current version
    // at the printer; an application's process or a plain merge changes nothing there.
    if (mode == OEMDM_CONVERT && InSpoolerHost()) {
      SaveSettingsMapForUpgrade(param->hPrinter, 0, reading.sourceVersion);
      BYTE complete[sizeof(DWORD)];
      StoreRecordDword(complete, 0, kPrivateDevmodeVersion);
      SetPrinterDataW(param->hPrinter, const_cast<LPWSTR>(u"UpgradeOEMDevModeComplete"), REG_DWORD,
                      complete, sizeof complete);
    }
  }

  // A job that downloads TrueType as outlines keeps doing so.
  DEVMODEW* publicOut = param->pPublicDMOut;
  const DWORD pdl = older->Dword(kPdmPDLType);
  // All three conditions must hold, and only a public option of DMTT_BITMAP is changed; any other
  // choice is kept.
  if (publicOut != nullptr && older->Dword(kPdmTrueTypeMode) == 2 &&
      (pdl == 1 || pdl == 2 || pdl == 5) && publicOut->dmTTOption == DMTT_BITMAP) {
    publicOut->dmTTOption = DMTT_DOWNLOAD;
  }

  VMergePrivateDevmode(out, param->pPublicDMIn, older, nullptr);
  // Runs after the merge because it adjusts the merged record and the public output, not the older
  // one.
  if (m_pUpgradeSettings != nullptr) AdjustSettingsForUpgrade(param->hPrinter, publicOut, out);
  if (input != nullptr) {
    input->record = older;
    // A converted record reports the version it came from. The resolution clamp and the spooler's
    // application name step compare this with the current version, so a record from another
    // version skips both.
    input->storedVersion = reading.origin == PrivateDevmodeOrigin::Converted
                               ? reading.sourceVersion
                               : older->Dword(kPdmVersion);
  }
  return TRUE;
}

void CQVCommon::VDerivePublicDuplex(OEMDMPARAM* param, const PrivateDevmode* record) {
  // Other spool modes leave the public duplex setting untouched.
  if (param == nullptr || record == nullptr || record->Dword(kPdmSpoolMode) != 1) return;
  DEVMODEW* in = param->pPublicDMIn;
  if (in == nullptr) return;
  // Simplex stays simplex. Otherwise the binding side is chosen anew: a booklet, or 2 or 4 pages
  // per sheet, is always horizontal. Without those, portrait with flip 0 gives vertical and
  // landscape with flip 0 horizontal; with flip 1 it is the other way round.
  if (in->dmDuplex != DMDUP_SIMPLEX) {
    const DWORD code = record->Dword(kPdmPagesPerSheetCode);
    const bool twoOrFourUp = code == 2 || code == 4;
    const DWORD flip = record->Dword(kPdmFlipPagesUp);
    SHORT duplex = DMDUP_HORIZONTAL;
    if (record->Dword(kPdmBooklet) != 0) {
      duplex = DMDUP_HORIZONTAL;
    } else if (flip == 0) {
      duplex = in->dmOrientation == DMORIENT_PORTRAIT && !twoOrFourUp ? DMDUP_VERTICAL
                                                                      : DMDUP_HORIZONTAL;
    } else {
      duplex = flip == 1 && in->dmOrientation == DMORIENT_LANDSCAPE && !twoOrFourUp
                   ? DMDUP_VERTICAL
                   : DMDUP_HORIZONTAL;
    }
    in->dmDuplex = duplex;
  }
  // The input is changed first and then copied, so both public DEVMODEs agree, for simplex too.
  if (param->pPublicDMOut != nullptr) param->pPublicDMOut->dmDuplex = in->dmDuplex;
}

// Completes the merged record with what only the running process knows, such as user, domain and
// application, and then adjusts the public DEVMODEs and the per-user job count.
void CQVCommon::VPostMergePrivateDevmode(DWORD mode, OEMDMPARAM* param, PrivateDevmode* record,
                                         const PrivateDevmodeInput& input) {
  if (param == nullptr || record == nullptr) return;
  CSystemEnvironment* environment = Environment();
  WCHAR* user = nullptr;
  if (environment != nullptr) environment->GetPrintingUserName(&user);

  if (!InSpoolerHost()) {
    // Names that the user fixed are kept, but the job storage name is still upper-cased below.
    if (record->Dword(kPdmNamesFixedByUser) == 0 && user != nullptr) {
      record->SetText(kPdmJobStorageUserName, user, 257);
      record->SetText(kPdmSeparatorUserName, user, 256);
    }
    UpperCaseText(record, kPdmJobStorageUserName);
    record->Text(kPdmSeparatorUserName)[kPdmSeparatorUserName.units - 1] = 0;
    if (const WCHAR* domain = environment != nullptr ? environment->GetUserDomainName() : nullptr) {
      record->SetText(kPdmUserDomain, domain, 256);
    }
  }
  // The user name is set in the spooler process too, unlike the names above.
  if (user != nullptr) {
    record->SetText(kPdmUserName, user, 256);
    if (record->Dword(kPdmWatermarkUserName) != 0) record->SetText(kPdmWatermarkText, user, 256);
  }
  FreeAndNull(&user);

  VOEMDevModeUpdateAppData(param, record, input);
  CoupleSourceAndMedia(param, record, input);
  VClampResolutionForPageSize(mode, param, input);
  UpdateJobCount(param, record);
}

// Halves the print quality until the longer page side fits the pixel limit. It applies when the
// older record asks for it with 1, or leaves it at 0 and its application flags ask for it.
void CQVCommon::VClampResolutionForPageSize(DWORD /*mode*/, OEMDMPARAM* param,
                                            const PrivateDevmodeInput& input) {
  const PrivateDevmode* older = input.record;
  if (param == nullptr || older == nullptr || input.storedVersion != kPrivateDevmodeVersion) return;
  // The flags come from the older record, not from the word that VOEMDevModeUpdateAppData has just
  // put into the new one.
  const DWORD clamp = older->Dword(kPdmPageSizeClamp);
  if (clamp != 1 && !(clamp == 0 && (older->Dword(kPdmAppFlags) & kAppFlagLimitPagePixels) != 0))
    return;
  DEVMODEW* in = param->pPublicDMIn;
  if (in == nullptr) return;
  const SHORT original = in->dmPrintQuality;
  if (original <= 0) return;  // a quality code, not dots per inch

  LONG width = in->dmPaperWidth;
  LONG length = in->dmPaperLength;
  SIZE form{};
  // A known form's size overrides the width and length in the DEVMODE, which count only when no
  // form is named or its size cannot be found.
  if (in->dmPaperSize != 0 &&
      BGetFormSize(param->hPrinter, in, static_cast<WORD>(in->dmPaperSize), &form, older)) {
    width = form.cx;
    length = form.cy;
  }
  // Without both sides the page size is unknown, so the resolution is left alone.
  if (width == 0 || length == 0) return;
  const double widthInches = width / 254.0;
  const double lengthInches = length / 254.0;
  LONG res = original;
  bool tooLarge = false;
  // A side of 30 inches at 1200 dpi makes 36000 pixels, too many; at 600 dpi it makes 18000 and
  // the loop ends. Halving also stops once the resolution is 150 or less, even if the page is
  // still too large.
  do {
    const LONG m =
        std::max(static_cast<LONG>(res * widthInches), static_cast<LONG>(res * lengthInches));
    tooLarge = m > kLargestPagePixels;
    if (tooLarge) res /= 2;
  } while (res > 150 && tooLarge);
  if (res == original) return;  // an asymmetric pair stays as it is
  // Both resolutions get the halved number in each DEVMODE present, so the pair is symmetric after
  // a clamp.
  for (DEVMODEW* pub : {param->pPublicDMIn, param->pPublicDMOut}) {
    if (pub == nullptr) continue;
    pub->dmPrintQuality = static_cast<SHORT>(res);
    pub->dmYResolution = static_cast<SHORT>(res);
  }
}

BOOL CQVCommon::SaveSettingsMapForUpgrade(HANDLE printer, int mode, DWORD version) {
  CTraceScope scope(__FILE__, __LINE__, "CQVCommon::SaveSettingsMapForUpgrade(0x%X, %d, %d)",
                    static_cast<const void*>(printer), mode, version);
  // The upgrade object exists only while BConvertMergePrivateDevmode handles a converted record;
  // at other times this answers FALSE and saves nothing.
  if (m_pUpgradeSettings == nullptr) return FALSE;
  return m_pUpgradeSettings->SaveSettingsMap(printer, mode, version);
}

BOOL CQVCommon::AdjustSettingsForUpgrade(HANDLE printer, DEVMODEW* pub, PrivateDevmode* record) {
  CTraceScope scope(__FILE__, __LINE__, "CQVCommon::AdjustSettingsForUpgrade(0x%X, 0x%X, 0x%X)",
                    static_cast<const void*>(printer), static_cast<const void*>(pub),
                    static_cast<const void*>(record));
  // FALSE here also covers a record that needed no conversion, so it does not by itself mean that
  // an adjustment failed.
  if (m_pUpgradeSettings == nullptr) return FALSE;
  return m_pUpgradeSettings->AdjustSettings(printer, pub, record);
}
