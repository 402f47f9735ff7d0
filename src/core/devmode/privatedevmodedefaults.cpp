/*
 * Fills a private record with its default values, one section at a time.
 * BSetPrivateDevmodeDefaults writes the header fields and then runs the section setters, handing
 * each the same public DEVMODE; the country source goes to the paper source section alone, where
 * it decides the region flag. Each section setter can also be called by itself and does nothing
 * for a null record. The setters write chosen offsets and not the whole record, so a caller that
 * needs every byte defined must zero it first. Within a section, block fills come before the
 * single values that differ from the fill.
 */
#include "core/devmode/privatedevmodedefaults.h"

#include <cstring>

#include "platform/base/guid.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/locale/localeinfo.h"
#include "shared/memory/memory.h"
#include "shared/strings/textblock.h"

namespace {

// The leading space belongs to the stored value. Both the settings text and the watermark text
// start out with it.
constexpr WCHAR kNoWatermark[] = u" [none]";

// {46AB3B1B-3487-45E8-81D4-DF3813513B4B} and {DD9A6900-2685-45F8-8925-EA39AA1078C8}
constexpr GUID kConvertAPIIdentifier = {
    0x46AB3B1B, 0x3487, 0x45E8, {0x81, 0xD4, 0xDF, 0x38, 0x13, 0x51, 0x3B, 0x4B}};
constexpr GUID kConvertAPISecondIdentifier = {
    0xDD9A6900, 0x2685, 0x45F8, {0x89, 0x25, 0xEA, 0x39, 0xAA, 0x10, 0x78, 0xC8}};

// Stands in for a missing public DEVMODE: every field taken from it is 0.
const DEVMODEW kNoPublicDevmode{};

// Returns a reference and copies nothing, so the result is valid only as long as the caller's
// DEVMODEW. With a null pointer it refers to the static zero structure, which lets the setters
// read fields without checking.
const DEVMODEW& Public(const DEVMODEW* pub) { return pub != nullptr ? *pub : kNoPublicDevmode; }

// dmDefaultSource is a signed 16-bit value; the record keeps it sign-extended.
DWORD PublicSource(const DEVMODEW& pub) {
  // The step through LONG widens with the sign: -1 becomes 0xFFFFFFFF, not 0x0000FFFF, while 15
  // stays 15.
  return static_cast<DWORD>(static_cast<LONG>(pub.dmDefaultSource));
}

// Keeps a source and its media type in step: both come from the same public DEVMODE, so each pair
// in the record starts out alike.
void SetSourceMedia(PrivateDevmode* r, PdmDword source, PdmDword media, const DEVMODEW& pub) {
  r->SetDword(source, PublicSource(pub));
  r->SetDword(media, pub.dmMediaType);
}

// The country code of the user default locale.
class UserLocaleCountry final : public UserCountrySource {
 public:
  int GetUserCountry(WCHAR* buffer, int units) const override {
    // GetLocaleInfoW with units 0 writes nothing and returns the needed length, terminator
    // included; it returns 0 on failure. RegionFlag relies on both for its two calls.
    return GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buffer, units);
  }
};

// 0 for the country codes 0 to 2, 50 to 59 and 500 to 599, else 1.  An
// unknown length or a failed allocation give 0; a failed read counts as
// country code 1.
DWORD RegionFlag(const UserCountrySource* source) {
  const UserLocaleCountry userLocale;
  const UserCountrySource* country = source != nullptr ? source : &userLocale;
  // The first call asks for the length alone, the second reads the text into a buffer of that
  // size.
  const int length = country->GetUserCountry(nullptr, 0);
  if (length <= 0) return 0;
  // One unit more than the reported length keeps the terminator written at buffer[length] inside
  // the allocation, even if the source fills all length units.
  WCHAR* buffer = AllocTextBlock(static_cast<size_t>(length) + 1);
  if (buffer == nullptr) return 0;
  LONG code = 1;
  if (country->GetUserCountry(buffer, length) != 0) {
    buffer[length] = 0;
    code = wstr::ToInt(buffer);
  }
  FreeAndNull(&buffer);
  // Both ends of each range count: 50 and 59 give 0, while 49 and 60 give 1. A negative code lies
  // in no range and gives 1.
  const bool home =
      (code >= 0 && code <= 2) || (code >= 50 && code <= 59) || (code >= 500 && code <= 599);
  return home ? 0 : 1;
}

