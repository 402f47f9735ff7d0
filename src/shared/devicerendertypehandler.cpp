/*
 * Decides whether a printer counts as colour or monochrome, along two roads that meet only in the
 * stored type. Both longer SetRenderType overloads ask GetRenderTypeFromPDL and
 * GetRenderTypeFromModelName, settle the type by their flag, with CombineRenderTypes when the flag
 * leaves it open, and store it through the one-argument overload. GetRenderType answers that
 * stored type when it is decided; otherwise it reads the configured values without storing them,
 * so the next such call reads them again.
 */
#include "shared/devicerendertypehandler.h"

#include <string>
#include <string_view>

#include "core/common/printerhelper.h"
#include "platform/base/winerror.h"
#include "shared/printeraccess.h"
#include "shared/storedtext.h"
#include "shared/trace/trace.h"
#include "shared/widetext.h"

namespace {

// Texts of colour devices' model names, searched in this order in the
// lower-cased name.
constexpr const char16_t* kColorModelTexts[] = {
    u"color", u"tessalin", u"3810c", u"inkjet", u"brevora", u"varnaprint c", u"vex c",
};

// The PCL 5 version of the monochrome devices.
constexpr char16_t kPCL5eVersion[] = u"5.00E";

constexpr WCHAR kOverrideColor[] = u"CalvOverrideColor";
constexpr WCHAR kIsColorDevice[] = u"CalvIsColorDevice";

const WCHAR* OrEmpty(const WCHAR* text) { return text != nullptr ? text : u""; }

}  // namespace

// Starting undecided makes GetRenderType go to the configured values until a SetRenderType call
// has decided.
CDeviceRenderTypeBase::CDeviceRenderTypeBase(HANDLE printer)
    : m_iRenderType(kRenderTypeUndecided), m_hPrinter(printer) {}

int CDeviceRenderTypeBase::GetDefaultRenderType() { return kRenderTypeMonochrome; }

BOOL CDeviceRenderTypeBase::SetRenderType(int type) {
  m_iRenderType = type;
  TraceLogF("CDeviceRenderTypeHandler::SetRenderType() - set render type(%d)", type);
  return TRUE;
}

int CDeviceRenderTypeBase::SetRenderType(BOOL* pForceMono, const WCHAR* modelName, int ePDLType,
                                         int eUIRenderTypeSetting) {
  CTraceScope scope(__FILE__, __LINE__,
                    "SetRenderType - pForceMono(0x%X), modelName(%S), ePDLType(%d), "
                    "eUIRenderTypeSetting(%d)\n",
                    pForceMono, OrEmpty(modelName), ePDLType, eUIRenderTypeSetting);
  int type = GetDefaultRenderType();
  if (pForceMono == nullptr) return m_iRenderType;
  // The empty version makes IsPCL5eVersion read the printer's own value, so PCL 5 costs a
  // printer-data read whichever setting was given.
  const int pdlAnswer = GetRenderTypeFromPDL(ePDLType, u"");
  const int modelAnswer = GetRenderTypeFromModelName(modelName);
  switch (eUIRenderTypeSetting) {
    case kUIRenderTypeUnknown:
    case kUIRenderTypeAutoDevice:
      type = CombineRenderTypes(pdlAnswer, modelAnswer);
      break;
    case kUIRenderTypeColorDevice:
      type = kRenderTypeColor;
      break;
    // Takes kUIRenderTypeMonoDevice and every number not listed above.
    default:
      type = kRenderTypeMonochrome;
      break;
  }
  SetRenderType(type);
  *pForceMono = m_iRenderType != kRenderTypeColor ? TRUE : FALSE;
  return m_iRenderType;
}

int CDeviceRenderTypeBase::SetRenderType(int eDeviceColorFlag, const WCHAR* modelName, int ePDLType,
                                         const WCHAR* pdlVersion) {
  CTraceScope scope(__FILE__, __LINE__,
                    "SetRenderType - eDeviceColorFlag(%d), modelName(%S), ePDLType(%d), "
                    "pdlVersion(%S)\n",
                    eDeviceColorFlag, OrEmpty(modelName), ePDLType, OrEmpty(pdlVersion));
  int type = GetDefaultRenderType();
  const int pdlAnswer = GetRenderTypeFromPDL(ePDLType, pdlVersion);
  const int modelAnswer = GetRenderTypeFromModelName(modelName);
  switch (eDeviceColorFlag) {
    case -1:
      type = CombineRenderTypes(pdlAnswer, modelAnswer);
      break;
    case 0:
      // The model answer has no say here: an undecided PDL answer gives colour, so PCL XL gives
      // colour even with a monochrome model name.
      type = pdlAnswer == kRenderTypeMonochrome ? kRenderTypeMonochrome : kRenderTypeColor;
      break;
    case 1:
      type = kRenderTypeMonochrome;
      break;
    // Other flags keep the default set above.
    default:
      break;
  }
  SetRenderType(type);
  return m_iRenderType;
}

