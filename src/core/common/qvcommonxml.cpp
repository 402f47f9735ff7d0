// XML-driven settings of the services object: what the XML configuration
// file of a managed printer says about the printer's model (manual duplex,
// the side offsets of its dialog, emulated margins, supported features),
// turned into settings when a device is enabled.
#include <cstdint>
#include <iterator>
#include <new>

#include "core/common/cqvcommon.h"
#include "core/common/dependentfiles.h"
#include "core/common/duplexdialogitems.h"
#include "core/common/inchtext.h"
#include "core/common/printerhelper.h"
#include "core/common/textparts.h"
#include "core/devmode/privatedevmode.h"
#include "core/xlrender/oempdev.h"
#include "core/xmlparsercomm.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "shared/memory/memory.h"
#include "shared/printeraccess.h"
#include "shared/trace/trace.h"

namespace {

// Units of the copy of a file name that is tested, terminator included.
constexpr size_t kFileNameUnits = 256;

// The option of this GPD feature is the name of the XML file, not a switch.
constexpr char16_t kXmlFileFeature[] = u"QVXMLFileUsed";
constexpr char16_t kManualDuplexFeature[] = u"ManualDuplex";
constexpr char16_t kDialogItemsFeature[] = u"QVManualDuplexDialogItems";

// "SETUP.XML.BAK" passes kContains but not kEndsWith.
enum class XmlNameRule { kContains, kEndsWith };

// The full path of the named file among the driver's dependent files, for a
// name that, upper-cased, holds ".XML" as the rule asks.  Other names, the
// empty one among them, are never looked up.
BOOL FindXmlFile(HANDLE printer, const WCHAR* fileName, XmlNameRule rule, WCHAR** path) {
  if (printer == nullptr || fileName == nullptr || path == nullptr) return FALSE;
  WCHAR name[kFileNameUnits];
  // The length is that of the bounded copy, so the end test below looks at the text actually held
  // in name.
  const size_t length = wstr::Copy(name, kFileNameUnits, fileName);
  // Makes the extension test independent of case. The lookup at the end receives this upper-cased
  // copy, not the caller's spelling.
  wstr::UpperAscii(name);
  static constexpr char16_t kExtension[] = u".XML";
  constexpr size_t kExtensionUnits = 4;
  // The length test keeps the pointer from falling before the start of a name shorter than four
  // units.
  const bool named = rule == XmlNameRule::kContains
                         ? wstr::Find(name, kExtension) != nullptr
                         : length >= kExtensionUnits &&
                               wstr::Compare(name + length - kExtensionUnits, kExtension) == 0;
  if (!named) return FALSE;
  return FindDependentFilePath(printer, path, name);
}

// The parser of one operation over the file found, with the path; both go
// with it.
class XmlConfig {
 public:
  XmlConfig() = default;
  ~XmlConfig() {
    // The parser was built from the path, so it goes first.
    DeleteOwnedObject(&parser_);
    FreeAndNull(&path_);
  }
  // A copy would free the same parser and path a second time.
  XmlConfig(const XmlConfig&) = delete;
  XmlConfig& operator=(const XmlConfig&) = delete;

  // Hands out the slot itself for the finder to fill. Use it once, before Load, because a second
  // path written here would lose the first.
  WCHAR** PathOut() { return &path_; }
  // Reads the file at the path found; TRUE when it loaded.
  bool Load() {
    if (path_ == nullptr) return false;
    // Running out of memory gives a NULL parser and so FALSE. A parser whose file didn't load is
    // kept until the destructor. Call Load only once per object, since another call would drop the
    // earlier parser.
    parser_ = new (std::nothrow) CQVXmlParserCommon(path_);
    return parser_ != nullptr && parser_->IsLoaded();
  }
  // NULL until Load has run; the callers here use it, and the arrow below, only after Load
  // returned TRUE.
  CQVXmlParserCommon* Parser() const { return parser_; }
  CQVXmlParserCommon* operator->() const { return parser_; }

 private:
  WCHAR* path_ = nullptr;
  CQVXmlParserCommon* parser_ = nullptr;
};

// The option list of a feature for a model; freed with it.
class FeatureOptions {
 public:
  FeatureOptions() = default;
  // The count is needed to free the entries, so list and count must stay as Read left them.
  ~FeatureOptions() { FreeFeatureOptionList(&list_, count_); }
  FeatureOptions(const FeatureOptions&) = delete;
  FeatureOptions& operator=(const FeatureOptions&) = delete;