// The header and the fields kept with it.  The printer-code, colour-mode
// and PDL indices and the spool mode stay 0: the render side reads them
// again while they are.
void SetHeaderDefaults(PrivateDevmode* r) {
  r->SetDword(kPdmSize, kPrivateDevmodeSizeField);
  r->SetDword(kPdmSignature, kPrivateDevmodeSignature);
  r->SetDword(kPdmVersion, kPrivateDevmodeVersion);
  r->SetDword(kPdmPrintProcessorKind, 1);
  r->SetDword(PdmDword{28}, 0);
  r->SetDword(PdmDword{32}, 0);
  r->SetDword(PdmDword{44}, 0);
  r->SetDword(kPdmTrueTypeMode, 2);
  // Stored through the signed setter, as -1 sets all 32 bits; kPdmReservedValues is filled with
  // the same pattern later.
  r->SetLong(kPdmReservedValue7468, -1);
  r->SetAnsiText(kPdmAppName, "");
  r->ClearText(kPdmPaperSourceText2);
  r->ClearText(kPdmHeaderText);
  r->SetDword(kPdmAppFlags, 0);
  r->SetDword(kPdmRawSpoolingFlag, 0);
  r->SetDword(PdmDword{9212}, 0);
  r->SetDword(PdmDword{9216}, 0);
  r->SetDword(kPdmForceOwnPrintProcessor, 0);
  r->SetDword(kPdmHybridPath, 0);
}

}  // namespace

void VSetPageDevmodeDefaults(PrivateDevmode* r, const DEVMODEW* pubIn) {
  if (r == nullptr) return;
  const DEVMODEW& pub = Public(pubIn);
  r->SetWord(kPdmOrientation, static_cast<WORD>(pub.dmOrientation));
  r->SetWord(kPdmDuplex, static_cast<WORD>(pub.dmDuplex));
  // Scale, copies, collate, TrueType option and colour get fixed values here, even when the public
  // DEVMODE carries its own. Orientation, duplex and the paper fields are the ones copied from it.
  r->SetWord(kPdmPageScale, 100);
  r->SetWord(kPdmCopies, 0);
  r->SetWord(kPdmCollate, 0);
  r->SetWord(kPdmTTOption, 0);
  r->SetWord(kPdmColor, 0);
  r->SetDword(kPdmICMMethod, 0);
  r->SetDword(kPdmICMIntent, 0);
  std::memset(r->Bytes(kPdmFormName), 0, kPdmFormName.bytes);
  r->SetDword(PdmDword{104}, 0);
  r->SetWord(kPdmPaperSize, static_cast<WORD>(pub.dmPaperSize));
  r->SetWord(kPdmPaperLength, static_cast<WORD>(pub.dmPaperLength));
  r->SetWord(kPdmPaperWidth, static_cast<WORD>(pub.dmPaperWidth));
}

void VSetOutputOptionsDevmodeDefaults(PrivateDevmode* r, const DEVMODEW* pubIn) {
  if (r == nullptr) return;
  const DEVMODEW& pub = Public(pubIn);
  // The fill has to come before the single values below, or it could wipe those that lie within
  // the block.
  r->Fill(kPdmOutputOptions, 0);
  r->SetDword(PdmDword{128}, 1);
  r->SetDword(PdmDword{132}, 6);
  // Anything but DMCOLOR_COLOR counts as grey. A missing public DEVMODE reads as dmColor 0 and so
  // gives 1.
  r->SetDword(kPdmGreyOutput, pub.dmColor != DMCOLOR_COLOR ? 1 : 0);
  r->SetDword(PdmDword{196}, 1);
  r->SetDword(PdmDword{200}, 1);
  r->SetDword(PdmDword{208}, 1);
  r->SetLong(kPdmTonalisOverride, -2);
}

