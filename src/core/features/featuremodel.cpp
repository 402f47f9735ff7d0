/*
 * Finds out whether a printer has a feature and what its value is. Refresh clears the source
 * states and runs Determine, which tries the cached record and then the JCT, DXML and GPD queries
 * until one answers, and derives the supported flag from the three states. Derived models override
 * queries and ParseValue, and so decide what counts as a value. Refresh or Determine must come
 * before IsSupported, because a new model has asked no source. The search writes nothing back; the
 * cached record is written by SaveOwn or Save.
 */
#include "core/features/featuremodel.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/common/printerhelper.h"
#include "core/features/jctmanager.h"
#include "core/features/openedprinter.h"
#include "platform/base/winerror.h"
#include "platform/spooler/winspool.h"
#include "shared/memory/memory.h"
#include "shared/printeraccess.h"

using Cantavel::MultiTypeString;

namespace {

const WCHAR kCacheKey[] = u"FeatureModel";
const WCHAR kJCTDataKey[] = u"PrinterDriverData\\JCTData";

// "[JCT:1]": a source's tag for a state of -1 to 1; nothing for another.
void AppendTag(MultiTypeString& text, const char* source, int state) {
  if (state < kSourceNotAsked || state > kSourceValueFound) return;
  // The longest tag in use, "[DXML:-1]", takes 9 characters and a terminator, so 16 is enough;
  // snprintf would cut a much longer source name.
  char tag[16];
  std::snprintf(tag, sizeof tag, "[%s:%d]", source, state);
  text.Append(tag);
}

// Removes the first tag of the source that occurs, trying the states -1, 0
// and 1 in turn, and sets the state from it.
bool ParseTag(MultiTypeString& text, const char* source, int* state) {
  for (int candidate = kSourceNotAsked; candidate <= kSourceValueFound; ++candidate) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "[%s:%d]", source, candidate);
    // A tag is found wherever it stands in the text. Removing it leaves the value as the remainder
    // once all three tags are gone.
    if (text.find(tag) == MultiTypeString::npos) continue;
    text.RemoveFirst(tag);
    *state = candidate;
    return true;
  }
  return false;
}

}  // namespace

FeatureModel::FeatureModel(const MultiTypeString& printerName, const char* featureName,
                           const char* defaultValue)
    : printerName_(printerName), featureName_(featureName), value_(defaultValue) {}

bool FeatureModel::IsSupported() const { return supported_ != 0; }

bool FeatureModel::Refresh(bool force) {
  // One state other than -1 is enough to skip the search. After a search that found nothing the
  // states are 0, so this answers true although Determine had returned false; IsSupported tells
  // whether there is a value.
  if (!force && (jctState_ != kSourceNotAsked || dxmlState_ != kSourceNotAsked ||
                 gpdState_ != kSourceNotAsked)) {
    return true;
  }
  Reset();
  return Determine();
}

// A source that is not reached keeps its old state, which still counts for the supported flag, so
// Refresh resets first. Answered and supported are separate: a JCT text that is neither word of a
// boolean model ends the search with true, but its state 0 leaves the feature unsupported.
bool FeatureModel::Determine() {
  // The sources in the order they are asked; the first that answers ends
  // the search.
  static constexpr bool (FeatureModel::*kSources[])() = {
      &FeatureModel::LoadOwn,
      &FeatureModel::QueryJCT,
      &FeatureModel::QueryDXML,
      &FeatureModel::QueryGPD,
  };
  bool answered = false;
  for (const auto source : kSources) {
    // The member pointers to the queries dispatch virtually, so the override of a derived model
    // runs here.
    answered = (this->*source)();
    if (answered) break;
  }
  SetSupported(jctState_ == kSourceValueFound || dxmlState_ == kSourceValueFound ||
               gpdState_ == kSourceValueFound);
  return answered;
}

bool FeatureModel::SaveOwn() const { return Save(featureName_.c_wstr()); }

// A value found in the XML data after a JCT query without result gives
// "[JCT:0][GPD:-1][DXML:1]enabled": the GPD was never asked.
MultiTypeString FeatureModel::BuildCacheText() const {
  MultiTypeString text("");
  AppendJCTTag(text);
  AppendGPDTag(text);
  AppendDXMLTag(text);
  AppendValue(text);
  return text;
}

// The tags are parsed first, on a copy, because ParseValue expects only what remains. A failure
// puts back the states but not the value, so an override of ParseValue must not change the value
// and then return false.
bool FeatureModel::ParseCacheText(const MultiTypeString& text) {
  MultiTypeString rest(text);
  const int jct = jctState_;
  const int dxml = dxmlState_;
  const int gpd = gpdState_;
  if (ParseJCTTag(rest) && ParseGPDTag(rest) && ParseDXMLTag(rest) && ParseValue(rest)) {
    return true;
  }
  // A record that parsed only in part leaves no state of its own behind.
  jctState_ = jct;
  dxmlState_ = dxml;
  gpdState_ = gpd;
  return false;
}

void FeatureModel::Reset() {
  supported_ = 0;
  jctState_ = kSourceNotAsked;
  dxmlState_ = kSourceNotAsked;
  gpdState_ = kSourceNotAsked;
}

