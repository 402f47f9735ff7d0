// Defaults of the private DEVMODE record: one operation per section and the
// whole record.  Fields taken from the public DEVMODE copy its orientation,
// duplex, paper size, length and width, colour, default source (sign-
// extended to a DWORD) and media type; without a public DEVMODE they are 0.
#pragma once

#include "core/devmode/privatedevmode.h"
#include "platform/gdi/wingdi.h"
#include "platform/unidrv/printoem.h"

// Where the defaults learn the user's country code for the region flag.  It
// answers like the locale-information query for the country code of the
// user default locale: given 0 units, the length needed with the
// terminator; otherwise the units written; 0 when it fails.  The defaults
// ask the user default locale itself (GetLocaleInfoW, LOCALE_ICOUNTRY)
// unless they are given another source.
class UserCountrySource {
 public:
  virtual int GetUserCountry(WCHAR* buffer, int units) const = 0;

 protected:
  ~UserCountrySource() = default;
};

// Writes every default into `out`, which the caller has zero-filled, taking
// the public DEVMODE from param->pPublicDMIn.  FALSE with ERROR_INVALID_DATA
// when param or out is null.  A null `country` reads the user default
// locale.
BOOL BSetPrivateDevmodeDefaults(const OEMDMPARAM* param, PrivateDevmode* out,
                                const UserCountrySource* country = nullptr);

// Section defaults; each does nothing for a null record.
void VSetPageDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
void VSetOutputOptionsDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
void VSetWatermarkDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
void VSetResolutionOverrideDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
void VSetLayoutDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
void VSetJobStorageDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
void VSetSourceMediaTextsDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
void VSetPaperSourceDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub,
                                    const UserCountrySource* country = nullptr);
void VSetSideOffsetsDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
void VSetOptionTextDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
void VSetIdentityTextsDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
void VSetImageShiftDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
void VSetEntryTableDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
void VSetProcessingAdjustmentDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
void VSetConvertAPIDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
void VSetTagPairDevmodeDefaults(PrivateDevmode* record, const DEVMODEW* pub);
