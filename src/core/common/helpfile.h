// The path of the driver's compiled help file, which the event component is
// told about: the help base name of the component INI file with the user
// interface's two-letter language code, in the temporary folder.
// CQVCommon::GetHelpFilePath builds it.
#pragma once

#include "platform/locale/localeinfo.h"

// Bytes of the help path block, a WCHAR[MAX_PATH].
constexpr size_t kHelpPathBytes = 520;

// The two-letter code of a language for the help file name ("EN" for any
// language without a help file of its own).
const WCHAR* HelpLanguageCode(LANGID language);