int CDeviceRenderTypeBase::GetRenderTypeFromPDL(int pdlType, const WCHAR* version) {
  // The language is tested first, so only PCL 5 can lead to a printer-data read.
  if (pdlType == kRenderPDLTypePCL5 && IsPCL5eVersion(version)) return kRenderTypeMonochrome;
  return kRenderTypeUndecided;
}

int CDeviceRenderTypeBase::GetRenderTypeFromModelName(const WCHAR* modelName) {
  if (IsColorModelName(modelName)) return kRenderTypeColor;
  return OrEmpty(modelName)[0] == 0 ? kRenderTypeUndecided : kRenderTypeMonochrome;
}

BOOL CDeviceRenderTypeBase::IsColorModelName(const WCHAR* modelName) {
  const std::u16string lower = widetext::LowerAscii(OrEmpty(modelName));
  for (const char16_t* text : kColorModelTexts) {
    // Only the name is lower-cased here, so the table's texts must be lower case themselves. They
    // match anywhere in the name: InkJet 500 becomes inkjet 500, which holds inkjet.
    if (widetext::Contains(lower, text)) {
      TraceLogF(
          "CDeviceRenderTypeHandler::IsColorModelName - matched color device, modelName(%S), "
          "sub-string(%S)",
          modelName, text);
      return TRUE;
    }
  }
  return FALSE;
}

int CDeviceRenderTypeBase::CombineRenderTypes(int pdlAnswer, int modelAnswer) {
  if (pdlAnswer == modelAnswer && pdlAnswer != kRenderTypeUndecided) return pdlAnswer;
  if (pdlAnswer == kRenderTypeUndecided && modelAnswer != kRenderTypeUndecided) {
    return modelAnswer;
  }
  // Reached with both answers undecided, and also with a decided PDL answer but no model name;
  // either way the default is given.
  if (modelAnswer == kRenderTypeUndecided) return GetDefaultRenderType();
  // Both are decided and differ, as with monochrome PCL 5 and a colour model name: monochrome
  // wins.
  return kRenderTypeMonochrome;
}

BOOL CDeviceRenderTypeBase::IsPCL5eVersion(const WCHAR* version) {
  std::u16string text = OrEmpty(version);
  // A missing or unreadable value leaves the text empty.
  if (text.empty()) ReadPrinterDataText(m_hPrinter, nullptr, u"PDL-PCL5", kStoredTextAnySize, text);
  return widetext::Contains(text, kPCL5eVersion) ? TRUE : FALSE;
}

CDeviceRenderTypeHandler::CDeviceRenderTypeHandler(HANDLE printer)
    : CDeviceRenderTypeBase(printer) {}

CDeviceRenderTypeHandler::~CDeviceRenderTypeHandler() = default;

int CDeviceRenderTypeHandler::GetRenderType(BOOL force) {
  if (m_iRenderType != kRenderTypeUndecided && !force) return m_iRenderType;
  DWORD value = 0;
  int result = kRenderTypeUndecided;
  // The first read that succeeds wins and the later ones are skipped, so an override of 0 beats a
  // device fact of 1. The number is passed on as it is: 0xFFFFFFFF becomes -1, which is undecided.
  if (PrinterHelper::ReadUserDword(m_hPrinter, &value, kOverrideColor, nullptr) ||
      GetPrinterDataDword(m_hPrinter, kOverrideColor, &value) == ERROR_SUCCESS ||
      GetPrinterDataDword(m_hPrinter, kIsColorDevice, &value) == ERROR_SUCCESS) {
    result = static_cast<int>(value);
  }
  TraceLogF("CDeviceRenderTypeHandler::GetRenderType() - result(%d)", result);
  return result;
}
