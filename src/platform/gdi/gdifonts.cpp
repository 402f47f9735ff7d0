// GDI fonts and the screen device context over FreeType and fontconfig.
// Contexts and fonts are objects of one process-wide table; a handle is the
// address of its object and is checked against the table on every call.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/wingdi.h"
#include "platform/nls/winnls.h"

namespace {

// Serves GDI-style font calls: a LOGFONT is matched to a TrueType file by fontconfig, opened with
// FreeType, selected into a context and then measured, rendered or read as raw bytes.
// CreateFontIndirectW goes through ChooseFile and MatchFile; the measuring and rendering calls go
// through FaceFor, which may switch to a fallback face, and Prepare, which sets size and transform
// on the face. Contexts, fonts, scripted failures and the FreeType library live in one State. The
// exported functions take its mutex and the helpers rely on it being held, so a helper must not
// lock it again.
constexpr LONG kDefaultEm = 16;
constexpr double kPi = 3.14159265358979323846;
// The slant that FreeType's own oblique synthesis uses.
constexpr double kSyntheticSlant = 0.2126;

// A face that fills in characters the font's own face lacks.
struct FallbackFace {
  // Path and index together identify the face, because one font collection file can hold several;
  // FaceFor compares both before it opens a file again.
  std::string path;
  int index = 0;
  FT_Face face = nullptr;
};

// Has no destructor that closes its faces: once `face` or a fallback is open, the object has to
// end in DestroyFont, or the face must be closed by hand as CreateFontIndirectW does on its error
// path.
struct FontObject {
  LOGFONTW lf{};
  std::string path;
  FT_Face face = nullptr;
  // Kept in step by SelectObject and ReleaseDC; DeleteObject refuses the font until this is back
  // at 0.
  unsigned selections = 0;  // contexts that hold it selected
  std::vector<FallbackFace> fallbacks;
  // Fallback of each character asked for that the face lacks: an index
  // into `fallbacks`, or -1 when no installed font has it.
  std::map<UINT, int> fallbackOf;
};

// Closes the fallbacks as well as the own face. The FreeType library must still be open, and the
// caller takes the font out of State::fonts or is tearing that set down.
void DestroyFont(FontObject* font) {
  for (FallbackFace& f : font->fallbacks) FT_Done_Face(f.face);
  if (font->face != nullptr) FT_Done_Face(font->face);
  delete font;
}

struct DCObject {
  FontObject* font = nullptr;  // NULL: the stock font
};

// The stock font of every context: no file, no metrics.
struct StockFont {
} g_stockFont;

// Counts down in ShouldFail. With skip 2 and count 1, two calls pass, the third fails, and later
// ones pass again.
struct Failure {
  unsigned skip = 0;
  unsigned count = 0;
};

struct State {
  std::mutex mutex;
  FT_Library library = nullptr;
  // Set after FcInit succeeded, so that the destructor calls FcFini only when there is something
  // to close.
  bool fontconfigReady = false;
  std::set<DCObject*> dcs;
  std::set<FontObject*> fonts;
  std::map<gdi_testing::FontCall, Failure> failures;
  bool overrideData = false;
  std::vector<std::uint8_t> overrideBytes;

