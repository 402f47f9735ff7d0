/*
 * Turns feature values between their text, their codes and a record, and reads them from the
 * printer data. CodeOf and TextOf search the small word tables behind the pairs of word functions.
 * The adjustment text nests three layers, and each parser splits off one of them: the list at
 * "[]", a record at "()", the levels at " :". The writers build the same layers from the inside
 * out. kLevelFields drives the writing, parsing and checking of the levels alike, so the three
 * agree on keys and order.
 */
#include "core/features/datadictionary.h"

#include <new>
#include <vector>

#include "platform/base/winerror.h"
#include "shared/sizedvalue.h"

using Cantavel::MultiTypeString;
using DataDictionary::AdjustmentLevels;
using DataDictionary::ImageAdjustment;

namespace {

struct Word {
  const char* text;
  int code;
};

// The code of the first word that equals the text, else `other`.
template <size_t N>
int CodeOf(const Word (&table)[N], const MultiTypeString& text, int other) {
  for (const Word& word : table) {
    if (text.Equals(MultiTypeString(word.text))) return word.code;
  }
  return other;
}

// The first word of the code; empty for an unknown code.
template <size_t N>
MultiTypeString TextOf(const Word (&table)[N], int code) {
  for (const Word& word : table) {
    if (word.code == code) return MultiTypeString(word.text);
  }
  return MultiTypeString();
}

const Word kTrueFalseWords[] = {{"true", 1}, {"1", 1}, {"false", 0}, {"0", 0}};
// Reading and writing have separate tables here, since "1" and "0" are read but never written.
// "maybe" is written for -1 and is not among the words read, so it comes back as -1 through the
// fallback of CodeOf.
const Word kTrueFalseTexts[] = {{"maybe", -1}, {"false", 0}, {"true", 1}};
const Word kDeviceHostWords[] = {{"device", 0}, {"host", 1}, {"none", 2}};
const Word kEnabledDisabledWords[] = {{"enabled", 0}, {"disabled", 1}};
const Word kFaceUpDownWords[] = {{"FaceUp", 0}, {"FaceDown", 1}};
// "invalid" is a word with a code of its own, 9, apart from the 10 for text that matches no word.
// A level that reads "invalid" therefore counts as known in AreAdjustmentLevelsKnown.
const Word kLevelWords[] = {{"disabled", 0}, {"lower3", 1},  {"lower", 2},       {"low", 3},
                            {"middle", 4},   {"high", 5},    {"higher", 6},      {"higher3", 7},
                            {"useDefaults", 8}, {"invalid", 9}};

// The key of each level field, in the order of the text form.
enum class LevelKind { kLevel, kFlag };
// The kind selects both the word table and the value that means not recognised. A new row makes
// its key required in a levels text, since a key that is left out keeps its default and fails the
// final check.
struct LevelField {
  const char* key;
  int AdjustmentLevels::*field;
  LevelKind kind;
};
const LevelField kLevelFields[] = {
    {"Contrast", &AdjustmentLevels::contrast, LevelKind::kLevel},
    {"ShadowDetail", &AdjustmentLevels::shadowDetail, LevelKind::kLevel},
    {"Sharpening", &AdjustmentLevels::sharpening, LevelKind::kLevel},
    {"Smoothing", &AdjustmentLevels::smoothing, LevelKind::kLevel},
    {"KeenEdge", &AdjustmentLevels::keenEdge, LevelKind::kLevel},
    {"RedEye", &AdjustmentLevels::redEye, LevelKind::kFlag},
    {"PetEye", &AdjustmentLevels::petEye, LevelKind::kFlag},
};

// The pieces of a text between the delimiter characters.
std::vector<MultiTypeString> Pieces(const MultiTypeString& text, const char* delimiters,
                                    BOOL* split = nullptr) {
  std::vector<MultiTypeString> pieces;
  const BOOL done = text.Split(MultiTypeString(delimiters), pieces);
  if (split != nullptr) *split = done;
  return pieces;
}

}  // namespace

int TrueFalseFromText(const MultiTypeString& text) {
  return CodeOf(kTrueFalseWords, text, DataDictionary::kFlagNotRecognised);
}
MultiTypeString TrueFalseToText(int code) { return TextOf(kTrueFalseTexts, code); }

