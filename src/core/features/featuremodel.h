// Device feature models: whether one feature of one printer is supported
// and whether it is on, answered from the printer data that other
// components keep, in a fixed order of sources: the cached record of an
// earlier answer (key "FeatureModel"), the job-capabilities data
// ("PrinterDriverData\JCTData"), the XML data ("PrinterDriverData\XMLData")
// and the GPD, which never holds a value.
//
// A model opens the printer by name for each source it asks and closes it
// again.  Nothing is reported or thrown: a source that cannot be read is a
// source that found nothing.
#pragma once

#include "core/features/datadictionary.h"
#include "platform/base/windef.h"
#include "shared/strings/multitypestring.h"

// States of one source.
constexpr int kSourceNotAsked = -1;
constexpr int kSourceNothingUsable = 0;
constexpr int kSourceValueFound = 1;

class FeatureModel {
 public:
  FeatureModel(const Cantavel::MultiTypeString& printerName, const char* featureName,
               const char* defaultValue);
  FeatureModel(const FeatureModel&) = delete;
  FeatureModel& operator=(const FeatureModel&) = delete;
  virtual ~FeatureModel() = default;

  // Some source held a value at the last determination.
  virtual bool IsSupported() const;
  // Whether a source answered.  Without force, a model that has asked any
  // source answers true without asking again.
  virtual bool Refresh(bool force);
  // Asks the sources in order until one answers; true when one did.
  virtual bool Determine();
  // Save under the feature's own name.
  virtual bool SaveOwn() const;
  // The cached record: the JCT, GPD and DXML tags, then the value.
  virtual Cantavel::MultiTypeString BuildCacheText() const;
  // Takes the three states (and the value, as the model allows) from a
  // cached record; a record that does not parse whole changes nothing.
  virtual bool ParseCacheText(const Cantavel::MultiTypeString& text);
  // Supported false, every state not asked; the value is kept.
  virtual void Reset();
  // Writes the cached record's ANSI bytes and their terminator as REG_SZ
  // under "FeatureModel", opening the printer with full access.
  virtual bool Save(const WCHAR* valueName) const;
  // Reads and parses the cached record.
  virtual bool Load(const WCHAR* valueName);
  virtual bool QueryJCT();
  virtual bool QueryDXML();
  virtual bool QueryGPD();
  virtual void AppendJCTTag(Cantavel::MultiTypeString& text) const;
  virtual void AppendDXMLTag(Cantavel::MultiTypeString& text) const;
  virtual void AppendGPDTag(Cantavel::MultiTypeString& text) const;
  virtual void AppendValue(Cantavel::MultiTypeString& text) const;
  // Each removes its source's tag from the text and sets the state; false
  // when the text holds none.
  virtual bool ParseJCTTag(Cantavel::MultiTypeString& text);
  virtual bool ParseDXMLTag(Cantavel::MultiTypeString& text);
  virtual bool ParseGPDTag(Cantavel::MultiTypeString& text);
  // The rest of the record after the tags; the base keeps its value.
  virtual bool ParseValue(const Cantavel::MultiTypeString& text);

  const Cantavel::MultiTypeString& GetPrinterName() const { return printerName_; }
  const Cantavel::MultiTypeString& GetFeatureName() const { return featureName_; }
  const Cantavel::MultiTypeString& GetValue() const { return value_; }
  void SetValue(const Cantavel::MultiTypeString& value) { value_ = value; }
  void SetSupported(bool supported) { supported_ = supported ? 1 : 0; }
  int GetJCTState() const { return jctState_; }
  void SetJCTState(int state) { jctState_ = state; }
  int GetDXMLState() const { return dxmlState_; }
  void SetDXMLState(int state) { dxmlState_ = state; }
  int GetGPDState() const { return gpdState_; }
  void SetGPDState(int state) { gpdState_ = state; }

 private:
  bool LoadOwn() { return Load(featureName_.c_wstr()); }

  Cantavel::MultiTypeString printerName_;
  Cantavel::MultiTypeString featureName_;
  BYTE supported_ = 0;
  Cantavel::MultiTypeString value_;
  int jctState_ = kSourceNotAsked;
  int dxmlState_ = kSourceNotAsked;
  int gpdState_ = kSourceNotAsked;
};

// A feature whose value is its on-word or its off-word.
class BooleanFeatureModel : public FeatureModel {
 public:
  BooleanFeatureModel(const Cantavel::MultiTypeString& printerName, const char* featureName,
                      const char* defaultValue, const char* onWord, const char* offWord);

