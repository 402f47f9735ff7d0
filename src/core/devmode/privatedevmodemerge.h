// Merging an older private DEVMODE record into a new one: the header group
// and one merge per section.
//
// Each section merge copies its section from the older record when that
// has the current version and otherwise writes the section's defaults from
// the public DEVMODE.  A few fields follow other rules whatever the
// version: the page merge refreshes copies, collate, TrueType option,
// colour, ICM method and intent and the form name from the public DEVMODE
// and keeps the older record's paper size, length and width; the paper-
// source merge keeps the older record's duplex word.  Every merge does
// nothing for a null output or older record.
#pragma once

#include "core/devmode/privatedevmode.h"
#include "core/devmode/privatedevmodedefaults.h"
#include "platform/gdi/wingdi.h"

// The header (size, signature, version) and, from an older record of the
// current version, the fields kept with it.  The hybrid-path flag at 13980
// is not carried.
void VMergePrivateDevmodeHeader(PrivateDevmode* out, const PrivateDevmode* older);

void VConvertAndMergePageDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                 const PrivateDevmode* older);
void VConvertAndMergeOutputOptionsDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                          const PrivateDevmode* older);
void VConvertAndMergeWatermarkDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                      const PrivateDevmode* older);
void VConvertAndMergeResolutionOverrideDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                               const PrivateDevmode* older);
void VConvertAndMergeLayoutDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                   const PrivateDevmode* older);
void VConvertAndMergeJobStorageDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                       const PrivateDevmode* older);
void VConvertAndMergeSourceMediaTextsDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                             const PrivateDevmode* older);
void VConvertAndMergePaperSourceDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                        const PrivateDevmode* older,
                                        const UserCountrySource* country);
void VConvertAndMergeSideOffsetsDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                        const PrivateDevmode* older);
void VConvertAndMergeOptionTextDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                       const PrivateDevmode* older);
void VConvertAndMergeIdentityTextsDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                          const PrivateDevmode* older);
void VConvertAndMergeConvertAPIDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                       const PrivateDevmode* older);
void VConvertAndMergeTagPairDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                    const PrivateDevmode* older);
void VConvertAndMergeImageShiftDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                       const PrivateDevmode* older);
void VConvertAndMergeEntryTableDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                       const PrivateDevmode* older);
void VConvertAndMergeProcessingAdjustmentDevmode(PrivateDevmode* out, const DEVMODEW* pub,
                                                 const PrivateDevmode* older);

// The header, then every section merge in the stored order: page, output
// options, watermark and resizing, resolution override, layout, job
// storage, source/media and texts, paper source, side offsets, option
// text, identity texts, convert-API, tagged pair, image shift, entry table,
// processing adjustment.  `country` serves the paper-source defaults.
void VMergePrivateDevmode(PrivateDevmode* out, const DEVMODEW* pub, const PrivateDevmode* older,
                          const UserCountrySource* country);
