/*
 * Builds the path of the help topic in the temporary folder for the user's interface language. The
 * base name from the component configuration must first be found among the printer's dependent
 * files; then its language letters are replaced and the suffix added. The caller receives the
 * block only on success, and on failure *path is left as it was.
 */
#include "core/common/helpfile.h"

#include "core/common/componentfiles.h"
#include "core/common/cqvcommon.h"
#include "platform/base/wstr.h"
#include "platform/files/fileapi.h"
#include "shared/memory/memory.h"

namespace {

struct LanguageCode {
  WORD primary;
  const WCHAR* code;
};

// Primary languages with a help file of their own.  Chinese and the
// Serbo-Croatian group are told apart by their sublanguage.
constexpr LanguageCode kLanguageCodes[] = {
    {1, u"AR"},  {2, u"BG"},  {3, u"CA"},  {5, u"CS"},  {6, u"DA"},  {7, u"DE"},  {8, u"EL"},
    {9, u"EN"},  {10, u"ES"}, {11, u"FI"}, {12, u"FR"}, {13, u"HE"}, {14, u"HU"}, {16, u"IT"},
    {17, u"JA"}, {18, u"KO"}, {19, u"NL"}, {20, u"NO"}, {21, u"PL"}, {22, u"PT"}, {24, u"RO"},
    {25, u"RU"}, {27, u"SK"}, {29, u"SV"}, {30, u"TH"}, {31, u"TR"}, {33, u"ID"}, {34, u"UK"},
    {36, u"SL"}, {37, u"ET"}, {38, u"LV"}, {39, u"LT"}, {42, u"VI"}, {63, u"KK"},
};

constexpr WORD kLangChinese = 4;
constexpr WORD kLangSerboCroatian = 26;

constexpr WCHAR kHelpFileSuffix[] = u".CHM::/qvhelp.txt";

}  // namespace

const WCHAR* HelpLanguageCode(LANGID language) {
  const WORD primary = PRIMARYLANGID(language);
  const WORD sub = SUBLANGID(language);
  // Chinese is split by sublanguage: 0x0404 has primary 4 and sub 1, giving HT, while 0x0804 has
  // sub 2, giving HC.
  if (primary == kLangChinese) return (sub == 1 || sub == 3 || sub == 5) ? u"HT" : u"HC";
  if (primary == kLangSerboCroatian) return sub == 1 ? u"HR" : u"SR";
  for (const LanguageCode& entry : kLanguageCodes)
    if (entry.primary == primary) return entry.code;
  return u"EN";
}

BOOL CQVCommon::GetHelpFilePath(HANDLE printer, WCHAR** path) {
  if (path == nullptr) return FALSE;
  WCHAR baseName[kComponentNameUnits] = {};
  GetComponentFileName(printer, kHelpComponent, baseName);
  // This test also upper-cases baseName in place, so the file name below is built from capitals.
  if (!BIsInDependentFiles(printer, baseName)) return FALSE;

  // Three characters of the base name, the language, three more from
  // position 5: "QVKST507" in English gives "QVKEN507".
  WCHAR fileName[kComponentNameUnits] = {};
  wstr::Copy(fileName, 4, baseName);
  wstr::Append(fileName, kComponentNameUnits, HelpLanguageCode(GetUserDefaultUILanguage()));
  WCHAR part[4] = {};
  // A base name of five characters or fewer has nothing at position 5, so part stays empty and the
  // name ends after the language code.
  if (wstr::Length(baseName) > 5) wstr::Copy(part, 4, baseName + 5);
  wstr::Append(fileName, kComponentNameUnits, part);
  wstr::Append(fileName, kComponentNameUnits, kHelpFileSuffix);

  auto* text = static_cast<WCHAR*>(ZeroFillBlock(TrackedMalloc(kHelpPathBytes), kHelpPathBytes));
  if (text == nullptr) return FALSE;
  const DWORD tempLength = GetTempPathW(MAX_PATH, text);
  // GetTempPathW answers 0 on failure and the needed size when the buffer is too small, so only a
  // length below MAX_PATH means that the folder was written. The append fails when the file name
  // no longer fits behind it.
  if (tempLength == 0 || tempLength >= MAX_PATH || !wstr::Append(text, MAX_PATH, fileName)) {
    FreeAndNull(&text);
    return FALSE;
  }
  // Whatever it answers: the help path need not exist.
  GetLongPathNameW(text, text, MAX_PATH);
  *path = text;
  return TRUE;
}
