/*
 * Asks the printer's feature models which image features are on and writes the answers into the
 * per-device block, adding the JPEG and PNG source bits to the DEVINFO flags.
 * ReadJobCapabilityImageFeatures clears the block's feature fields, turns the device object's
 * handle into a printer name and runs the readers in a fixed order. The Tonalis reader comes last,
 * because the two passthrough fields decide which dependent readers it calls. A reader that gets
 * no answer leaves its fields alone, so the clearing beforehand is what makes that feature read as
 * off.
 */
#include "core/features/imagefeatures.h"

#include <string>

#include "core/common/printerhelper.h"
#include "core/features/featuremodel.h"
#include "shared/memory/memory.h"

namespace {

bool CanRead(const WCHAR* printerName, const OEMPDEV* block, const DEVINFO* devinfo) {
  return printerName != nullptr && printerName[0] != 0 && block != nullptr && devinfo != nullptr;
}

// The model answers and its value is the on-word.
template <typename Model>
bool FeatureIsOn(const WCHAR* printerName) {
  Model model(printerName);
  return model.Refresh(false) && model.IsOn();
}

}  // namespace

TonalisOverride TonalisOverrideFromValue(INT value) {
  switch (value) {
    case -1:
      return TonalisOverride::kNotAvailable;
    case 0:
      return TonalisOverride::kForcedOff;
    case 1:
      return TonalisOverride::kForcedOn;
    default:
      return TonalisOverride::kAskModel;
  }
}

void ClearImageFeatures(OEMPDEV* block) {
  if (block == nullptr) return;
  block->bPNGPassthrough = 0;
  block->bTonalis = 0;
  block->bJPEGPassthrough = 0;
  block->bJPEGArtifactReduction = 0;
  block->bPNGTransparencyOnDevice = 0;
  block->bImageIdentification = 0;
  block->bPhotoSettingsPresent = 0;
  block->dwImageKind = 0;
  block->bTintTestMode = 0;
}

void ReadJobCapabilityImageFeatures(OEMPDEV* block, PDEVOBJ pdevobj, DEVINFO* devinfo,
                                    TonalisOverride tonalis) {
  if (block == nullptr) return;
  // Cleared ahead of the printer checks, so that a missing handle or an empty name still leaves no
  // feature values from an earlier enable.
  ClearImageFeatures(block);
  if (pdevobj == nullptr || pdevobj->hPrinter == nullptr) return;
  WCHAR* name = PrinterHelper::GetPrinterName(pdevobj->hPrinter);
  // The string keeps its own copy, so the returned name can be freed before the readers run; a
  // null name becomes an empty one and ends the work below.
  const std::u16string printerName = name != nullptr ? name : u"";
  FreeAndNull(&name);
  if (printerName.empty()) return;
  // Later readers depend on the answers of the earlier ones.
  ReadJPEGPassthroughFeature(printerName.c_str(), block, devinfo);
  ReadPNGPassthroughFeature(printerName.c_str(), block, devinfo);
  ReadTonalisFeature(printerName.c_str(), block, devinfo, tonalis);
}

void ReadJPEGPassthroughFeature(const WCHAR* printerName, OEMPDEV* block, DEVINFO* devinfo) {
  if (!CanRead(printerName, block, devinfo)) return;
  if (!FeatureIsOn<JPEGPassthroughFeatureModel>(printerName)) return;
  block->bJPEGPassthrough = 1;
  // OR-ed in so that the other capability bits stay, and set together with the block's field so
  // that GDI and the driver agree on passthrough.
  devinfo->flGraphicsCaps2 |= GCAPS2_JPEG_SRC;
}

void ReadPNGPassthroughFeature(const WCHAR* printerName, OEMPDEV* block, DEVINFO* devinfo) {
  if (!CanRead(printerName, block, devinfo)) return;
  if (!FeatureIsOn<PNGPassthroughFeatureModel>(printerName)) return;
  block->bPNGPassthrough = 1;
  devinfo->flGraphicsCaps2 |= GCAPS2_PNG_SRC;
}

void ReadJPEGArtifactReductionFeature(const WCHAR* printerName, OEMPDEV* block, DEVINFO* devinfo) {
  if (!CanRead(printerName, block, devinfo)) return;
  if (FeatureIsOn<JPEGArtifactReductionFeatureModel>(printerName)) block->bJPEGArtifactReduction = 1;
}

void ReadPNGTransparencyFeature(const WCHAR* printerName, OEMPDEV* block, DEVINFO* devinfo) {
  if (!CanRead(printerName, block, devinfo)) return;
  if (FeatureIsOn<PNGTransparencyFeatureModel>(printerName)) block->bPNGTransparencyOnDevice = 1;
}

void ReadPhotoAdjustmentFeatures(const WCHAR* printerName, OEMPDEV* block, DEVINFO* devinfo) {
  if (!CanRead(printerName, block, devinfo)) return;
  ImageIdentificationFeatureModel identification(printerName);
  PhotoImageAdjustmentFeatureModel photo(printerName);
  // Both models have to answer, but only identification has to be on; otherwise no photo field is
  // touched.
  if (!identification.Refresh(false) || !photo.Refresh(false) || !identification.IsOn()) return;
  block->bImageIdentification = 1;
  // 2 stands for conversion on the device and 1 for the host; another answer keeps the 0 that the
  // clearing left.
  switch (photo.GetColorSpaceConversionLocation()) {
    case DataDictionary::kLocationDevice:
      block->dwImageKind = 2;
      break;
    case DataDictionary::kLocationHost:
      block->dwImageKind = 1;
      break;
    default:
      break;
  }
  // The levels are not reset here or by ClearImageFeatures, so they mean something only while
  // bPhotoSettingsPresent is 1.
  if (!photo.HasVividraSettings()) return;
  block->bPhotoSettingsPresent = 1;
  block->lContrast = photo.GetContrast();
  block->lShadowDetail = photo.GetShadowDetail();
  block->lSharpening = photo.GetSharpening();
  block->lSmoothing = photo.GetSmoothing();
  block->lKeenEdge = photo.GetKeenEdge();
  block->bRedEyeReduction = photo.IsRedEyeOn() ? 1 : 0;
}

void ReadTonalisFeature(const WCHAR* printerName, OEMPDEV* block, DEVINFO* devinfo,
                        TonalisOverride tonalis) {
  if (!CanRead(printerName, block, devinfo)) return;
  TonalisFeatureModel model(printerName);
  // Even an override needs the model's answer: with kForcedOn and a failed Refresh, bTonalis is
  // not set.
  if (!model.Refresh(false)) return;
  const bool askModel = tonalis == TonalisOverride::kAskModel;
  // An override replaces both questions to the model. kForcedOn gives available and on, kForcedOff
  // gives available but writes 0 and stops, and kNotAvailable returns before bTonalis is written.
  const bool available = askModel ? model.IsSupported() : tonalis != TonalisOverride::kNotAvailable;
  if (!available) return;
  const bool on = askModel ? model.IsOn() : tonalis == TonalisOverride::kForcedOn;
  block->bTonalis = on ? 1 : 0;
  if (!on) return;
  // With JPEG passthrough on and PNG passthrough off, only artifact reduction is read here; the
  // photo adjustments follow in either case.
  if (block->bJPEGPassthrough) ReadJPEGArtifactReductionFeature(printerName, block, devinfo);
  if (block->bPNGPassthrough) ReadPNGTransparencyFeature(printerName, block, devinfo);
  ReadPhotoAdjustmentFeatures(printerName, block, devinfo);
}
