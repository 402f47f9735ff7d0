/*
 * Loads a printer's stored job capabilities into typed feature objects and hands them out by name.
 * CreateJCTManager opens the printer and registers a fresh object for each known name; LoadAll
 * then reads each text from the printer data and passes it to the object's FromText, which decides
 * whether it counts as loaded. Objects that do not load are deleted while their map entries stay
 * with a null pointer, so GetFeature yields loaded features only. Registering has to come before
 * loading, since LoadAll walks the map.
 */
#include "core/features/jctmanager.h"

#include <new>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"

using Cantavel::MultiTypeString;

namespace {

const WCHAR kJCTDataKey[] = u"PrinterDriverData\\JCTData";

// The adjacent literals join into one string, so each line but the last must end in a semicolon,
// or two names would fuse. The first entry, auto, becomes the value when the list is split.
const char kMediaTypeDefaults[] =
    "auto;plain;generic_QVMatte90g;light;bond;recycled;generic_QVMatte105g;generic_QVMatte120g;"
    "generic_QVSoftGloss120g;generic_QVGlossy130g;midweight;heavy;midweightGlossy;heavyGlossy;"
    "generic_QVMatte160g;generic_QVGlossy160g;extraHeavy;extraHeavyGloss;generic_QVMatte200g;"
    "generic_QVGlossy220g;cardstock;cardstockGlossy;generic_Transparency;labels;"
    "stationery-letterhead;envelope;stationery-preprinted;stationery-prepunched;color;toughPaper";

const char kMediaSizeDefaults[] =
    "na_letter_8.5x11in;na_legal_8.5x14in;na_executive_7.25x10.5in;na_invoice_5.5x8.5in;"
    "na_foolscap_8.5x13in;na_ledger_11x17in;na_tabloid-extra_12x18in;iso_a3_297x420mm;"
    "iso_a4_210x297mm;iso_a5_148x210mm;jis_b4_257x364mm;jis_b5_182x257mm;prc_8k_273x394mm;"
    "prc_16k_197x273mm;jpn_oufuku_148x200mm;na_number-10_4.125x9.5in;na_monarch_3.875x7.5in;"
    "iso_b5_176x250mm;iso_c5_162x229mm;iso_dl_110x220mm;jis_exec_216x330mm;jpn_hagaki_100x148mm;"
    "iso_a6_105x148mm;custom";

template <typename Feature>
std::unique_ptr<JCTFeature> Make() {
  // A failed allocation gives a null pointer instead of an exception; LoadFeature turns such an
  // entry down.
  return std::unique_ptr<JCTFeature>(new (std::nothrow) Feature);
}

}  // namespace

// Judges the word already held instead of assigning one; right after construction that is the
// constructor's default, so FaceDown counts as a value.
void JCTBooleanFeature::ApplyDefaults() { SetHasValue(!value_.IsEmpty()); }

bool JCTBooleanFeature::ToText(MultiTypeString& text) const {
  if (HasValue()) text = value_;
  return HasValue();
}

// An empty text keeps the old word but clears the has-value mark, so GetValue can still return a
// word while HasValue is false.
bool JCTBooleanFeature::FromText(const MultiTypeString& text) {
  if (!text.IsEmpty()) value_ = text;
  SetHasValue(!text.IsEmpty());
  return HasValue();
}

// Looks at the word and not at HasValue: an orientation feature that was never loaded answers 0,
// because its default FaceDown is also its off-word.
int JCTBooleanFeature::GetState() const {
  if (value_.Equals(onWord_)) return 1;
  if (value_.Equals(offWord_)) return 0;
  return -1;
}

JCTMediaSize::JCTMediaSize()
    : JCTOptionsFeature("MediaSize", kMediaSizeDefaults, "na_letter_8.5x11in",
                        "iso_a4_210x297mm") {}

JCTMediaType::JCTMediaType() : JCTOptionsFeature("MediaType", kMediaTypeDefaults, "auto", "plain") {}

void JCTOptionsFeature::ApplyDefaults() { FromText(defaultList_); }

bool JCTOptionsFeature::ToText(MultiTypeString& text) const {
  MultiTypeString joined;
  for (const MultiTypeString& option : options_) {
    // The first option is told by its address and not its text, so a later duplicate of it still
    // gets its separator.
    if (&option != &options_.front()) joined += separator_;
    joined += option;
  }
  text = joined;
  return !text.IsEmpty();
}

bool JCTOptionsFeature::HasOption(const MultiTypeString& option) const {
  for (const MultiTypeString& o : options_) {
    if (o.Equals(option)) return true;
  }
  return false;
}