int DeviceHostFromText(const MultiTypeString& text) {
  return CodeOf(kDeviceHostWords, text, DataDictionary::kLocationNotRecognised);
}
MultiTypeString DeviceHostToText(int code) { return TextOf(kDeviceHostWords, code); }

// The 2 lies outside the table, so EnabledDisabledToText turns it into an empty text.
int EnabledDisabledFromText(const MultiTypeString& text) {
  return CodeOf(kEnabledDisabledWords, text, 2);
}
MultiTypeString EnabledDisabledToText(int code) { return TextOf(kEnabledDisabledWords, code); }

int FaceUpDownFromText(const MultiTypeString& text) { return CodeOf(kFaceUpDownWords, text, 2); }
MultiTypeString FaceUpDownToText(int code) { return TextOf(kFaceUpDownWords, code); }

int AdjustmentLevelFromText(const MultiTypeString& text) {
  return CodeOf(kLevelWords, text, DataDictionary::kLevelNotRecognised);
}
MultiTypeString AdjustmentLevelToText(int code) { return TextOf(kLevelWords, code); }

BOOL AreAdjustmentLevelsKnown(const AdjustmentLevels& levels) {
  for (const LevelField& f : kLevelFields) {
    const int value = levels.*(f.field);
    // The two kinds have different marks for "not recognised", 10 for a level and -1 for a flag,
    // so the kind must be looked at first.
    if (f.kind == LevelKind::kLevel ? value == DataDictionary::kLevelNotRecognised
                                    : value == DataDictionary::kFlagNotRecognised) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOL IsImageAdjustmentUsable(const ImageAdjustment& record) {
  return !record.name.IsEmpty() && record.location != DataDictionary::kLocationNotRecognised &&
         AreAdjustmentLevelsKnown(record.levels);
}

MultiTypeString AdjustmentLevelsToText(const AdjustmentLevels& levels) {
  MultiTypeString text;
  // One unknown field empties the whole text; ParseAdjustmentLevels would answer FALSE for a text
  // that lacks a field.
  if (!AreAdjustmentLevelsKnown(levels)) return text;
  for (const LevelField& f : kLevelFields) {
    if (!text.IsEmpty()) text.Append(" ");
    text.Append(f.key);
    text.Append(":");
    const int value = levels.*(f.field);
    const MultiTypeString word =
        f.kind == LevelKind::kLevel ? AdjustmentLevelToText(value) : TrueFalseToText(value);
    text.Append(word.c_str());
  }
  return text;
}

// The second pair of parentheses is written even without settings, as in "photo(host)()".
// ParseImageAdjustment drops the empty piece, counts two parts and leaves hasSettings at 0.
MultiTypeString ImageAdjustmentToText(const ImageAdjustment& record) {
  MultiTypeString text;
  text.Append(record.name.c_str());
  text.Append("(");
  text.Append(DeviceHostToText(record.location).c_str());
  text.Append(")(");
  if (record.hasSettings) text.Append(AdjustmentLevelsToText(record.levels).c_str());
  text.Append(")");
  return text;
}

MultiTypeString ImageAdjustmentListToText(const ImageAdjustmentList& list) {
  MultiTypeString text;
  for (const ImageAdjustment* record : list) {
    const MultiTypeString one = ImageAdjustmentToText(*record);
    if (one.IsEmpty()) continue;
    text.Append("[");
    text.Append(one.c_str());
    text.Append("]");
  }
  return text;
}

BOOL ParseAdjustmentLevels(const MultiTypeString& text, AdjustmentLevels& levels) {
  // The reset makes a missing key show up as not recognised instead of keeping a value that the
  // caller had there before.
  levels = AdjustmentLevels();
  const std::vector<MultiTypeString> pieces = Pieces(text, " :");
  // Keys and words alternate, so the seven pairs make 14 pieces; an odd count means that a key or
  // a word has no partner.
  if (pieces.empty() || pieces.size() % 2 != 0) return FALSE;
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    for (const LevelField& f : kLevelFields) {
      // An unknown key matches no row and is passed over. A repeated key overwrites the earlier
      // one, so the last counts.
      if (!pieces[i].Equals(MultiTypeString(f.key))) continue;
      levels.*(f.field) = f.kind == LevelKind::kLevel ? AdjustmentLevelFromText(pieces[i + 1])
                                                      : TrueFalseFromText(pieces[i + 1]);
    }
  }
  return AreAdjustmentLevelsKnown(levels);
}

std::unique_ptr<ImageAdjustment> ParseImageAdjustment(const MultiTypeString& text) {
  std::vector<MultiTypeString> parts;
  for (MultiTypeString& piece : Pieces(text, "()")) {
    // Empty pieces go before the count, so that the parts are name, location and levels by
    // position. "(host)" leaves one part and is refused.
    if (!piece.IsEmpty()) parts.push_back(std::move(piece));
  }
  if (parts.size() < 2 || parts.size() > 3) return nullptr;
  const int location = DeviceHostFromText(parts[1]);
  if (parts[0].IsEmpty() || location == DataDictionary::kLocationNotRecognised) return nullptr;
  std::unique_ptr<ImageAdjustment> record(new (std::nothrow) ImageAdjustment);
  if (!record) return nullptr;
  record->name = parts[0];
  record->location = location;
  // Levels that do not parse do not cost the record: it is returned with hasSettings 0 and perhaps
  // some levels filled. IsImageAdjustmentUsable rejects it later, because it tests the levels and
  // not hasSettings.
  if (parts.size() == 3) record->hasSettings = ParseAdjustmentLevels(parts[2], record->levels) ? 1 : 0;
  return record;
}

BOOL ParseImageAdjustmentList(const MultiTypeString& text, ImageAdjustmentList& list) {
  list.DeleteAll();
  if (text.IsEmpty()) return TRUE;
  BOOL split = FALSE;
  bool appended = false;
  for (const MultiTypeString& piece : Pieces(text, "[]", &split)) {
    if (list.Append(ParseImageAdjustment(piece))) appended = true;
  }
  // TRUE does not promise a record in the list. When nothing was appended, the answer is only
  // whether the text could be split, so a caller still has to search the list.
  return appended ? TRUE : split;
}

const ImageAdjustment* FindImageAdjustment(const ImageAdjustmentList& list,
                                           const MultiTypeString& name) {
  const ImageAdjustment* found = nullptr;
  for (const ImageAdjustment* record : list) {
    if (record->name.Equals(name)) found = record;
  }
  return found;
}

DWORD GetPrinterDataExMultiTypeString(HANDLE printer, const WCHAR* valueName,
                                      MultiTypeString& text, const WCHAR* key) {
  // This differs from ERROR_SUCCESS, so a caller may pass a null handle unchecked and treat the
  // result like any failed read.
  if (printer == nullptr) return 0xFFFFFFFFu;
  SizedValue value;
  const DWORD status =
      ReadSizedValue(PrinterDataValue(printer, key, valueName), &value, kFeatureValueMaxBytes);
  if (status != ERROR_SUCCESS) return status;
  if (!text.AssignWide(value.Text().c_str())) return ERROR_NOT_ENOUGH_MEMORY;
  return ERROR_SUCCESS;
}

// The key comes before the value name here and after it in GetPrinterDataExMultiTypeString. Both
// are const WCHAR*, so the compiler does not notice a swap.
DWORD GetPrinterDataExAnsiString(HANDLE printer, const WCHAR* key, const WCHAR* valueName,
                                 std::string& text) {
  if (printer == nullptr) return 0xFFFFFFFFu;
  SizedValue value;
  const DWORD status =
      ReadSizedValue(PrinterDataValue(printer, key, valueName), &value, kFeatureValueMaxBytes);
  if (status != ERROR_SUCCESS) return status;
  const char* bytes = value.block.get<const char>();
  // The loop stops at value.bytes as well as at a NUL, since stored data need not end in one. Five
  // bytes "ab", NUL, "cd" give the length 2 and the text "ab".
  DWORD length = 0;
  while (bytes != nullptr && length < value.bytes && bytes[length] != 0) ++length;
  text.assign(bytes != nullptr ? bytes : "", length);
  return ERROR_SUCCESS;
}

BOOL ReadXMLDataValue(HANDLE printer, const WCHAR* featureName, MultiTypeString& text) {
  return GetPrinterDataExMultiTypeString(printer, featureName, text,
                                         u"PrinterDriverData\\XMLData") == ERROR_SUCCESS;
}
