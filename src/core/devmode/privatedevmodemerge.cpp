/*
 * Carries an older private DEVMODE record into a new one, group by group. VMergePrivateDevmode
 * stamps the header, then runs the section merges, each of which asks Begin whether both records
 * are there and whether the older one has the current layout version. Raw byte ranges are copied
 * only when the versions match, because only then do the offsets mean the same in both; otherwise
 * the section's defaults are written. Nothing here clears the output, so section copies that skip
 * a DWORD set it to 0 themselves. The page merge must precede the paper-source merge, since both
 * write the duplex word.
 */
#include "core/devmode/privatedevmodemerge.h"

#include <cstring>
#include <initializer_list>

namespace {

// TRUE when there is an output and an older record; *current says whether
// the older record has the current layout version.
bool Begin(const PrivateDevmode* out, const PrivateDevmode* older, bool* current) {
  DWORD version = 0;
  // On failure *current is left as it was, which is why callers start it at false.
  if (out == nullptr || !BGetPrivateDevmodeVersion(older, &version)) return false;
  *current = version == kPrivateDevmodeVersion;
  return true;
}

// Works for offsets that are equal in both records, and no length is checked here: the older
// record must hold the full current layout. The two records must be distinct, as memcpy does not
// allow overlap.
void CopyRange(PrivateDevmode* out, const PrivateDevmode* older, PdmRange r) {
  std::memcpy(out->Range(r), older->Range(r), r.bytes);
}

void CopyDword(PrivateDevmode* out, const PrivateDevmode* older, PdmDword f) {
  out->SetDword(f, older->Dword(f));
}

void CopyWord(PrivateDevmode* out, const PrivateDevmode* older, PdmWord f) {
  out->SetWord(f, older->Word(f));
}

// A bounded copy: at most bound - 1 units, then the terminator.
void CopyText(PrivateDevmode* out, const PrivateDevmode* older, PdmText f, size_t bound) {
  out->SetText(f, older->Text(f), bound, f.units);
}

// The bound applies to each text separately, so a bound equal to the array's units still gives up
// the last unit of every text to the terminator.
void CopyTexts(PrivateDevmode* out, const PrivateDevmode* older, PdmTextArray a, size_t bound) {
  for (size_t i = 0; i < a.count; ++i) CopyText(out, older, a[i], bound);
}

using SectionDefaults = void (*)(PrivateDevmode*, const DEVMODEW*);

// The common shape of a section merge: `copy` from an older record of the
// current version, else the section's defaults.
template <typename Copy>
void MergeSection(PrivateDevmode* out, const DEVMODEW* pub, const PrivateDevmode* older,
                  SectionDefaults defaults, Copy copy) {
  // The copy callback runs at once or not at all, so the lambdas below may capture their arguments
  // by reference.
  bool current = false;
  if (!Begin(out, older, &current)) return;
  if (current) {
    copy();
  } else {
    // A section of another version is replaced as a whole: none of its old values are mixed with
    // the defaults here.
    defaults(out, pub);
  }
}

}  // namespace

void VMergePrivateDevmodeHeader(PrivateDevmode* out, const PrivateDevmode* older) {
  if (out == nullptr) return;
  // The three header values are written before the older record is looked at, so even a null older
  // record leaves an output with a valid size, signature and version.
  out->SetDword(kPdmSize, kPrivateDevmodeSizeField);
  out->SetDword(kPdmSignature, kPrivateDevmodeSignature);
  out->SetDword(kPdmVersion, kPrivateDevmodeVersion);
  bool current = false;
  if (!Begin(out, older, &current) || !current) return;
  // A range is {offset, bytes}: 12 + 36 = 48, so the last DWORD copied is at 44 and the page
  // section starts right after it. Starting at 12 also keeps the older size, signature and version
  // from replacing the ones just written.
  CopyRange(out, older, PdmRange{12, 36});  // 12 to 44
  CopyDword(out, older, kPdmTrueTypeMode);
  CopyDword(out, older, kPdmReservedValue7468);
  CopyRange(out, older, PdmRange{116, 12});  // 116, 120, 124
  CopyDword(out, older, kPdmAppFlags);
  CopyDword(out, older, kPdmRawSpoolingFlag);
  CopyDword(out, older, PdmDword{9212});
  CopyDword(out, older, PdmDword{9216});
  CopyDword(out, older, PdmDword{13460});
  CopyDword(out, older, kPdmForceOwnPrintProcessor);
  CopyText(out, older, kPdmHeaderText, 82);
  // The paper-source merge copies this same text again with the same bound. In a full merge that
  // later copy is the one that stays, so the two bounds should change together.
  CopyText(out, older, kPdmPaperSourceText2, 256);
  out->SetAnsiText(kPdmAppName, older->AnsiText(kPdmAppName), kPdmAppName.bytes);
  CopyText(out, older, kPdmAppPath, 256);
  CopyText(out, older, kPdmPJLInsertionName, 256);
}

void VConvertAndMergePageDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                 const PrivateDevmode* older) {
  bool current = false;
  if (!Begin(out, older, &current)) return;
  if (current) {
    // Three words, at 48, 50 and 52. The words refreshed below and the paper words are written
    // separately, after this choice between copy and defaults.
    CopyRange(out, older, PdmRange{48, 6});  // orientation, duplex, page scale
    CopyDword(out, older, PdmDword{104});
  } else {
    VSetPageDevmodeDefaults(out, pub);
  }
  // Refreshed from the public DEVMODE on every merge.
  const DEVMODEW none{};
  // Without a public DEVMODE the zeroed stand-by is read instead, so these fields become 0 and the
  // form name empty rather than keeping older values.
  const DEVMODEW& p = pub != nullptr ? *pub : none;
  out->SetWord(kPdmCopies, static_cast<WORD>(p.dmCopies));
  out->SetWord(kPdmCollate, static_cast<WORD>(p.dmCollate));
  out->SetWord(kPdmTTOption, static_cast<WORD>(p.dmTTOption));
  out->SetWord(kPdmColor, static_cast<WORD>(p.dmColor));
  out->SetDword(kPdmICMMethod, p.dmICMMethod);
  out->SetDword(kPdmICMIntent, p.dmICMIntent);
  // The whole array is copied and no terminator is added, so the byte count must not exceed
  // dmFormName, which is 32 units or 64 bytes in the wide DEVMODE.
  std::memcpy(out->Bytes(kPdmFormName), p.dmFormName, kPdmFormName.bytes);
  // The paper always comes from the older record.
  CopyWord(out, older, kPdmPaperSize);
  // The paper words are copied after the branch above so that they replace whatever the page
  // defaults wrote there; moved ahead of it, they would be lost for a record of another version.
  CopyWord(out, older, kPdmPaperLength);
  CopyWord(out, older, kPdmPaperWidth);
}

// Offset 196 is not carried.
void VConvertAndMergeOutputOptionsDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                          const PrivateDevmode* older) {
  MergeSection(out, pub, older, VSetOutputOptionsDevmodeDefaults, [&] {
    CopyRange(out, older, PdmRange{128, 68});  // 128 to 192
    // The ranges on both sides stop short of this DWORD: 128 + 68 = 196, and the next starts at
    // 200. Without this write the output would keep whatever it held there.
    out->SetDword(PdmDword{196}, 0);
    CopyRange(out, older, PdmRange{200, 44});  // 200 to 240
  });
}

// 1844 and 1848 are not carried; 1816 is reserved.
void VConvertAndMergeWatermarkDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                      const PrivateDevmode* older) {
  MergeSection(out, pub, older, VSetWatermarkDevmodeDefaults, [&] {
    CopyText(out, older, kPdmWatermarkSettingsText, 256);
    CopyText(out, older, kPdmWatermarkText, 256);
    CopyText(out, older, kPdmWatermarkFaceName, 256);
    // 1784 + 32 = 1816 and 1820 + 24 = 1844, so the zeroed DWORDs fall exactly in the gaps between
    // the ranges. The last range ends at 1852 + 16 = 1868, where the layout section begins.
    CopyRange(out, older, PdmRange{1784, 32});  // 1784 to 1812
    out->SetDword(PdmDword{1816}, 0);
    CopyRange(out, older, PdmRange{1820, 24});  // 1820 to 1840
    out->SetDword(PdmDword{1844}, 0);
    out->SetDword(PdmDword{1848}, 0);
    CopyRange(out, older, PdmRange{1852, 16});  // 1852 to 1864
  });
}

void VConvertAndMergeResolutionOverrideDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                               const PrivateDevmode* older) {
  MergeSection(out, pub, older, VSetResolutionOverrideDevmodeDefaults, [&] {
    CopyDword(out, older, kPdmPageSizeClamp);
    CopyDword(out, older, kPdmResolutionOverride);
    CopyWord(out, older, kPdmResolutionOverrideWord);
  });
}

void VConvertAndMergeLayoutDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                   const PrivateDevmode* older) {
  MergeSection(out, pub, older, VSetLayoutDevmodeDefaults, [&] {
    CopyRange(out, older, PdmRange{1868, 60});   // 1868 to 1924
    // This part lies away from the rest of the section and ends at 7588, where a paper-source
    // range begins; lengthening it would overwrite that section's values.
    CopyRange(out, older, PdmRange{7488, 100});  // per-entry layout values
  });
}

// 3000 and 3024 are not carried.
void VConvertAndMergeJobStorageDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                       const PrivateDevmode* older) {
  MergeSection(out, pub, older, VSetJobStorageDevmodeDefaults, [&] {
    CopyRange(out, older, PdmRange{1928, 16});  // 1928 to 1940
    // A bound of 257 lets 256 units through plus the terminator, one more than the 256 used for
    // most other texts here.
    CopyText(out, older, kPdmJobStorageUserName, 257);
    CopyText(out, older, kPdmJobName, 257);
    CopyRange(out, older, PdmRange{2972, 28});  // 2972 to 2996
    out->SetDword(PdmDword{3000}, 0);
    CopyRange(out, older, PdmRange{3004, 20});  // 3004 to 3020
    out->SetDword(PdmDword{3024}, 0);
    // Ends at 3028 + 60 = 3088, the first byte of the paper-source section.
    CopyRange(out, older, PdmRange{3028, 60});  // 3028 to 3084
  });
}

void VConvertAndMergeSourceMediaTextsDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                             const PrivateDevmode* older) {
  MergeSection(out, pub, older, VSetSourceMediaTextsDevmodeDefaults, [&] {
    CopyRange(out, older, PdmRange{4732, 16});  // 4732 to 4744
    CopyText(out, older, kPdmSeparatorUserName, 256);
    // Passing the array's own unit count as the bound keeps as much of each text as its field can
    // hold with a terminator.
    CopyTexts(out, older, kPdmShortTexts, kPdmShortTexts.units);
  });
}

// The duplex word at 50 comes from the older record whatever its version.
void VConvertAndMergePaperSourceDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                        const PrivateDevmode* older,
                                        const UserCountrySource* country) {
  // Written out instead of using MergeSection because these defaults take a country source as a
  // third argument, which the SectionDefaults pointer type cannot pass on.
  bool current = false;
  if (!Begin(out, older, &current)) return;
  if (current) {
    CopyRange(out, older, PdmRange{3088, 84});  // 3088 to 3168
    CopyText(out, older, kPdmPaperSourceText, 256);
    CopyRange(out, older, PdmRange{3688, 8});
    CopyTexts(out, older, kPdmPaperSourceTexts, 64);
    CopyRange(out, older, PdmRange{4720, 12});  // 4720 to 4728
    CopyRange(out, older, PdmRange{7588, 48});  // 7588 to 7632
    CopyText(out, older, kPdmPaperSourceText2, 256);
  } else {
    VSetPaperSourceDevmodeDefaults(out, pub, country);
  }
  // Must stay after the branch, and this merge after the page merge: for a record of another
  // version the page defaults may have set this word, and the older record's value is meant to
  // win.
  CopyWord(out, older, kPdmDuplex);
}

void VConvertAndMergeSideOffsetsDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                        const PrivateDevmode* older) {
  MergeSection(out, pub, older, VSetSideOffsetsDevmodeDefaults, [&] {
    CopyRange(out, older, PdmRange{7368, 96});
  });
}

void VConvertAndMergeOptionTextDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                       const PrivateDevmode* older) {
  MergeSection(out, pub, older, VSetOptionTextDevmodeDefaults, [&] {
    CopyDword(out, older, PdmDword{5612});
    CopyText(out, older, kPdmOptionText, 256);
    CopyRange(out, older, PdmRange{6128, 52});  // 6128 to 6176
  });
}

void VConvertAndMergeIdentityTextsDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                          const PrivateDevmode* older) {
  MergeSection(out, pub, older, VSetIdentityTextsDevmodeDefaults, [&] {
    // Each text is bounded by its own field size, so a field of n units carries at most n - 1
    // units of text.
    for (PdmText f : {kPdmFileDescription, kPdmAccountId, PdmText{6308}, PdmText{6372},
                      PdmText{6532}, kPdmUserName, kPdmUserDomain}) {
      CopyText(out, older, f, f.units);
    }
  });
}

void VConvertAndMergeConvertAPIDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                       const PrivateDevmode* older) {
  MergeSection(out, pub, older, VSetConvertAPIDevmodeDefaults, [&] {
    // This section and the next two lie end to end: 9732 + 64 = 9796 for the tagged pair, then
    // 9796 + 16 = 9812 for the image shift. A change of one length therefore moves into its
    // neighbour.
    CopyRange(out, older, PdmRange{9732, 64});
  });
}

void VConvertAndMergeTagPairDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                    const PrivateDevmode* older) {
  MergeSection(out, pub, older, VSetTagPairDevmodeDefaults, [&] {
    CopyRange(out, older, PdmRange{9796, 16});
  });
}

void VConvertAndMergeImageShiftDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                       const PrivateDevmode* older) {
  MergeSection(out, pub, older, VSetImageShiftDevmodeDefaults, [&] {
    CopyRange(out, older, PdmRange{9812, 36});
  });
}

void VConvertAndMergeEntryTableDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                       const PrivateDevmode* older) {
  MergeSection(out, pub, older, VSetEntryTableDevmodeDefaults, [&] {
    // Entries are copied field by field rather than as one range, so each text goes through the
    // bounded copy and ends with a terminator even if the older one did not.
    for (size_t k = 0; k < PdmEntryTable::kCount; ++k) {
      CopyText(out, older, PdmEntryTable::Text(k), PdmEntryTable::kTextUnits);
      for (size_t i = 0; i < PdmEntryTable::kValueCount; ++i) {
        CopyDword(out, older, PdmEntryTable::Value(k, i));
      }
    }
  });
}

void VConvertAndMergeProcessingAdjustmentDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                                 const PrivateDevmode* older) {
  MergeSection(out, pub, older, VSetProcessingAdjustmentDevmodeDefaults, [&] {
    // Ends at 13460, a DWORD that the header merge carries by itself.
    CopyRange(out, older, PdmRange{13448, 12});
  });
}

// With a null older record only the three header values are written and every section is left as
// it was; defaults are not filled in. A caller without an older record has to use
// BSetPrivateDevmodeDefaults.
void VMergePrivateDevmode(PrivateDevmode* out, const DEVMODEW* pub, const PrivateDevmode* older,
                          const UserCountrySource* country) {
  VMergePrivateDevmodeHeader(out, older);
  VConvertAndMergePageDevmode(out, pub, older);
  VConvertAndMergeOutputOptionsDevmode(out, pub, older);
  VConvertAndMergeWatermarkDevmode(out, pub, older);
  VConvertAndMergeResolutionOverrideDevmode(out, pub, older);
  VConvertAndMergeLayoutDevmode(out, pub, older);
  VConvertAndMergeJobStorageDevmode(out, pub, older);
  VConvertAndMergeSourceMediaTextsDevmode(out, pub, older);
  VConvertAndMergePaperSourceDevmode(out, pub, older, country);
  VConvertAndMergeSideOffsetsDevmode(out, pub, older);
  VConvertAndMergeOptionTextDevmode(out, pub, older);
  VConvertAndMergeIdentityTextsDevmode(out, pub, older);
  VConvertAndMergeConvertAPIDevmode(out, pub, older);
  VConvertAndMergeTagPairDevmode(out, pub, older);
  VConvertAndMergeImageShiftDevmode(out, pub, older);
  VConvertAndMergeEntryTableDevmode(out, pub, older);
  VConvertAndMergeProcessingAdjustmentDevmode(out, pub, older);
}