void VSetWatermarkDevmodeDefaults(PrivateDevmode* r, const DEVMODEW* pubIn) {
  if (r == nullptr) return;
  const DEVMODEW& pub = Public(pubIn);
  r->ClearText(kPdmWatermarkSettingsText);
  r->SetText(kPdmWatermarkSettingsText, kNoWatermark);
  r->ClearText(kPdmWatermarkText);
  r->SetText(kPdmWatermarkText, kNoWatermark);
  r->ClearText(kPdmWatermarkFaceName);
  r->SetDword(kPdmWatermarkAngle, 52);
  r->SetDword(kPdmWatermarkFontSize, 80);
  r->SetDword(kPdmWatermarkAngleMode, 0);
  r->SetDword(kPdmWatermarkDotPattern, 1);
  r->SetDword(kPdmWatermarkFontStyle, 0);
  // All three colour bytes are equal, so this light grey is the same in RGB and BGR order.
  r->SetDword(kPdmWatermarkColor, 0xC0C0C0);
  r->SetDword(kPdmWatermarkColorIndex, 0);
  r->SetDword(kPdmWatermarkSecondColor, 0xC0C0C0);
  r->SetDword(PdmDword{1816}, 0);
  r->SetDword(PdmDword{1820}, 0);
  r->SetDword(kPdmWatermarkOnPages, 0);
  r->SetDword(kPdmResizeOn, 0);
  // The signed setter keeps the sign of the 16-bit dmPaperSize, whereas the page section stores
  // the same field as a plain WORD.
  r->SetLong(kPdmResizePaperSize, pub.dmPaperSize);
  r->SetDword(kPdmResizeToFit, 1);
  r->SetDword(kPdmResizeScale, 100);
  r->SetDword(PdmDword{1844}, 0);
  r->SetDword(PdmDword{1848}, 0);
  r->SetDword(kPdmWatermarkSelectedPages, 0);
  r->SetFloat(kPdmWatermarkFactor, 1.0f);
  r->SetDword(PdmDword{1860}, 0);
  r->SetDword(kPdmWatermarkUserName, 0);
}

// The public DEVMODE has no effect on these values; the unnamed parameter keeps the signature in
// line with the other section setters.
void VSetResolutionOverrideDevmodeDefaults(PrivateDevmode* r, const DEVMODEW*) {
  if (r == nullptr) return;
  r->SetDword(kPdmPageSizeClamp, 0);
  r->SetDword(kPdmResolutionOverride, 0);
  r->SetWord(kPdmResolutionOverrideWord, 0);
}

void VSetLayoutDevmodeDefaults(PrivateDevmode* r, const DEVMODEW*) {
  if (r == nullptr) return;
  // 15 values of 4 bytes end at 1868 + 60 = 1928, just short of the installed flag that must keep
  // its value. Raising the count by one would clear that flag. The value at 1916 lies inside the
  // block, so it is set after the fill.
  constexpr PdmDwordArray kFirstBlock{1868, 15};  // 1868 to 1927
  r->Fill(kFirstBlock, 0);
  r->SetDword(kPdmPagesPerSheetCode, 1);
  r->SetDword(PdmDword{1916}, 1);
  r->Fill(kPdmEntryLayoutValues, 1);
}

void VSetJobStorageDevmodeDefaults(PrivateDevmode* r, const DEVMODEW*) {
  if (r == nullptr) return;
  // The installed flag at 1928 is left alone: enable writes it.
  r->SetDword(PdmDword{1932}, 0);
  r->SetDword(kPdmPinRequired, 0);
  r->SetDword(kPdmPin, 0);
  r->ClearText(kPdmJobStorageUserName);
  r->ClearText(kPdmJobName);
  // The block covers 2972 + 29 * 4 = 3088 bytes exclusive. Offset 3060 is its element 22, so the 1
  // written there must follow the fill.
  constexpr PdmDwordArray kValues{2972, 29};  // 2972 to 3087
  r->Fill(kValues, 0);
  r->SetDword(PdmDword{3060}, 1);
  r->SetDword(kPdmDuplicateJobAppend, 1);
}

void VSetSourceMediaTextsDevmodeDefaults(PrivateDevmode* r, const DEVMODEW* pubIn) {
  if (r == nullptr) return;
  const DEVMODEW& pub = Public(pubIn);
  r->SetDword(kPdmSeparatorPage, 0);
  r->SetDword(PdmDword{4736}, 0);
  SetSourceMedia(r, kPdmSeparatorSource, kPdmSeparatorMedia, pub);
  r->ClearText(kPdmSeparatorUserName);
  r->ClearTexts(kPdmShortTexts);
}

