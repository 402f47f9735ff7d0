// The services object's reading of per-device settings at enable: the GPD
// values that the block keeps, the machine's list of borderless forms and
// the printer-data switches that turn colour and job retention off.
#include <iterator>

#include "core/common/cqvcommon.h"
#include "core/common/gpdoptionreader.h"
#include "core/devmode/privatedevmode.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/gdi/wingdi.h"
#include "platform/registry/winreg.h"
#include "shared/printeraccess.h"
#include "shared/trace/trace.h"

namespace {

// BIsBorderlessForm joins this and the subkey with a backslash, so neither may begin or end with
// one.
constexpr WCHAR kVendorKey[] = u"Software\\Quorvel-Tandris";
constexpr WCHAR kBorderlessFormsSubkey[] = u"QV Unidrv\\Borderless Forms";

// GPD keywords of DynamicRender and the render type each stands for.
constexpr GpdKeywordValue kRenderTypeKeywords[] = {
    {u"AUTODEVICE", 2},
    {u"COLORDEVICE", 1},
    {u"MONODEVICE", 0},
};
// Differs from each value in the table, so a keyword outside it can't pass for MONODEVICE, which
// is 0.
constexpr LONG kRenderTypeOther = -1;

// The index of the feature's option in `keywords`: unchanged when the
// feature has no option, 0 for an option outside the table.
template <size_t N>
void ReadOptionIndex(CQVCommon& common, PDEVOBJ pdevobj, const WCHAR* feature,
                     const char* const (&keywords)[N], DWORD* index, BOOL bWrapped) {
  // N is taken from the array itself, so the length passed always matches the table.
  common.BGetGPDOptionIndex(pdevobj, feature, keywords, static_cast<DWORD>(N), index, bWrapped);
}

// A missing handle counts as a value that isn't there, and no printer data is read for it.
bool ReadPrinterDword(HANDLE printer, const WCHAR* name, DWORD* value) {
  return printer != nullptr && GetPrinterDataDword(printer, name, value) == ERROR_SUCCESS;
}

}  // namespace

BOOL CQVCommon::BGetPDEVSettingsFromGPD(PDEVOBJ pdevobj, BOOL bWrapped) {
  CTraceScope scope("CQVCommon::BGetPDEVSettingsFromGPD()", __FILE__, __LINE__);
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  GpdOptionReader gpd(*this, pdevobj, bWrapped);
  WCHAR option[kGPDOptionUnits];

  if (gpd.Read(u"TextAsBlack", option))
    block->bTextAsBlack = IsGpdKeyword(option, u"TRUE") ? TRUE : FALSE;

  ReadOptionIndex(*this, pdevobj, u"QVJobAccounting", kJobAccountingKeywords,
                  &block->dwJobAccountingMode, bWrapped);
  ReadOptionIndex(*this, pdevobj, u"QVPJLEncoding", kPJLEncodingKeywords, &block->dwPJLEncoding,
                  bWrapped);

  // The render type is always read from the real block's settings.
  GpdOptionReader real(*this, pdevobj, FALSE);
  real.ReadMapped(u"DynamicRender", kRenderTypeKeywords, std::size(kRenderTypeKeywords),
                  kRenderTypeOther, &block->iDeviceRenderType);
  TraceLogF("Set poempdev->iDeviceRenderType to (%d)", block->iDeviceRenderType);

  if (gpd.Read(u"QVPosterPrinting", option)) {
    if (IsGpdKeyword(option, u"TRUE")) {
      block->bPosterOn = TRUE;
      ReadOptionIndex(*this, pdevobj, u"QVPosterPrintingOption", kPosterKeywords,
                      &block->dwPosterOption, bWrapped);
    } else {
      block->bPosterOn = FALSE;
    }
  }

  if (!IsCalvoriaPrinter(pdevobj->hPrinter) && gpd.NotInstalled(u"ManualDuplex"))
    block->bManualDuplexOn = FALSE;
  return TRUE;
}

BOOL CQVCommon::BIsBorderlessForm(const WCHAR* formName) {
  // An empty value name would ask the registry for the key's default value, so it is turned down
  // here.
  if (formName == nullptr || formName[0] == 0) return FALSE;
  // The vendor key and the subkey joined by one separator.
  WCHAR path[MAX_PATH];
  wstr::Copy(path, std::size(path), kVendorKey);
  wstr::Append(path, std::size(path), u"\\");
  wstr::Append(path, std::size(path), kBorderlessFormsSubkey);

  HKEY key = nullptr;
  // Opens the key, or creates it empty when it doesn't exist, so a lookup can leave a new key
  // behind. A caller without the right to do so simply gets FALSE.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  // Only the presence of a value named like the form counts; its type and data aren't fetched.
  const BOOL found =
      RegQueryValueExW(key, formName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS ? TRUE
                                                                                           : FALSE;
  RegCloseKey(key);
  return found;
}

// Returns TRUE when a setting was written, even if it already had that value. The public devmode
// may be missing; the private settings are changed all the same.
BOOL CQVCommon::VApplyCalvDisableFlags(PDEVOBJ pdevobj, PrivateDevmode* settings) {
  if (pdevobj == nullptr || settings == nullptr) return FALSE;
  HANDLE printer = pdevobj->hPrinter;
  DEVMODEW* devmode = pdevobj->pPublicDM;
  BOOL changed = FALSE;

  DWORD disableColor = 0;
  if (ReadPrinterDword(printer, u"CalvDisableColor", &disableColor)) {
    // The two halves of the value act separately. 0x00000001 forces monochrome. 0x00010000 brings
    // colour back, but only for settings that are grey now. 0 changes nothing, and the low word
    // wins when both are set.
    if (LOWORD(disableColor) != 0) {
      // Grey output, the private colour and the public colour are changed together here and in the
      // branch below, so that they can't contradict each other.
      settings->SetDword(kPdmGreyOutput, 1);
      settings->SetWord(kPdmColor, DMCOLOR_MONOCHROME);
      if (devmode != nullptr) devmode->dmColor = DMCOLOR_MONOCHROME;
      changed = TRUE;
    } else if (settings->Dword(kPdmGreyOutput) == 1 && HIWORD(disableColor) != 0) {
      settings->SetDword(kPdmGreyOutput, 0);
      settings->SetWord(kPdmColor, DMCOLOR_COLOR);
      if (devmode != nullptr) devmode->dmColor = DMCOLOR_COLOR;
      changed = TRUE;
    }
  }

  DWORD disableRetention = 0;
  // The printer value is read only when a job storage mode is set. The mode itself is kept; only
  // the installed flag is cleared.
  if (settings->Dword(kPdmJobStorageMode) != 0 &&
      ReadPrinterDword(printer, u"CalvDisableJobRetention", &disableRetention) &&
      disableRetention != 0) {
    settings->SetDword(kPdmJobStorageInstalled, 0);
    changed = TRUE;
  }
  return changed;
}