bool FeatureModel::Save(const WCHAR* valueName) const {
  const MultiTypeString text = BuildCacheText();
  if (text.IsEmpty()) return false;
  OpenedPrinter printer(printerName_.c_wstr(), PRINTER_ALL_ACCESS);
  if (!printer) return false;
  const char* bytes = text.c_str();
  // The size counts single bytes and the terminator, although the value is written through the
  // wide function as REG_SZ. Load reads it with GetPrinterDataExAnsiString to match; a UTF-16
  // reader would garble it.
  const DWORD size = static_cast<DWORD>(std::strlen(bytes) + 1);
  return SetPrinterDataExW(printer.get(), kCacheKey, valueName, REG_SZ,
                           reinterpret_cast<LPBYTE>(const_cast<char*>(bytes)),
                           size) == ERROR_SUCCESS;
}

bool FeatureModel::Load(const WCHAR* valueName) {
  OpenedPrinter printer(printerName_.c_wstr());
  if (!printer) return false;
  std::string text;
  if (GetPrinterDataExAnsiString(printer.get(), kCacheKey, valueName, text) != ERROR_SUCCESS) {
    return false;
  }
  return ParseCacheText(MultiTypeString(text.c_str()));
}

// The base looks nothing up but marks the source as asked. The 0 keeps a later Refresh(false) from
// searching again, and the false sends Determine on to the next source.
bool FeatureModel::QueryJCT() {
  jctState_ = kSourceNothingUsable;
  return false;
}

bool FeatureModel::QueryDXML() {
  dxmlState_ = kSourceNothingUsable;
  return false;
}

bool FeatureModel::QueryGPD() {
  gpdState_ = kSourceNothingUsable;
  return false;
}

void FeatureModel::AppendJCTTag(MultiTypeString& text) const { AppendTag(text, "JCT", jctState_); }
void FeatureModel::AppendDXMLTag(MultiTypeString& text) const {
  AppendTag(text, "DXML", dxmlState_);
}
void FeatureModel::AppendGPDTag(MultiTypeString& text) const { AppendTag(text, "GPD", gpdState_); }
void FeatureModel::AppendValue(MultiTypeString& text) const { text.Append(value_.c_str()); }

bool FeatureModel::ParseJCTTag(MultiTypeString& text) { return ParseTag(text, "JCT", &jctState_); }
bool FeatureModel::ParseDXMLTag(MultiTypeString& text) {
  return ParseTag(text, "DXML", &dxmlState_);
}
bool FeatureModel::ParseGPDTag(MultiTypeString& text) { return ParseTag(text, "GPD", &gpdState_); }

bool FeatureModel::ParseValue(const MultiTypeString&) { return true; }

BooleanFeatureModel::BooleanFeatureModel(const MultiTypeString& printerName,
                                         const char* featureName, const char* defaultValue,
                                         const char* onWord, const char* offWord)
    : FeatureModel(printerName, featureName, defaultValue), onWord_(onWord), offWord_(offWord) {}

bool BooleanFeatureModel::IsWord(const MultiTypeString& text) const {
  return text.Equals(onWord_) || text.Equals(offWord_);
}

// The result says whether data was read, the state whether it was usable. With the words "enabled"
// and "disabled", a stored "enabled" sets the value and state 1; a stored "yes" keeps the value,
// sets state 0 and still returns true. A failed read leaves the text empty, which gives state 0
// and false.
bool BooleanFeatureModel::QueryWord(const MultiTypeString& text, bool found,
                                    void (FeatureModel::*setState)(int)) {
  if (IsWord(text)) {
    SetValue(text);
    (this->*setState)(kSourceValueFound);
  } else {
    (this->*setState)(kSourceNothingUsable);
  }
  return found;
}

bool BooleanFeatureModel::QueryJCT() {
  MultiTypeString text;
  bool found = false;
  {
    OpenedPrinter printer(GetPrinterName().c_wstr());
    // The open is not checked here, because the reader answers a null handle with an error status.
    found = GetPrinterDataExMultiTypeString(printer.get(), GetFeatureName().c_wstr(), text,
                                            kJCTDataKey) == ERROR_SUCCESS;
  }
  return QueryWord(text, found, &FeatureModel::SetJCTState);
}

bool BooleanFeatureModel::QueryDXML() {
  MultiTypeString text;
  bool found = false;
  {
    OpenedPrinter printer(GetPrinterName().c_wstr());
    found = ReadXMLDataValue(printer.get(), GetFeatureName().c_wstr(), text) != FALSE;
  }
  return QueryWord(text, found, &FeatureModel::SetDXMLState);
}

bool BooleanFeatureModel::ParseValue(const MultiTypeString& text) {
  if (IsWord(text)) SetValue(text);
  return true;
}

// A value that is neither word counts as off, such as the empty default of
// ImageIdentificationFeatureModel.
bool BooleanFeatureModel::IsOn() const { return EqualsOn(GetValue()); }

const MultiTypeString& BooleanFeatureModel::OnOffText(bool on) const {
  return on ? onWord_ : offWord_;
}