  // The stored word; any other stored text ends the search but leaves the
  // value as it was.
  bool QueryJCT() override;
  bool QueryDXML() override;
  // A cached value is taken only when it is the on-word or the off-word.
  bool ParseValue(const Cantavel::MultiTypeString& text) override;

  // The value is the on-word (the supported flag is not looked at).
  virtual bool IsOn() const;
  virtual const Cantavel::MultiTypeString& OnOffText(bool on) const;
  virtual bool EqualsOn(const Cantavel::MultiTypeString& text) const;

 private:
  bool IsWord(const Cantavel::MultiTypeString& text) const;
  bool QueryWord(const Cantavel::MultiTypeString& text, bool found, void (FeatureModel::*setState)(int));

  Cantavel::MultiTypeString onWord_;
  Cantavel::MultiTypeString offWord_;
};

class JPEGPassthroughFeatureModel : public BooleanFeatureModel {
 public:
  explicit JPEGPassthroughFeatureModel(const Cantavel::MultiTypeString& printerName)
      : BooleanFeatureModel(printerName, "JPEGPassthrough", "enabled", "enabled", "disabled") {}
};

class JPEGArtifactReductionFeatureModel : public BooleanFeatureModel {
 public:
  explicit JPEGArtifactReductionFeatureModel(const Cantavel::MultiTypeString& printerName)
      : BooleanFeatureModel(printerName, "JPEGArtifactReduction", "enabled", "enabled",
                            "disabled") {}
};

class PNGPassthroughFeatureModel : public BooleanFeatureModel {
 public:
  explicit PNGPassthroughFeatureModel(const Cantavel::MultiTypeString& printerName)
      : BooleanFeatureModel(printerName, "PNGPassthrough", "enabled", "enabled", "disabled") {}
};

class PNGTransparencyFeatureModel : public BooleanFeatureModel {
 public:
  explicit PNGTransparencyFeatureModel(const Cantavel::MultiTypeString& printerName)
      : BooleanFeatureModel(printerName, "PNGTransparency", "host", "device", "host") {}
};

class ImageIdentificationFeatureModel : public BooleanFeatureModel {
 public:
  explicit ImageIdentificationFeatureModel(const Cantavel::MultiTypeString& printerName)
      : BooleanFeatureModel(printerName, "ImageIdentification", "", "enabled", "disabled") {}
};

// The colour enhancement: supported only for a maker's model with
// automatic configuration, and switched by the managed printer's option.
class TonalisFeatureModel : public BooleanFeatureModel {
 public:
  explicit TonalisFeatureModel(const Cantavel::MultiTypeString& printerName)
      : BooleanFeatureModel(printerName, "Tonalis", "enabled", "enabled", "disabled") {}

  bool IsSupported() const override;
  // Supported, and on by the model's value unless the printer's QVTonalis
  // option is present: then on exactly when it reads "ON".
  bool IsOn() const override;
};

// The photo adjustment record of the printer.
class PhotoImageAdjustmentFeatureModel : public FeatureModel {
 public:
  explicit PhotoImageAdjustmentFeatureModel(const Cantavel::MultiTypeString& printerName)
      : FeatureModel(printerName, "ImageAdjustments", "") {}

  // The usable "photo" record of the job-capabilities list.
  bool QueryJCT() override;
  // The usable "photo" record of the XML data's list; none asks on.
  bool QueryDXML() override;
  // A cached value is taken when it is a usable "photo" record.
  bool ParseValue(const Cantavel::MultiTypeString& text) override;

  bool HasVividraSettings() const { return record_.hasSettings != 0; }
  // 0 device, 1 host, 2 none, 3 not recognised.
  int GetColorSpaceConversionLocation() const { return record_.location; }
  LONG GetContrast() const { return LevelFromCode(record_.levels.contrast); }
  LONG GetShadowDetail() const { return LevelFromCode(record_.levels.shadowDetail); }
  LONG GetSharpening() const { return LevelFromCode(record_.levels.sharpening); }
  LONG GetSmoothing() const { return LevelFromCode(record_.levels.smoothing); }
  LONG GetKeenEdge() const { return LevelFromCode(record_.levels.keenEdge); }
  bool IsRedEyeOn() const { return record_.levels.redEye == DataDictionary::kFlagTrue; }

  // The device value of a level code: 0 to 8 give -99, -3, -2, -1, 0, 1,
  // 2, 3, 99; "invalid" and every other code 100.
  static LONG LevelFromCode(int code);

 private:
  // The model's value from a usable record, which is kept; false for a
  // record without text.
  bool SetValueFromAdjustment(const DataDictionary::ImageAdjustment& record);
  bool TakePhotoRecord(const DataDictionary::ImageAdjustment* record);

  DataDictionary::ImageAdjustment record_;
};