  // Faces go before the library, because FT_Done_FreeType destroys the faces that are still open
  // and a later FT_Done_Face would touch freed memory.
  ~State() {
    for (FontObject* f : fonts) DestroyFont(f);
    for (DCObject* dc : dcs) delete dc;
    if (library != nullptr) FT_Done_FreeType(library);
    if (fontconfigReady) FcFini();
  }
};

// Built on first use, so it is ready even for a call made while other static objects are being
// constructed.
State& S() {
  static State state;
  return state;
}

// Called with the lock held: TRUE when the call is to fail now.
bool ShouldFail(gdi_testing::FontCall call) {
  auto it = S().failures.find(call);
  if (it == S().failures.end() || it->second.count == 0) return false;
  // The skips are used up before the count is touched, which lets a test aim at the nth call.
  if (it->second.skip > 0) {
    --it->second.skip;
    return false;
  }
  --it->second.count;
  return true;
}

// The handle is only compared with the table and not dereferenced, so a stale or foreign value
// yields NULL instead of a read through a bad pointer.
DCObject* FindDC(HDC hdc) {
  auto* dc = reinterpret_cast<DCObject*>(hdc);
  return S().dcs.count(dc) != 0 ? dc : nullptr;
}

// Checks like FindDC. The stock font is not in the set, so its handle gives NULL here;
// SelectObject tests for it first, and DeleteObject answers FALSE for it.
FontObject* FindFont(HGDIOBJ h) {
  auto* f = reinterpret_cast<FontObject*>(h);
  return S().fonts.count(f) != 0 ? f : nullptr;
}

// The address of g_stockFont serves purely as a unique handle value that no heap-allocated font
// can share.
HGDIOBJ StockHandle() { return reinterpret_cast<HGDIOBJ>(&g_stockFont); }

// The font selected into a context, or NULL (unknown context, stock font).
FontObject* SelectedFont(HDC hdc) {
  // Both reasons for NULL look alike to the callers, so measuring, rendering and font data fail on
  // a context that still has the stock font.
  DCObject* dc = FindDC(hdc);
  return dc != nullptr ? dc->font : nullptr;
}

// Stops at the terminator or at maxUnits, whichever comes first, so an unterminated face name is
// not overrun. Empty text and a failed conversion both give an empty string.
std::string Utf8(const WCHAR* text, size_t maxUnits) {
  size_t n = 0;
  while (n < maxUnits && text[n] != 0) ++n;
  if (n == 0) return {};
  // The first call only measures. As the length is passed explicitly, the byte count holds no
  // terminator and fits the string exactly.
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
  return out;
}

bool FontconfigReady() {
  State& s = S();
  if (!s.fontconfigReady) {
    // A failed start is not remembered, so the next match tries again.
    if (FcInit() != FcTrue) return false;
    s.fontconfigReady = true;
  }
  return true;
}

// The language whose characters a GDI character set stands for; NULL for
// the sets that name no script (ANSI, default, symbol, OEM).
const char* LanguageOfCharSet(BYTE charSet) {
  static const struct {
    BYTE charSet;
    const char* language;
  } kLanguages[] = {
      {SHIFTJIS_CHARSET, "ja"}, {129, "ko"}, {134, "zh-cn"}, {136, "zh-tw"},
      {161, "el"},              {162, "tr"}, {163, "vi"},    {177, "he"},
      {178, "ar"},              {186, "lt"}, {204, "ru"},    {THAI_CHARSET, "th"},
      {238, "pl"},
  };
  // One language stands in for the whole character set. A NULL answer makes ChooseFile leave out
  // its two language passes and go by the face name alone.
  for (const auto& l : kLanguages)
    if (l.charSet == charSet) return l.language;
  return nullptr;
}

// What a match asks fontconfig for besides weight, slant and TrueType
// outlines: the face name (when `family`), a language whose characters the
// font must hold, a character it must hold.
struct MatchRequest {
  bool family = true;
  const char* language = nullptr;
  UINT character = 0;  // 0: none
};

// The installed TrueType file that fontconfig matches to the description
// and the request.  FALSE when fontconfig has none, or the one it answers
// does not hold the language or the character asked for.
bool MatchFile(const LOGFONTW& lf, const MatchRequest& request, std::string* path, int* index) {
  if (!FontconfigReady()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  const std::string family = Utf8(lf.lfFaceName, LF_FACESIZE);
  // With no family in the pattern the defaults added further down choose one, which lets the
  // language or the character decide the match.
  if (request.family && !family.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Weight 0 means "don't care" and becomes FW_NORMAL; other values are clamped to 1..1000, so -5
  // becomes 1 and 2000 becomes 1000, before the conversion to fontconfig's own weight scale.
  const LONG weight = lf.lfWeight == 0 ? FW_NORMAL : std::clamp<LONG>(lf.lfWeight, 1, 1000);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(static_cast<int>(weight)));
  FcPatternAddInteger(pattern, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
  if (request.language != nullptr) {
    FcLangSet* languages = FcLangSetCreate();
    if (languages != nullptr) {
      FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>(request.language));
      // The pattern keeps its own copy, so the set is destroyed right after. Should the creation
      // fail, the match runs without the wish, but the check on the answer still demands the
      // language.
      FcPatternAddLangSet(pattern, FC_LANG, languages);
      FcLangSetDestroy(languages);
    }
  }
  if (request.character != 0) {
    FcCharSet* characters = FcCharSetCreate();
    if (characters != nullptr) {
      FcCharSetAddChar(characters, request.character);
      FcPatternAddCharSet(pattern, FC_CHARSET, characters);
      FcCharSetDestroy(characters);
    }
  }
  // FcFontMatch expects both substitutions to have been run on the pattern: the first applies the
  // configured aliases and rules, the second fills in what is still unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // Returns the closest font even when it misses parts of the request, since pattern entries are
  // preferences and not filters. That is why format, language and character are tested again on
  // the answer.
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  FcChar8* file = nullptr;
  FcChar8* format = nullptr;
  int faceIndex = 0;
  // `file` and `format` point into `match`, so the path has to be copied out before
  // FcPatternDestroy(match).
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(match, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
            std::strcmp(reinterpret_cast<const char*>(format), "TrueType") == 0;
  if (ok && request.language != nullptr) {
    FcLangSet* languages = nullptr;
    // A font for the same language in another territory is accepted; only an entirely different
    // language is turned down.
    ok = FcPatternGetLangSet(match, FC_LANG, 0, &languages) == FcResultMatch &&
         FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(request.language)) !=
             FcLangDifferentLang;
  }
  if (ok && request.character != 0) {
    FcCharSet* characters = nullptr;
    ok = FcPatternGetCharSet(match, FC_CHARSET, 0, &characters) == FcResultMatch &&
         FcCharSetHasChar(characters, request.character) == FcTrue;
  }
  if (ok) {
    // The result is not tested: an answer without an index leaves faceIndex at 0, the first face
    // of the file.
    FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex);
    *path = reinterpret_cast<const char*>(file);
    *index = faceIndex;
  }
  FcPatternDestroy(match);
  return ok;
}

// The font file for a LOGFONT as GDI's mapper chooses it: the face asked
// for when it holds the script of the character set, otherwise a font that
// does (the character set outweighs the face name); the face asked for when
// no installed font holds that script.
bool ChooseFile(const LOGFONTW& lf, std::string* path, int* index) {
  // Up to three passes, each looser than the last. For THAI_CHARSET with a Latin-only face, the
  // first finds no "th" in the answer, the second drops the face name and takes a font that holds
  // "th", and the third is reached only when none does.
  const char* language = LanguageOfCharSet(lf.lfCharSet);
  if (language != nullptr) {
    MatchRequest named;
    named.language = language;
    if (MatchFile(lf, named, path, index)) return true;
    MatchRequest script;
    script.family = false;
    script.language = language;
    if (MatchFile(lf, script, path, index)) return true;
  }
  return MatchFile(lf, MatchRequest{}, path, index);
}

// The face that draws `ch` and its glyph: the font's own face when it has
// the character, else the installed font that fontconfig finds holding it
// (kept with the font for the next call), else the own face's .notdef.
FT_Face FaceFor(FontObject* font, UINT ch, FT_UInt* glyph) {
  *glyph = FT_Get_Char_Index(font->face, ch);
  // Glyph 0 is .notdef, so a non-zero index means the own face has the character. Character 0
  // stops here as well, since MatchRequest uses 0 for "no character" and could not ask for it.
  if (*glyph != 0 || ch == 0) return font->face;
  auto known = font->fallbackOf.find(ch);
  int which = -1;
  // Misses are remembered as -1 too, which spares a fontconfig search every time an unavailable
  // character is measured.
  if (known != font->fallbackOf.end()) {
    which = known->second;
  } else {
    MatchRequest request;
    request.character = ch;
    std::string path;
    int index = 0;
    // An answer naming the font's own file is of no help, as its face has just been found to lack
    // the character; `which` then stays -1.
    if (MatchFile(font->lf, request, &path, &index) && path != font->path) {
      // Several characters often lead to the same font, so a face that is already open is reused
      // instead of being opened once per character.
      for (size_t i = 0; i < font->fallbacks.size(); ++i)
        if (font->fallbacks[i].path == path && font->fallbacks[i].index == index)
          which = static_cast<int>(i);
      FT_Face face = nullptr;
      if (which < 0 && FT_New_Face(S().library, path.c_str(), index, &face) == 0) {
        // The same demands as on a main font: a face that is not a scalable SFNT is closed at once
        // and the character is recorded as having no fallback.
        if (FT_IS_SFNT(face) && FT_IS_SCALABLE(face)) {
          font->fallbacks.push_back(FallbackFace{path, index, face});
          which = static_cast<int>(font->fallbacks.size() - 1);
        } else {
          FT_Done_Face(face);
        }
      }
    }
    font->fallbackOf[ch] = which;
  }
  if (which < 0) return font->face;
  FT_Face face = font->fallbacks[static_cast<size_t>(which)].face;
  const FT_UInt g = FT_Get_Char_Index(face, ch);
  // fontconfig's character data and the face's character map can disagree. *glyph is still 0 here,
  // so the caller draws the own face's .notdef.
  if (g == 0) return font->face;
  *glyph = g;
  return face;
}

// Em height in 26.6 pixels for the LOGFONT height.
FT_F26Dot6 EmOf(const LOGFONTW& lf, FT_Face face) {
  // A negative height is the em itself: -12 gives 12 * 64 = 768. Widening before the negation
  // keeps the lowest 32-bit height from overflowing.
  if (lf.lfHeight < 0) return static_cast<FT_F26Dot6>(-static_cast<int64_t>(lf.lfHeight)) * 64;
  if (lf.lfHeight == 0) return kDefaultEm * 64;
  // A positive height is the cell, ascender to descender, and is scaled down to the em. Height 20
  // with ascender 1900, descender -500 and 2048 units per em gives 20 * 64 * 2048 / 2400, rounded
  // to 1092, or about 17.06 pixels. A face without a usable cell takes the height as its em.
  const int cellUnits = face->ascender - face->descender;
  if (cellUnits <= 0) return static_cast<FT_F26Dot6>(lf.lfHeight) * 64;
  return static_cast<FT_F26Dot6>(
      std::llround(static_cast<double>(lf.lfHeight) * 64.0 * face->units_per_EM / cellUnits));
}

// Sets the font's em and the transform (escapement, synthetic slant,
// caller's matrix) on `face`, the font's own face or one of its fallbacks.
bool Prepare(FontObject* font, FT_Face face, bool turned, const MAT2* mat) {
  // Measured on the own face even when `face` is a fallback, so substituted characters get the
  // same em as their neighbours. The lower limit of 64 is one pixel.
  FT_F26Dot6 em = EmOf(font->lf, font->face);
  if (em < 64) em = 64;
  // At 72 dpi a point equals a pixel, so the em in 26.6 pixels can be passed as a point size. Size
  // and transform stay on the face afterwards, which is why each glyph load is preceded by a
  // Prepare call.
  if (FT_Set_Char_Size(face, 0, em, 72, 72) != 0) return false;
  // m = caller x rotation x slant, as doubles in the y-up frame.
  double m[4] = {1, 0, 0, 1};  // xx, xy, yx, yy
  // The slant is added only when italic was asked for and the chosen face is upright; a true
  // italic would otherwise lean twice.
  if (font->lf.lfItalic != 0 && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0)
    m[1] = kSyntheticSlant;
  if (turned) {
    // lfEscapement counts tenths of a degree, so 900 is a quarter turn; with the y axis up a
    // positive angle turns counterclockwise.
    const double a = font->lf.lfEscapement / 10.0 * kPi / 180.0;
    const double c = std::cos(a), sn = std::sin(a);
    // The rotation is multiplied from the left, so the glyph is slanted first and turned
    // afterwards. The other order would shear it along the turned axes.
    const double r[4] = {c * m[0] - sn * m[2], c * m[1] - sn * m[3], sn * m[0] + c * m[2],
                         sn * m[1] + c * m[3]};
    std::copy(r, r + 4, m);
  }
  if (mat != nullptr) {
    // FIXED is a whole part plus a fraction in 65536ths: value 1 with fract 32768 is 1.5.
    auto fx = [](FIXED f) { return f.value + f.fract / 65536.0; };
    // eM21 comes before eM12 because MAT2 names its off-diagonal members the other way round from
    // FreeType: eM21 is the share of y in x, which is FreeType's xy.
    const double u[4] = {fx(mat->eM11), fx(mat->eM21), fx(mat->eM12), fx(mat->eM22)};
    const double r[4] = {u[0] * m[0] + u[1] * m[2], u[0] * m[1] + u[1] * m[3],
                         u[2] * m[0] + u[3] * m[2], u[2] * m[1] + u[3] * m[3]};
    std::copy(r, r + 4, m);
  }
  FT_Matrix matrix;
  matrix.xx = static_cast<FT_Fixed>(std::llround(m[0] * 65536.0));
  matrix.xy = static_cast<FT_Fixed>(std::llround(m[1] * 65536.0));
  matrix.yx = static_cast<FT_Fixed>(std::llround(m[2] * 65536.0));
  matrix.yy = static_cast<FT_Fixed>(std::llround(m[3] * 65536.0));
  // FreeType copies the matrix, so a local variable will do.
  FT_Set_Transform(face, &matrix, nullptr);
  return true;
}

// Unhinted advance of one character at the font's em, in whole pixels.
bool AdvanceOf(FontObject* font, UINT ch, LONG* advance) {
  // Reads the linear advance, which FT_Set_Transform leaves alone, so a slanted font has the same
  // widths as an upright one. It is in 16.16 pixels: 7.5 pixels round to 8. The call replaces the
  // transform and the loaded glyph of the face.
  FT_UInt glyph = 0;
  FT_Face face = FaceFor(font, ch, &glyph);
  if (!Prepare(font, face, false, nullptr)) return false;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
  *advance = static_cast<LONG>(std::lround(face->glyph->linearHoriAdvance / 65536.0));
  return true;
}

// Converts the em back to a cell height. For the 1092 of the example in EmOf: 2400 * 17.0625 /
// 2048 is about 19.995, which rounds to the requested 20. The lower limit of 1 keeps a face
// without an em size from dividing by zero.
LONG CellHeightOf(FontObject* font) {
  FT_Face face = font->face;
  const double em = EmOf(font->lf, face) / 64.0;
  return static_cast<LONG>(
      std::lround((face->ascender - face->descender) * em / std::max<int>(face->units_per_EM, 1)));
}

}  // namespace