bool BooleanFeatureModel::EqualsOn(const MultiTypeString& text) const {
  return text.Equals(onWord_) != FALSE;
}

bool TonalisFeatureModel::IsSupported() const {
  OpenedPrinter printer(GetPrinterName().c_wstr());
  if (!printer) return false;
  HANDLE handle = printer.get();
  std::u16string model;
  if (IsCalvoriaPrinter(handle)) {
    WCHAR* name = PrinterHelper::GetModelNameFromPrinterPort(handle, FALSE);
    // The name is copied before FreeAndNull releases the buffer, and the checks below work on the
    // copy.
    if (name != nullptr) model = name;
    FreeAndNull(&name);
  } else {
    BYTE* buffer = nullptr;
    if (PrinterHelper::GetPrinterDataBuffer(handle, u"Model", &buffer) == ERROR_SUCCESS &&
        buffer != nullptr) {
      model = reinterpret_cast<const WCHAR*>(buffer);
    }
    FreeAndNull(&buffer);
  }
  if (model.empty()) return false;
  // The qualified call reads the flag of the last determination; a plain IsSupported() would enter
  // this override again without end.
  return IsAutoConfigEnabled(&handle) && IsMakerModelName(model.c_str()) &&
         FeatureModel::IsSupported();
}

bool TonalisFeatureModel::IsOn() const {
  if (!IsSupported()) return false;
  bool on = BooleanFeatureModel::IsOn();
  OpenedPrinter printer(GetPrinterName().c_wstr());
  std::u16string option;
  // The option outranks the value in both directions: "disabled" with the option "ON" gives true,
  // "enabled" with "OFF" or "on" gives false. When it cannot be read, the value stands.
  if (printer && GetPrinterDataExString(printer.get(), u"DMCDriverData\\Printing\\OptItems",
                                        u"QVTonalis", option)) {
    on = option == u"ON";
  }
  return on;
}

LONG PhotoImageAdjustmentFeatureModel::LevelFromCode(int code) {
  // The index is the code from kLevelWords, so the two tables must keep the same order: "lower3"
  // is 1 and gives -3, "middle" is 4 and gives 0. Codes 9 and 10 lie past the nine entries and
  // give 100.
  static constexpr LONG kLevelValues[] = {-99, -3, -2, -1, 0, 1, 2, 3, 99};
  if (code < 0 || code >= static_cast<int>(sizeof kLevelValues / sizeof kLevelValues[0])) {
    return 100;
  }
  return kLevelValues[code];
}

bool PhotoImageAdjustmentFeatureModel::SetValueFromAdjustment(
    const DataDictionary::ImageAdjustment& record) {
  const MultiTypeString text = ImageAdjustmentToText(record);
  if (text.IsEmpty()) return false;
  SetValue(text);
  // Value and record change together: the text goes into the cached record through AppendValue,
  // the record serves the getters. It is a copy, because the source can end with the caller, as
  // the local list in QueryDXML does.
  record_ = record;
  return true;
}

bool PhotoImageAdjustmentFeatureModel::TakePhotoRecord(
    const DataDictionary::ImageAdjustment* record) {
  // The null test comes first, so that a search result can be passed straight in. A refused record
  // leaves the former value and record in place.
  return record != nullptr && IsImageAdjustmentUsable(*record) && SetValueFromAdjustment(*record);
}

bool PhotoImageAdjustmentFeatureModel::QueryJCT() {
  bool taken = false;
  if (std::unique_ptr<JCTManager> manager = CreateJCTManager(GetPrinterName().c_wstr())) {
    const auto* feature =
        dynamic_cast<const JCTImageAdjustments*>(manager->GetFeature("ImageAdjustments"));
    taken = feature != nullptr && TakePhotoRecord(feature->Find("photo"));
  }
  SetJCTState(taken ? kSourceValueFound : kSourceNothingUsable);
  // Unlike the boolean query, this returns whether the record was taken, so an unusable one sends
  // the search on to the XML data.
  return taken;
}

bool PhotoImageAdjustmentFeatureModel::QueryDXML() {
  MultiTypeString text;
  bool read = false;
  {
    OpenedPrinter printer(GetPrinterName().c_wstr());
    read = ReadXMLDataValue(printer.get(), u"ImageAdjustments", text) != FALSE;
  }
  ImageAdjustmentList list;
  // The list parser can succeed with an empty list. FindImageAdjustment then returns null, which
  // TakePhotoRecord turns into false.
  const bool taken =
      read && ParseImageAdjustmentList(text, list) && TakePhotoRecord(FindImageAdjustment(list, "photo"));
  SetDXMLState(taken ? kSourceValueFound : kSourceNothingUsable);
  return taken;
}

bool PhotoImageAdjustmentFeatureModel::ParseValue(const MultiTypeString& text) {
  const std::unique_ptr<DataDictionary::ImageAdjustment> record = ParseImageAdjustment(text);
  // A cached record passes the same test as one from a source: "photo(host)()" parses, but its
  // levels are unknown, so the model keeps the record it had.
  if (record && record->name.Equals(MultiTypeString("photo"))) TakePhotoRecord(record.get());
  return true;
}
