// The vocabulary that the feature models and the job-capabilities features
// exchange: the value words and their codes, the photo adjustment record
// with its text form and parser, and the readers of a feature's value from
// the printer data.
//
// Words are compared exactly, with case.  Nothing here throws on its own
// account: a failure is FALSE, an empty text or no record.
#pragma once

#include <memory>
#include <string>

#include "core/features/pointerlist.h"
#include "platform/base/windef.h"
#include "shared/strings/multitypestring.h"

namespace DataDictionary {

// Level codes of the adjustment words: 0 "disabled" to 9 "invalid".
constexpr int kLevelNotRecognised = 10;
// Codes of the true/false words.
constexpr int kFlagTrue = 1;
constexpr int kFlagFalse = 0;
constexpr int kFlagNotRecognised = -1;
// Codes of the location words.
constexpr int kLocationDevice = 0;
constexpr int kLocationHost = 1;
constexpr int kLocationNone = 2;
constexpr int kLocationNotRecognised = 3;

// The adjustment levels of one image type; all "not recognised" until given.
struct AdjustmentLevels {
  int contrast = kLevelNotRecognised;
  int shadowDetail = kLevelNotRecognised;
  int sharpening = kLevelNotRecognised;
  int smoothing = kLevelNotRecognised;
  int keenEdge = kLevelNotRecognised;
  int redEye = kFlagNotRecognised;
  int petEye = kFlagNotRecognised;
};

// How images of one type ("photo") are to be adjusted.
struct ImageAdjustment {
  Cantavel::MultiTypeString name;
  BYTE hasSettings = 0;  // the levels were given
  int location = kLocationNotRecognised;  // of the colour-space conversion
  AdjustmentLevels levels;
};

}  // namespace DataDictionary

using ImageAdjustmentList = PointerList<DataDictionary::ImageAdjustment*>;

// Word tables: text to code (anything else: the "other" code), and code to
// text (an unknown code: empty).
int TrueFalseFromText(const Cantavel::MultiTypeString& text);  // "true"/"1" 1, "false"/"0" 0, -1
Cantavel::MultiTypeString TrueFalseToText(int code);           // -1 "maybe", 0 "false", 1 "true"
int DeviceHostFromText(const Cantavel::MultiTypeString& text);  // "device" 0, "host" 1, "none" 2, 3
Cantavel::MultiTypeString DeviceHostToText(int code);
int EnabledDisabledFromText(const Cantavel::MultiTypeString& text);  // "enabled" 0, "disabled" 1, 2
Cantavel::MultiTypeString EnabledDisabledToText(int code);
int FaceUpDownFromText(const Cantavel::MultiTypeString& text);  // "FaceUp" 0, "FaceDown" 1, 2
Cantavel::MultiTypeString FaceUpDownToText(int code);
// "disabled" 0, "lower3" 1, "lower" 2, "low" 3, "middle" 4, "high" 5,
// "higher" 6, "higher3" 7, "useDefaults" 8, "invalid" 9, other 10.
int AdjustmentLevelFromText(const Cantavel::MultiTypeString& text);
Cantavel::MultiTypeString AdjustmentLevelToText(int code);

// No level is "not recognised" and both flags are true or false.
BOOL AreAdjustmentLevelsKnown(const DataDictionary::AdjustmentLevels& levels);
// A name, a known location and known levels.
BOOL IsImageAdjustmentUsable(const DataDictionary::ImageAdjustment& record);

// "Contrast:high ShadowDetail:middle Sharpening:low Smoothing:low
// KeenEdge:middle RedEye:true PetEye:false", or empty when the levels are
// not all known.
Cantavel::MultiTypeString AdjustmentLevelsToText(const DataDictionary::AdjustmentLevels& levels);
// name "(" location ")" "(" levels when given ")".
Cantavel::MultiTypeString ImageAdjustmentToText(const DataDictionary::ImageAdjustment& record);
// "[" record "]" for each record whose text is not empty.
Cantavel::MultiTypeString ImageAdjustmentListToText(const ImageAdjustmentList& list);

// Key:word pairs separated by spaces into `levels` (reset first); TRUE when
// they leave every level known.
BOOL ParseAdjustmentLevels(const Cantavel::MultiTypeString& text,
                           DataDictionary::AdjustmentLevels& levels);
// One record "name(location)" or "name(location)(levels)"; none for another
// shape, an empty name or an unknown location.
std::unique_ptr<DataDictionary::ImageAdjustment> ParseImageAdjustment(
    const Cantavel::MultiTypeString& text);
// Bracketed records into `list` (emptied first); a malformed record is
// skipped.  TRUE for an empty text, when a record was appended, or when the
// text could be split at all.
BOOL ParseImageAdjustmentList(const Cantavel::MultiTypeString& text, ImageAdjustmentList& list);
// The last record of that name, owned by the list; NULL when none.
const DataDictionary::ImageAdjustment* FindImageAdjustment(const ImageAdjustmentList& list,
                                                           const Cantavel::MultiTypeString& name);

// The largest printer-data value of a feature that is read.
constexpr DWORD kFeatureValueMaxBytes = 0x7FFDEF00;

// A feature's printer-data value under `key`, as UTF-16 text up to its
// first NUL, read whole within its real size.  0xFFFFFFFF without a
// printer; otherwise the status of the read (ERROR_SUCCESS, the spooler's
// error, ERROR_MORE_DATA for a value over kFeatureValueMaxBytes).  `text`
// is set on ERROR_SUCCESS only.
DWORD GetPrinterDataExMultiTypeString(HANDLE printer, const WCHAR* valueName,
                                      Cantavel::MultiTypeString& text, const WCHAR* key);
// The same for a value that holds ANSI bytes: the bytes up to the first NUL.
DWORD GetPrinterDataExAnsiString(HANDLE printer, const WCHAR* key, const WCHAR* valueName,
                                 std::string& text);
// The feature's value under "PrinterDriverData\XMLData"; TRUE when it was
// read.
BOOL ReadXMLDataValue(HANDLE printer, const WCHAR* featureName, Cantavel::MultiTypeString& text);
