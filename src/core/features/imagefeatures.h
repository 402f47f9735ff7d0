// The image features that the printer offers for a job, read at enable
// from the device feature models and written into the per-device block:
// JPEG and PNG passthrough (also announced to GDI in DEVINFO), JPEG
// artifact reduction, PNG transparency on the device, the colour
// enhancement Tonalis, photo identification and the photo adjustment
// levels.
//
// Each reader builds its model for the printer's name, asks it once and
// drops it.  Nothing is reported: a feature that does not answer stays off.
#pragma once

#include "core/xlrender/oempdev.h"
#include "platform/base/windef.h"
#include "platform/gdi/winddi.h"

// How the job's colour-enhancement setting overrides the device's model.
// It belongs to the device being enabled and is handed down to the reader,
// so that two devices enabled at once never see each other's setting.
enum class TonalisOverride : INT {
  kAskModel = -2,
  kNotAvailable = -1,
  kForcedOff = 0,
  kForcedOn = 1,
};

// The setting's DWORD as stored in the job settings: -1, 0 and 1 as they
// are, every other value kAskModel.
TonalisOverride TonalisOverrideFromValue(INT value);

// The block's nine image-feature fields set to 0 (the photo settings stay
// as they are).
void ClearImageFeatures(OEMPDEV* block);

// Clears the block's nine image-feature fields (the photo settings stay
// as they are), then reads the features of the device object's printer
// with the override given.
void ReadJobCapabilityImageFeatures(OEMPDEV* block, PDEVOBJ pdevobj, DEVINFO* devinfo,
                                    TonalisOverride tonalis);

// One reader per feature.  Each does nothing without a printer name, a
// block or a DEVINFO.
void ReadJPEGPassthroughFeature(const WCHAR* printerName, OEMPDEV* block, DEVINFO* devinfo);
void ReadJPEGArtifactReductionFeature(const WCHAR* printerName, OEMPDEV* block, DEVINFO* devinfo);
void ReadPNGPassthroughFeature(const WCHAR* printerName, OEMPDEV* block, DEVINFO* devinfo);
void ReadPNGTransparencyFeature(const WCHAR* printerName, OEMPDEV* block, DEVINFO* devinfo);
void ReadPhotoAdjustmentFeatures(const WCHAR* printerName, OEMPDEV* block, DEVINFO* devinfo);
// Tonalis on by the model or the override; when on, the features that
// depend on it (artifact reduction and PNG transparency when their
// passthrough is on, the photo adjustments).
void ReadTonalisFeature(const WCHAR* printerName, OEMPDEV* block, DEVINFO* devinfo,
                        TonalisOverride tonalis);