extern "C" HDC GetDC(HWND hWnd) {
  std::lock_guard<std::mutex> lock(S().mutex);
  // Only the screen context, a NULL window, is offered. The window is tested first, so a refused
  // call does not use up a scripted failure.
  if (hWnd != nullptr || ShouldFail(gdi_testing::FontCall::GetDC)) return nullptr;
  auto* dc = new DCObject;
  S().dcs.insert(dc);
  return reinterpret_cast<HDC>(dc);
}

extern "C" int ReleaseDC(HWND, HDC hDC) {
  std::lock_guard<std::mutex> lock(S().mutex);
  DCObject* dc = FindDC(hDC);
  if (dc == nullptr) return 0;
  // Gives up the hold on the selected font, which could otherwise never be deleted once its
  // context is gone.
  if (dc->font != nullptr) --dc->font->selections;
  S().dcs.erase(dc);
  delete dc;
  return 1;
}

extern "C" HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
  std::lock_guard<std::mutex> lock(S().mutex);
  if (lplf == nullptr || ShouldFail(gdi_testing::FontCall::CreateFontIndirect)) return nullptr;
  State& s = S();
  // The library is opened with the first font and kept for all later ones. On failure the pointer
  // goes back to NULL so that the next call tries again.
  if (s.library == nullptr && FT_Init_FreeType(&s.library) != 0) {
    s.library = nullptr;
    return nullptr;
  }
  auto font = std::make_unique<FontObject>();
  font->lf = *lplf;
  // Forces a terminator into the copy; the caller's array may be filled to its last character.
  font->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  int index = 0;
  if (!ChooseFile(font->lf, &font->path, &index)) return nullptr;
  if (FT_New_Face(s.library, font->path.c_str(), index, &font->face) != 0) return nullptr;
  if (!FT_IS_SFNT(font->face) || !FT_IS_SCALABLE(font->face)) {
    // The unique_ptr frees the object but not its FreeType face, so the face is closed here.
    FT_Done_Face(font->face);
    return nullptr;
  }
  FontObject* raw = font.release();
  s.fonts.insert(raw);
  return reinterpret_cast<HFONT>(raw);
}