  BOOL Read(CQVXmlParserCommon* parser, const WCHAR* feature, const WCHAR* model) {
    return parser->BFeatureOptionsForModel(feature, model, &list_, &count_);
  }
  // 0 when there is no list, whatever the count says, so a loop up to Count never touches a NULL
  // list.
  int Count() const { return list_ != nullptr ? count_ : 0; }
  // An entry, or NULL for a slot that memory ran out for.
  const FeatureOptionEntry* Entry(int i) const { return list_[i]; }

 private:
  FeatureOptionEntry** list_ = nullptr;
  int count_ = 0;
};

// The model name of the printer's port (or of the bidi cache); freed with
// it.
class ModelName {
 public:
  // Without a printer there is no name to ask for, and Get returns NULL as it does for an empty
  // name.
  explicit ModelName(HANDLE printer)
      : text_(printer != nullptr ? PrinterHelper::GetModelNameFromPrinterPort(printer, TRUE)
                                 : nullptr) {}
  ~ModelName() { FreeAndNull(&text_); }
  ModelName(const ModelName&) = delete;
  ModelName& operator=(const ModelName&) = delete;

  // NULL when there is none or it is empty.
  const WCHAR* Get() const { return text_ != nullptr && text_[0] != 0 ? text_ : nullptr; }

 private:
  WCHAR* text_;
};

// Missing text matches nothing, so callers needn't test for NULL first.
bool Is(const WCHAR* text, const char16_t* word) {
  return text != nullptr && wstr::CompareNoCaseAscii(text, word) == 0;
}

// A GPD feature of the device has a current option.
bool HasGPDFeature(CQVCommon& common, PDEVOBJ pdevobj, const char16_t* feature) {
  // Both buffers are needed for the call but their contents are dropped; only the result 1 counts.
  WCHAR option[kGPDOptionUnits];
  CHAR scratch[kGPDOptionUnits];
  return common.IReadConcealUIGPDOptionFromRender(pdevobj, feature, option, scratch, FALSE) == 1;
}

constexpr size_t kMarginParts = 4;
constexpr ULONGLONG kMarginUnitsPerInch = 1200;

// Pixels of a margin in 1/1200 inch at a resolution; FALSE when the result
// does not fit an offset.
bool MarginPixels(ULONG dotsPerInch, DWORD margin, LONG* pixels) {
  // Two 32-bit factors always fit in 64 bits, and multiplying before dividing keeps the precision.
  // A margin of 50 at 600 dpi gives 600 * 50 / 1200 = 25 pixels, and 51 also gives 25 because the
  // rest is cut off.
  const ULONGLONG value = static_cast<ULONGLONG>(dotsPerInch) * margin / kMarginUnitsPerInch;
  if (value > static_cast<ULONGLONG>(INT32_MAX)) return false;
  *pixels = static_cast<LONG>(value);
  return true;
}

}  // namespace

// The path found belongs to the caller; here it goes into an XmlConfig, which frees it. Printers
// that IsCalvoriaPrinter turns down get no file.
BOOL CQVCommon::BFindXmlConfigFile(PDEVOBJ pdevobj, const WCHAR* fileName, WCHAR** path) {
  if (pdevobj == nullptr || fileName == nullptr) return FALSE;
  if (!IsCalvoriaPrinter(pdevobj->hPrinter)) return FALSE;
  return FindXmlFile(pdevobj->hPrinter, fileName, XmlNameRule::kContains, path);
}