void VSetPaperSourceDevmodeDefaults(PrivateDevmode* r, const DEVMODEW* pubIn,
                                    const UserCountrySource* country) {
  if (r == nullptr) return;
  const DEVMODEW& pub = Public(pubIn);
  SetSourceMedia(r, kPdmSource1, kPdmMedia1, pub);
  r->SetDword(PdmDword{3096}, 0);
  SetSourceMedia(r, kPdmSource2, kPdmMedia2, pub);
  r->SetDword(PdmDword{3108}, 0);
  r->SetLong(PdmDword{3112}, -1);
  // 3116, 3120 and the maximum-resolution index at 3140 are left alone.
  SetSourceMedia(r, kPdmSource3, kPdmMedia3, pub);
  SetSourceMedia(r, kPdmSource4, kPdmMedia4, pub);
  r->SetDword(kPdmNotedSource, 0);
  r->SetDword(PdmDword{3148}, 0);
  r->SetDword(PdmDword{3152}, 0);
  r->SetDword(PdmDword{3156}, 2100);
  r->SetDword(PdmDword{3160}, 2100);
  r->SetDword(PdmDword{3164}, 0);
  r->SetDword(PdmDword{3168}, 0);
  r->ClearText(kPdmPaperSourceText);
  r->SetDword(PdmDword{3688}, 0);
  r->SetDword(PdmDword{3692}, 0);
  r->ClearTexts(kPdmPaperSourceTexts);
  // This may query the system locale when no country source was given. The lookup reports no
  // error: when it fails, the flag still gets 0.
  r->SetDword(kPdmRegionFlag, RegionFlag(country));
  r->SetDword(PdmDword{4724}, 0);
  r->SetFloat(PdmFloat{4728}, 0.0f);
  // Even indices hold sources and odd ones their media: pair 3 uses elements 6 and 7. The array
  // must therefore have at least eight entries.
  for (size_t pair = 0; pair < 4; ++pair) {
    SetSourceMedia(r, kPdmFurtherSourceMedia[2 * pair], kPdmFurtherSourceMedia[2 * pair + 1], pub);
  }
  constexpr PdmDwordArray kFurtherValues{7620, 4};
  r->Fill(kFurtherValues, 0);
  r->ClearText(kPdmPaperSourceText2);
}

void VSetSideOffsetsDevmodeDefaults(PrivateDevmode* r, const DEVMODEW*) {
  if (r == nullptr) return;
  r->Fill(kPdmSideOffsets, 0);
}

void VSetOptionTextDevmodeDefaults(PrivateDevmode* r, const DEVMODEW*) {
  if (r == nullptr) return;
  r->SetDword(PdmDword{5612}, 0);
  r->ClearText(kPdmOptionText);
  // Offset 6172 is the last of the 12 values, so its 100 has to be written after the fill. Offset
  // 6176 is the first one past the block and is not touched by it.
  constexpr PdmDwordArray kValues{6128, 12};  // 6128 to 6175
  r->Fill(kValues, 0);
  r->SetDword(PdmDword{6172}, 100);
  r->SetDword(PdmDword{6176}, 1);
}

void VSetIdentityTextsDevmodeDefaults(PrivateDevmode* r, const DEVMODEW*) {
  if (r == nullptr) return;
  r->ClearText(kPdmFileDescription);
  r->ClearText(kPdmAccountId);
  r->ClearText(PdmText{6308});
  r->ClearText(PdmText{6372});
  r->ClearText(PdmText{6532});
  r->ClearText(kPdmUserName);
  r->ClearText(kPdmUserDomain);
}

void VSetImageShiftDevmodeDefaults(PrivateDevmode* r, const DEVMODEW*) {
  if (r == nullptr) return;
  constexpr PdmDwordArray kShift{9812, 9};
  r->Fill(kShift, 0);
}