extern "C" HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  std::lock_guard<std::mutex> lock(S().mutex);
  DCObject* dc = FindDC(hdc);
  if (dc == nullptr || ShouldFail(gdi_testing::FontCall::SelectObject)) return nullptr;
  FontObject* font = nullptr;
  if (h != StockHandle()) {
    font = FindFont(h);
    if (font == nullptr) return nullptr;
  }
  // An empty selection is reported as the stock handle, so the usual "select, use, select the
  // previous one back" works and NULL is left to mean failure.
  HGDIOBJ previous = dc->font != nullptr ? reinterpret_cast<HGDIOBJ>(dc->font) : StockHandle();
  // The old font is let go before the new one is counted; selecting the same font again thus
  // leaves its count unchanged.
  if (dc->font != nullptr) --dc->font->selections;
  dc->font = font;
  if (font != nullptr) ++font->selections;
  return previous;
}

extern "C" BOOL DeleteObject(HGDIOBJ ho) {
  std::lock_guard<std::mutex> lock(S().mutex);
  FontObject* font = FindFont(ho);
  // The count covers all contexts, so a font selected in any of them is kept and the call answers
  // FALSE.
  if (font == nullptr || font->selections != 0) return FALSE;
  S().fonts.erase(font);
  DestroyFont(font);
  return TRUE;
}