// First withdraws manual duplex if the model doesn't have it, then writes the dialog offsets into
// the record. The result speaks for the offsets alone: it can be FALSE although manual duplex was
// just switched off.
BOOL CQVCommon::BGetXMLSettingsFromRender(PDEVOBJ pdevobj, PrivateDevmode* record) {
  CTraceScope scope("CQVCommon::BGetXMLSettingsFromRender()", __FILE__, __LINE__);
  OEMPDEV* pdev = ResolveOEMPDEV(pdevobj);
  if (pdev == nullptr) return FALSE;
  WCHAR fileName[kGPDOptionUnits];
  CHAR scratch[kGPDOptionUnits];
  // Tested before the record, so a device without an XML file fails without the last error being
  // set here.
  if (IReadConcealUIGPDOptionFromRender(pdevobj, kXmlFileFeature, fileName, scratch, FALSE) != 1) {
    return FALSE;
  }
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  XmlConfig config;
  if (!BFindXmlConfigFile(pdevobj, fileName, config.PathOut()) || !config.Load()) return FALSE;

  const ModelName model(pdevobj->hPrinter);
  // With no model name nothing can be said about its features, and the manual duplex settings stay
  // as they are.
  if (model.Get() != nullptr) {
    FeatureOptions manualDuplex;
    if (!manualDuplex.Read(config.Parser(), kManualDuplexFeature, model.Get())) {
      record->SetDword(kPdmManualDuplex, 0);
      // Clearing the fallback too keeps ManualDuplexMayStart from succeeding later, so neither the
      // form nor the media type check can switch manual duplex on again for this record.
      record->SetDword(kPdmManualDuplexFallback, 0);
      pdev->bManualDuplexOn = FALSE;
    }
  }

  BOOL applied = FALSE;
  FeatureOptions items;
  // The model name may still be NULL here and is passed on as it is.
  if (items.Read(config.Parser(), kDialogItemsFeature, model.Get())) {
    for (int e = 0; e < items.Count(); ++e) {
      const FeatureOptionEntry* entry = items.Entry(e);
      if (entry == nullptr || !Is(entry->pwszName, kDialogItemsFeature) ||
          entry->iOptionCount <= 0 || entry->ppwszOptionNames == nullptr ||
          entry->ppwszOptionValues == nullptr) {
        continue;
      }
      for (int i = 0; i < entry->iOptionCount; ++i) {
        // A name or value that is missing skips this option only. The index isn't compacted,
        // because names and values are matched by position.
        if (entry->ppwszOptionNames[i] == nullptr || entry->ppwszOptionValues[i] == nullptr) {
          continue;
        }
        WCHAR mode[kDialogItemUnits];
        // The option's name yields the record number and the mode, and these tell the next call
        // which offsets the value at the same index belongs to.
        const int recordNumber = ParseDuplexDialogItem(entry->ppwszOptionNames, i, mode);
        ApplyDuplexDialogItemOffsets(entry->ppwszOptionValues, record, i, recordNumber, mode);
      }
      // Set once a matching entry has been walked through, even if its options were all skipped.
      applied = TRUE;
    }
  }
  return applied;
}

// Copies the model's manual duplex options into the device block. On each FALSE return the block
// is untouched. If an option appears twice, the later one holds.
BOOL CQVCommon::BGetManualDuplexSettings(PDEVOBJ pdevobj, const WCHAR* fileName,
                                         const WCHAR* modelName) {
  OEMPDEV* pdev = ResolveOEMPDEV(pdevobj);
  if (pdev == nullptr) return FALSE;
  XmlConfig config;
  if (!BFindXmlConfigFile(pdevobj, fileName, config.PathOut()) || !config.Load()) return FALSE;
  FeatureOptions options;
  if (!options.Read(config.Parser(), kManualDuplexFeature, modelName) || options.Count() == 0) {
    return FALSE;
  }
  // Remembers whether the file gave a rotation, because the flag alone can't tell "not given" from
  // "given as something else".
  bool rotateGiven = false;
  for (int e = 0; e < options.Count(); ++e) {
    const FeatureOptionEntry* entry = options.Entry(e);
    if (entry == nullptr || entry->ppwszOptionNames == nullptr ||
        entry->ppwszOptionValues == nullptr) {
      continue;
    }
    for (int i = 0; i < entry->iOptionCount; ++i) {
      const WCHAR* name = entry->ppwszOptionNames[i];
      const WCHAR* value = entry->ppwszOptionValues[i];
      if (name == nullptr || value == nullptr) continue;
      if (Is(name, u"QVMapManualFeedToTray1")) {
        pdev->bMapManualFeedToTray1 = Is(value, u"TRUE");
      } else if (Is(name, u"QVManualDuplexPageOrder")) {
        // Only OddPagesFirst gives 0; every other text gives 1.
        pdev->dwManualDuplexPageOrder = Is(value, u"OddPagesFirst") ? 0 : 1;
      } else if (Is(name, u"QVManualDuplexDialogModel")) {
        pdev->bManualDuplexDialogModal = Is(value, u"Modal");
      } else if (Is(name, u"QVManualDuplexPageRotate")) {
        pdev->bManualDuplexUserRotate = Is(value, u"UserRotate");
        rotateGiven = true;
      }
    }
  }
  // Without a rotation option the device decides: the user has to turn the pages unless the GPD
  // feature QVOrientRotate180 has an option.
  if (!rotateGiven) {
    pdev->bManualDuplexUserRotate = !HasGPDFeature(*this, pdevobj, u"QVOrientRotate180");
  }
  return TRUE;
}