void VSetEntryTableDevmodeDefaults(PrivateDevmode* r, const DEVMODEW*) {
  if (r == nullptr) return;
  // Each entry has one text and kValueCount values. The bounds come from PdmEntryTable, so the
  // loops follow a change of the table's shape.
  for (size_t k = 0; k < PdmEntryTable::kCount; ++k) {
    r->ClearText(PdmEntryTable::Text(k));
    for (size_t i = 0; i < PdmEntryTable::kValueCount; ++i) {
      r->SetDword(PdmEntryTable::Value(k, i), 0);
    }
  }
}

void VSetProcessingAdjustmentDevmodeDefaults(PrivateDevmode* r, const DEVMODEW*) {
  if (r == nullptr) return;
  r->SetDword(kPdmAdjustmentUnit, 0);
  r->SetFloat(kPdmAdjustmentValue1, 0.0f);
  r->SetFloat(kPdmAdjustmentValue2, 0.0f);
}

// The four tags read IPACDRWDSGATCAPI as bytes.
void VSetConvertAPIDevmodeDefaults(PrivateDevmode* r, const DEVMODEW*) {
  if (r == nullptr) return;
  // The value is stored low byte first: 0x43415049 lies in memory as 49 50 41 43, which reads
  // IPAC. Writing the tags in the order they read would reverse each group of four.
  r->SetDword(kPdmConvertAPITags[0], 0x43415049);
  r->SetDword(kPdmConvertAPITags[1], 0x44575244);
  r->SetDword(kPdmConvertAPITags[2], 0x54414753);
  r->SetDword(kPdmConvertAPITags[3], 0x49504143);
  // The identifiers are copied as they lie in memory, 16 bytes each, and the 16 bytes at 9764 are
  // zeroed.
  std::memcpy(r->Bytes(kPdmConvertAPIIdentifier), &kConvertAPIIdentifier, sizeof(GUID));
  std::memset(r->Bytes(PdmBytes{9764}), 0, 16);
  std::memcpy(r->Bytes(kPdmConvertAPISecondIdentifier), &kConvertAPISecondIdentifier, sizeof(GUID));
}

// The two tags read PPBH and AERP as bytes.
void VSetTagPairDevmodeDefaults(PrivateDevmode* r, const DEVMODEW*) {
  if (r == nullptr) return;
  r->SetDword(kPdmTaggedPair[0], 0x48425050);
  r->SetDword(kPdmTaggedPair[1], 0x50524541);
  r->SetDword(kPdmTaggedPair[2], 0);
  r->SetDword(kPdmTaggedPair[3], 0);
}

// Fails only when param or out is null, and then writes nothing. A null pPublicDMIn is accepted:
// the fields taken from it become 0. The section setters return nothing, so once the check has
// passed the result is TRUE.
BOOL BSetPrivateDevmodeDefaults(const OEMDMPARAM* param, PrivateDevmode* out,
                                const UserCountrySource* country) {
  if (param == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  const DEVMODEW* pub = param->pPublicDMIn;
  SetHeaderDefaults(out);
  VSetPageDevmodeDefaults(out, pub);
  VSetOutputOptionsDevmodeDefaults(out, pub);
  VSetWatermarkDevmodeDefaults(out, pub);
  VSetResolutionOverrideDevmodeDefaults(out, pub);
  VSetLayoutDevmodeDefaults(out, pub);
  VSetJobStorageDevmodeDefaults(out, pub);
  VSetSourceMediaTextsDevmodeDefaults(out, pub);
  VSetPaperSourceDevmodeDefaults(out, pub, country);
  VSetSideOffsetsDevmodeDefaults(out, pub);
  VSetOptionTextDevmodeDefaults(out, pub);
  VSetIdentityTextsDevmodeDefaults(out, pub);
  VSetImageShiftDevmodeDefaults(out, pub);
  VSetEntryTableDevmodeDefaults(out, pub);
  VSetProcessingAdjustmentDevmodeDefaults(out, pub);
  out->Fill(kPdmReservedValues, 0xFFFFFFFF);
  VSetConvertAPIDevmodeDefaults(out, pub);
  out->SetDword(PdmDword{13460}, 0);
  VSetTagPairDevmodeDefaults(out, pub);
  out->ClearText(kPdmPJLInsertionName);
  return TRUE;
}