extern "C" DWORD GetFontData(HDC hdc, DWORD dwTable, DWORD dwOffset, PVOID pvBuffer, DWORD cbData) {
  std::lock_guard<std::mutex> lock(S().mutex);
  FontObject* font = SelectedFont(hdc);
  // Only table 0, the whole font file, is served; a request for a single table is refused.
  if (font == nullptr || dwTable != 0 || ShouldFail(gdi_testing::FontCall::GetFontData))
    return GDI_ERROR;
  State& s = S();
  FT_ULong size = 0;
  if (s.overrideData) {
    size = s.overrideBytes.size();
  } else if (FT_Load_Sfnt_Table(font->face, 0, 0, nullptr, &size) != 0) {
    return GDI_ERROR;
  }
  // 0xFFFFFFFF is GDI_ERROR, so a file of that size or more could not be told from a failure.
  if (size > 0xFFFFFFFEu || dwOffset > size) return GDI_ERROR;
  if (pvBuffer == nullptr || cbData == 0) return static_cast<DWORD>(size);
  // Cut to what is left after the offset: of 100 bytes, 16 asked for at offset 90 give 10, and
  // offset 100 gives 0.
  const FT_ULong n = std::min<FT_ULong>(cbData, size - dwOffset);
  if (n == 0) return 0;
  if (s.overrideData) {
    std::memcpy(pvBuffer, s.overrideBytes.data() + dwOffset, n);
  } else {
    FT_ULong length = n;
    if (FT_Load_Sfnt_Table(font->face, 0, dwOffset, static_cast<FT_Byte*>(pvBuffer), &length) != 0)
      return GDI_ERROR;
  }
  return static_cast<DWORD>(n);
}