bool JCTOptionsFeature::FromText(const MultiTypeString& text) {
  value_.Clear();
  options_.clear();
  if (!separator_.IsEmpty()) text.Split(separator_, options_);
  const bool loaded = !options_.empty();
  // For media sizes, "iso_a4_210x297mm;custom" gives the value iso_a4_210x297mm, and
  // na_letter_8.5x11in is appended as a third option. An empty list gets no required options,
  // since they would make a feature without stored data look loaded.
  if (loaded) {
    value_ = options_.front();
    for (const char* required : required_) {
      if (required != nullptr && !HasOption(MultiTypeString(required))) {
        options_.emplace_back(required);
      }
    }
  }
  SetHasValue(loaded);
  return loaded;
}

bool JCTOptionsFeature::GetOptions(std::vector<MultiTypeString>& options) const {
  options = options_;
  return !options.empty();
}

void JCTImageAdjustments::ApplyDefaults() { FromText(MultiTypeString()); }

bool JCTImageAdjustments::ToText(MultiTypeString& text) const {
  text = ImageAdjustmentListToText(list_);
  return true;
}

bool JCTImageAdjustments::FromText(const MultiTypeString& text) {
  const bool loaded = ParseImageAdjustmentList(text, list_) != FALSE;
  SetHasValue(loaded);
  return loaded;
}

const DataDictionary::ImageAdjustment* JCTImageAdjustments::Find(
    const MultiTypeString& name) const {
  return FindImageAdjustment(list_, name);
}

JCTManager::JCTManager(const WCHAR* printerName)
    : printerName_(printerName), printer_(printerName, PRINTER_ALL_ACCESS) {
  // The error code has to be read straight after the failed open, before another call can replace
  // it. Only a denied access leads to a second try in LoadAll.
  if (!printer_ && GetLastError() == ERROR_ACCESS_DENIED) accessDenied_ = 1;
}

JCTManager::~JCTManager() = default;

void JCTManager::RegisterFeatures() {
  features_.clear();
  const struct {
    const char* name;
    std::unique_ptr<JCTFeature> (*make)();
  } kFeatures[] = {
      {"MediaSize", Make<JCTMediaSize>},
      {"MediaType", Make<JCTMediaType>},
      {"Tonalis", Make<JCTTonalis>},
      {"JPEGArtifactReduction", Make<JCTJPEGArtifactReduction>},
      {"JPEGPassthrough", Make<JCTJPEGPassthrough>},
      {"PNGPassthrough", Make<JCTPNGPassthrough>},
      {"PNGTransparency", Make<JCTPNGTransparency>},
      {"ImageAdjustments", Make<JCTImageAdjustments>},
      {"ImageIdentification", Make<JCTImageIdentification>},
      {"OutputBinOrientation", Make<JCTOutputBinOrientation>},
      {"DuplexOrientation", Make<JCTDuplexOrientation>},
  };
  // The name is both the key for GetFeature and the name of the stored value, so changing it here
  // changes what is read from the printer.
  for (const auto& feature : kFeatures) features_[MultiTypeString(feature.name)] = feature.make();
}

bool JCTManager::LoadAll() {
  // A refused full access: one open with the default access serves every
  // read, and the manager closes it.
  if (!printer_ && accessDenied_) printer_ = OpenedPrinter(printerName_);
  bool any = false;
  for (auto& [name, feature] : features_) {
    if (LoadFeature(name, feature.get())) {
      any = true;
    } else {
      // The entry stays with a null pointer, so a repeated LoadAll cannot bring the feature back
      // until RegisterFeatures has made a new object.
      feature.reset();
    }
  }
  return any;
}

bool JCTManager::LoadFeature(const MultiTypeString& name, JCTFeature* feature) {
  MultiTypeString text;
  bool read = false;
  if (printer_) {
    read = GetPrinterDataExMultiTypeString(printer_.get(), name.c_wstr(), text, kJCTDataKey) ==
           ERROR_SUCCESS;
  }
  // Without a printer the empty text still loads what an empty value gives.
  if ((!read && printer_) || feature == nullptr) return false;
  // With no printer open the text is empty: a word feature refuses it, but JCTImageAdjustments
  // loads an empty list, which is enough for LoadAll to return true.
  return feature->FromText(text);
}

// Null stands both for a name that was never registered and for a feature that did not load; the
// pointer lasts no longer than the manager.
JCTFeature* JCTManager::GetFeature(const MultiTypeString& name) const {
  const auto it = features_.find(name);
  return it != features_.end() ? it->second.get() : nullptr;
}

std::unique_ptr<JCTManager> CreateJCTManager(const WCHAR* printerName) {
  std::unique_ptr<JCTManager> manager(new (std::nothrow) JCTManager(printerName));
  if (!manager) return nullptr;
  manager->RegisterFeatures();
  if (!manager->LoadAll()) return nullptr;
  return manager;
}
