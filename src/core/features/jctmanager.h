// The job capabilities that the device reported, as other components keep
// them in the printer data: one value per feature under
// "PrinterDriverData\JCTData", loaded for one printer into eleven typed
// feature objects (words with an on-word and an off-word, option lists,
// the photo adjustment list).
//
// A manager lives for one query: created with CreateJCTManager, asked,
// deleted.  Nothing is reported or thrown; a feature that cannot be read
// is not loaded.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/features/datadictionary.h"
#include "core/features/openedprinter.h"
#include "platform/base/windef.h"
#include "shared/strings/multitypestring.h"

// One feature of the job capabilities.
class JCTFeature {
 public:
  explicit JCTFeature(const char* name) : name_(name) {}
  JCTFeature(const JCTFeature&) = delete;
  JCTFeature& operator=(const JCTFeature&) = delete;
  virtual ~JCTFeature() = default;

  // The feature's own default value.
  virtual void ApplyDefaults() = 0;
  // The value as stored; false when there is none.
  virtual bool ToText(Cantavel::MultiTypeString& text) const = 0;
  // The value from its stored text; false when it gives none.
  virtual bool FromText(const Cantavel::MultiTypeString& text) = 0;

  const Cantavel::MultiTypeString& GetName() const { return name_; }
  bool HasValue() const { return hasValue_ != 0; }

 protected:
  void SetHasValue(bool hasValue) { hasValue_ = hasValue ? 1 : 0; }

 private:
  Cantavel::MultiTypeString name_;
  BYTE hasValue_ = 0;
};

// A feature whose value is one word, with an on-word and an off-word.
class JCTBooleanFeature : public JCTFeature {
 public:
  JCTBooleanFeature(const char* name, const char* defaultValue, const char* onWord,
                    const char* offWord)
      : JCTFeature(name), value_(defaultValue), onWord_(onWord), offWord_(offWord) {}

  void ApplyDefaults() override;
  bool ToText(Cantavel::MultiTypeString& text) const override;
  // Any text that is not empty becomes the value.
  bool FromText(const Cantavel::MultiTypeString& text) override;
  // 1 for the on-word, 0 for the off-word, -1 for anything else.
  virtual int GetState() const;
  virtual const Cantavel::MultiTypeString& GetValue() const { return value_; }

 private:
  Cantavel::MultiTypeString value_;
  Cantavel::MultiTypeString onWord_;
  Cantavel::MultiTypeString offWord_;
};

// A word feature of "enabled" and "disabled".
class JCTEnableDisableFeature : public JCTBooleanFeature {
 public:
  explicit JCTEnableDisableFeature(const char* name)
      : JCTBooleanFeature(name, "", "enabled", "disabled") {}
};

// A feature whose value is a list of option identifiers.
class JCTOptionsFeature : public JCTFeature {
 public:
  // `required` options (up to two, NULL for none) are appended to a loaded
  // list that lacks them.
  JCTOptionsFeature(const char* name, const char* defaultList, const char* required1,
                    const char* required2)
      : JCTFeature(name),
        separator_(";"),
        defaultList_(defaultList),
        required_{required1, required2} {}

  void ApplyDefaults() override;
  // The options joined with the separator.
  bool ToText(Cantavel::MultiTypeString& text) const override;
  // The pieces between the separators; the first is the value.
  bool FromText(const Cantavel::MultiTypeString& text) override;
  // A copy of the options; false when there are none.
  virtual bool GetOptions(std::vector<Cantavel::MultiTypeString>& options) const;
  const Cantavel::MultiTypeString& GetValue() const { return value_; }

 private:
  bool HasOption(const Cantavel::MultiTypeString& option) const;

  std::vector<Cantavel::MultiTypeString> options_;
  Cantavel::MultiTypeString value_;
  Cantavel::MultiTypeString separator_;
  Cantavel::MultiTypeString defaultList_;
  const char* required_[2];
};

// The photo adjustment records.
class JCTImageAdjustments : public JCTFeature {
 public:
  JCTImageAdjustments() : JCTFeature("ImageAdjustments") {}

  void ApplyDefaults() override;
  bool ToText(Cantavel::MultiTypeString& text) const override;
  // An empty text loads an empty list.
  bool FromText(const Cantavel::MultiTypeString& text) override;
  virtual const ImageAdjustmentList& GetList() const { return list_; }
  // The last record of that name, or NULL.
  virtual const DataDictionary::ImageAdjustment* Find(const Cantavel::MultiTypeString& name) const;

 private:
  ImageAdjustmentList list_;
};

class JCTMediaSize : public JCTOptionsFeature {
 public:
  JCTMediaSize();
};
class JCTMediaType : public JCTOptionsFeature {
 public:
  JCTMediaType();
};
class JCTTonalis : public JCTEnableDisableFeature {
 public:
  JCTTonalis() : JCTEnableDisableFeature("Tonalis") {}
};
class JCTJPEGArtifactReduction : public JCTEnableDisableFeature {
 public:
  JCTJPEGArtifactReduction() : JCTEnableDisableFeature("JPEGArtifactReduction") {}
};
class JCTJPEGPassthrough : public JCTEnableDisableFeature {
 public:
  JCTJPEGPassthrough() : JCTEnableDisableFeature("JPEGPassthrough") {}
};
class JCTPNGPassthrough : public JCTEnableDisableFeature {
 public:
  JCTPNGPassthrough() : JCTEnableDisableFeature("PNGPassthrough") {}
};
class JCTPNGTransparency : public JCTBooleanFeature {
 public:
  JCTPNGTransparency() : JCTBooleanFeature("PNGTransparency", "", "device", "host") {}
};
class JCTImageIdentification : public JCTEnableDisableFeature {
 public:
  JCTImageIdentification() : JCTEnableDisableFeature("ImageIdentification") {}
};
class JCTOutputBinOrientation : public JCTBooleanFeature {
 public:
  JCTOutputBinOrientation()
      : JCTBooleanFeature("OutputBinOrientation", "FaceDown", "FaceUp", "FaceDown") {}
};
class JCTDuplexOrientation : public JCTBooleanFeature {
 public:
  JCTDuplexOrientation()
      : JCTBooleanFeature("DuplexOrientation", "FaceDown", "FaceUp", "FaceDown") {}
};

class JCTManager {
 public:
  // Keeps the name (borrowed for the manager's life) and opens the printer
  // with full access; a refused access is remembered, and the loads then
  // open it once with the default access.
  explicit JCTManager(const WCHAR* printerName);
  JCTManager(const JCTManager&) = delete;
  JCTManager& operator=(const JCTManager&) = delete;
  virtual ~JCTManager();

  // Makes the eleven features afresh (a failed allocation registers NULL).
  void RegisterFeatures();
  // Loads every registered feature from its stored value; one that does not
  // load is deleted.  True when at least one loaded.
  bool LoadAll();
  // The loaded feature of that name, owned by the manager, or NULL.
  JCTFeature* GetFeature(const Cantavel::MultiTypeString& name) const;

 private:
  bool LoadFeature(const Cantavel::MultiTypeString& name, JCTFeature* feature);

  const WCHAR* printerName_;
  OpenedPrinter printer_;
  std::map<Cantavel::MultiTypeString, std::unique_ptr<JCTFeature>> features_;
  BYTE accessDenied_ = 0;
};

// A manager with its features loaded for the printer; NULL when none
// loaded.
std::unique_ptr<JCTManager> CreateJCTManager(const WCHAR* printerName);