extern "C" DWORD GetGlyphOutlineW(HDC hdc, UINT uChar, UINT fuFormat, GLYPHMETRICS* lpgm,
                                  DWORD cjBuffer, PVOID pvBuffer, const MAT2* lpmat2) {
  std::lock_guard<std::mutex> lock(S().mutex);
  FontObject* font = SelectedFont(hdc);
  if (font == nullptr || lpgm == nullptr || lpmat2 == nullptr ||
      (fuFormat != GGO_BITMAP && fuFormat != GGO_METRICS) ||
      ShouldFail(gdi_testing::FontCall::GetGlyphOutline))
    return GDI_ERROR;
  LONG advance = 0;
  // Has to come before the Prepare below: it sets an unturned transform and loads a glyph into the
  // same slot, which would spoil the outline that is about to be rendered.
  if (!AdvanceOf(font, uChar, &advance)) return GDI_ERROR;
  FT_UInt glyph = 0;
  FT_Face face = FaceFor(font, uChar, &glyph);
  if (!Prepare(font, face, true, lpmat2)) return GDI_ERROR;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0)
    return GDI_ERROR;
  const bool outline = face->glyph->outline.n_contours > 0;
  // A blank such as a space has no contours and is not rendered, but it still has an advance to
  // report.
  if (outline && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) return GDI_ERROR;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  const double a = font->lf.lfEscapement / 10.0 * kPi / 180.0;
  GLYPHMETRICS gm{};
  // The advance is turned along the baseline: 10 pixels at an escapement of 900 give (0, 10).
  gm.gmCellIncX = static_cast<SHORT>(std::lround(std::cos(a) * advance));
  gm.gmCellIncY = static_cast<SHORT>(std::lround(std::sin(a) * advance));
  const bool ink = outline && bitmap.width > 0 && bitmap.rows > 0;
  // A glyph without ink reports a 1 x 1 box at the origin, and the call then answers 0 bytes.
  gm.gmBlackBoxX = ink ? bitmap.width : 1;
  gm.gmBlackBoxY = ink ? bitmap.rows : 1;
  gm.gmptGlyphOrigin.x = ink ? face->glyph->bitmap_left : 0;
  gm.gmptGlyphOrigin.y = ink ? face->glyph->bitmap_top : 0;
  *lpgm = gm;
  if (fuFormat == GGO_METRICS || !ink) return 0;
  // Rows are padded to 32 bits for GDI: a width of 33 takes 8 bytes, of which the inkBytes below
  // are 5.
  const size_t rowBytes = (static_cast<size_t>(bitmap.width) + 31) / 32 * 4;
  const size_t size = rowBytes * bitmap.rows;
  if (size > 0xFFFFFFFEu) return GDI_ERROR;
  if (pvBuffer == nullptr || cjBuffer == 0) return static_cast<DWORD>(size);
  // A buffer that is too small is refused whole, although *lpgm has been filled by then.
  if (cjBuffer < size) return GDI_ERROR;
  auto* out = static_cast<BYTE*>(pvBuffer);
  // Only inkBytes of each row are copied, so this is what zeroes the padding.
  std::memset(out, 0, size);
  const size_t inkBytes = (static_cast<size_t>(bitmap.width) + 7) / 8;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* src =
        bitmap.pitch >= 0
            ? bitmap.buffer + static_cast<size_t>(bitmap.pitch) * row
            : bitmap.buffer + static_cast<size_t>(-bitmap.pitch) * (bitmap.rows - 1 - row);
    std::memcpy(out + rowBytes * row, src, inkBytes);
  }
  return static_cast<DWORD>(size);
}