// Sets the physical offset of the GDI information from the margins that the XML file gives for
// this paper size. On any failure gdiinfo keeps its old offset.
BOOL CQVCommon::BReportVZMarginsFromXML(PDEVOBJ pdevobj, const DEVMODEW* devmode, GDIINFO* gdiinfo,
                                        const WCHAR* fileName) {
  CTraceScope scope("CQVCommon::BReportVZMarginsFromXML()", __FILE__, __LINE__);
  if (pdevobj == nullptr || devmode == nullptr || gdiinfo == nullptr || fileName == nullptr) {
    return FALSE;
  }
  // The case is named by the paper's size in inches, "8.50x11.00".
  constexpr size_t kMeasureUnits = 32;
  // Room for two measures and the "x" between them. The width is written straight into this
  // buffer, the length into its own and then appended.
  WCHAR caseName[2 * kMeasureUnits + 1];
  WCHAR length[kMeasureUnits];
  // Width comes first whatever the orientation, so a landscape job looks up the same case as a
  // portrait one on that paper.
  if (!FormatTwoDecimals(devmode->dmPaperWidth / kTenthsMmPerInch, caseName, kMeasureUnits) ||
      !FormatTwoDecimals(devmode->dmPaperLength / kTenthsMmPerInch, length, kMeasureUnits)) {
    return FALSE;
  }
  wstr::Append(caseName, std::size(caseName), u"x");
  wstr::Append(caseName, std::size(caseName), length);

  XmlConfig config;
  // Calls the finder directly, so the IsCalvoriaPrinter test of BFindXmlConfigFile doesn't apply,
  // and the name must end in .XML.
  if (!FindXmlFile(pdevobj->hPrinter, fileName, XmlNameRule::kEndsWith, config.PathOut()) ||
      !config.Load()) {
    return FALSE;
  }
  WCHAR* data = nullptr;
  if (!config->GetFeatureCaseData(u"QV_Emulate_Margins", u"Paper_Dimensions", caseName, &data)) {
    return FALSE;
  }
  WCHAR* parts[kMarginParts] = {};
  DWORD t[kMarginParts] = {};
  // Exactly four parts are needed, split at underscores or blanks. They point into data, which may
  // be freed only after the numbers have been read.
  bool ok = SplitTextInPlace(data, u"_ ", parts, kMarginParts) == kMarginParts;
  for (size_t i = 0; ok && i < kMarginParts; ++i) ok = ReadUnsignedPart(parts[i], &t[i]) != FALSE;
  FreeAndNull(&data);
  if (!ok) return FALSE;

  POINTL offset{};
  // Portrait uses the first two numbers. Every other orientation uses the last two with the
  // resolutions swapped, since the page's x axis then runs along the device's y axis. At 600 dpi,
  // "50_100_200_100" gives (25, 50) in portrait and (100, 50) otherwise.
  if (devmode->dmOrientation == DMORIENT_PORTRAIT) {
    ok = MarginPixels(gdiinfo->ulLogPixelsX, t[0], &offset.x) &&
         MarginPixels(gdiinfo->ulLogPixelsY, t[1], &offset.y);
  } else {
    ok = MarginPixels(gdiinfo->ulLogPixelsY, t[2], &offset.x) &&
         MarginPixels(gdiinfo->ulLogPixelsX, t[3], &offset.y);
  }
  if (!ok) return FALSE;
  // Written only when both values fit, so x and y always come from the same case.
  gdiinfo->ptlPhysOffset = offset;
  return TRUE;
}

// Answers yes or no for one feature. A printer without a model name gets FALSE before any file is
// looked for.
BOOL CQVCommon::BIsFeatureSupportForCurrModel(HANDLE printer, const WCHAR* fileName,
                                              const WCHAR* featureName) {
  CTraceScope scope(__FILE__, __LINE__, "CQVCommon::BIsFeatureSupportForCurrModel(,,%S)",
                    featureName);
  if (printer == nullptr || featureName == nullptr) return FALSE;
  const ModelName model(printer);
  if (model.Get() == nullptr) return FALSE;
  XmlConfig config;
  if (!FindXmlFile(printer, fileName, XmlNameRule::kContains, config.PathOut()) || !config.Load()) {
    return FALSE;
  }
  // No list is asked for, so there is nothing to free here; the parser and path go with config.
  return config->BFeatureOptionsForModel(featureName, model.Get(), nullptr, nullptr);
}