extern "C" BOOL GetCharWidth32W(HDC hdc, UINT iFirst, UINT iLast, INT* lpBuffer) {
  std::lock_guard<std::mutex> lock(S().mutex);
  FontObject* font = SelectedFont(hdc);
  if (font == nullptr || lpBuffer == nullptr || iLast < iFirst ||
      ShouldFail(gdi_testing::FontCall::GetCharWidth32))
    return FALSE;
  for (UINT ch = iFirst;; ++ch) {
    LONG advance = 0;
    if (!AdvanceOf(font, ch, &advance)) return FALSE;
    lpBuffer[ch - iFirst] = advance;
    // The test stands at the end because `ch <= iLast` would hold forever for the largest UINT. A
    // failure part way leaves the earlier widths in the buffer.
    if (ch == iLast) break;
  }
  return TRUE;
}

extern "C" BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, SIZE* psizl) {
  std::lock_guard<std::mutex> lock(S().mutex);
  FontObject* font = SelectedFont(hdc);
  if (font == nullptr || psizl == nullptr || c < 0 || (lpString == nullptr && c > 0) ||
      ShouldFail(gdi_testing::FontCall::GetTextExtentPoint32))
    return FALSE;
  LONG width = 0;
  // Sums advances that are already rounded to whole pixels, so the width equals the sum of
  // GetCharWidth32W over the same characters. An empty string has width 0 but still the full cell
  // height.
  for (int i = 0; i < c; ++i) {
    LONG advance = 0;
    if (!AdvanceOf(font, lpString[i], &advance)) return FALSE;
    width += advance;
  }
  psizl->cx = width;
  psizl->cy = CellHeightOf(font);
  return TRUE;
}

namespace gdi_testing {

void FailCalls(FontCall call, unsigned count, unsigned skip) {
  std::lock_guard<std::mutex> lock(S().mutex);
  // Replaces an earlier script for the same call; the two do not add up.
  S().failures[call] = Failure{skip, count};
}

size_t LiveDCCount() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().dcs.size();
}

size_t LiveFontCount() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().fonts.size();
}

void SetFontDataOverride(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().overrideData = true;
  S().overrideBytes = bytes;
}

void ClearFontDataOverride() {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().overrideData = false;
  S().overrideBytes.clear();
}

std::string FontFilePath(HFONT font) {
  std::lock_guard<std::mutex> lock(S().mutex);
  FontObject* f = FindFont(font);
  return f != nullptr ? f->path : std::string();
}

std::string CharacterFontFilePath(HFONT font, UINT ch) {
  std::lock_guard<std::mutex> lock(S().mutex);
  FontObject* f = FindFont(font);
  if (f == nullptr) return std::string();
  FT_UInt glyph = 0;
  // Runs the same search as drawing does, so asking may open a fallback face and keep it with the
  // font.
  const FT_Face face = FaceFor(f, ch, &glyph);
  for (const FallbackFace& fallback : f->fallbacks)
    if (fallback.face == face) return fallback.path;
  return f->path;
}

void Reset() {
  std::lock_guard<std::mutex> lock(S().mutex);
  // Live contexts and fonts are left alone, so the live counts carry on across a reset.
  S().failures.clear();
  S().overrideData = false;
  S().overrideBytes.clear();
}

}  // namespace gdi_testing
