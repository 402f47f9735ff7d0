/*
 * Checks the GDI font calls against the installed font files. Most tests select a font into a
 * screen context through SelectedFont and compare data, metrics and bitmaps with the file itself,
 * with each other, or with what FreeType renders. The fixture notes the handle counts beforehand
 * and expects them unchanged at the end, so every context and font must be given back. The
 * expected file names and sizes depend on the DejaVu and Droid fonts being installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/wingdi.h"
#include "tests/support/freetypeoracle.h"
#include "tests/support/gdihandles.h"

namespace {

// Each FIXED is a fraction followed by a whole part, so {0, 1} is 1.0 and the matrix leaves glyphs
// as they are.
constexpr MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

constexpr char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kDroidFallback[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// A negative height asks for that many pixels per em rather than per line. The escapement is in
// tenths of a degree and is also used as the orientation, so glyphs turn together with their
// baseline.
LOGFONTW Font(const char16_t* face, LONG height, LONG weight = FW_NORMAL, BYTE italic = 0,
              LONG escapement = 0, BYTE charSet = DEFAULT_CHARSET) {
  LOGFONTW lf{};
  lf.lfCharSet = charSet;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfEscapement = escapement;
  lf.lfOrientation = escapement;
  // Stops one short of LF_FACESIZE, so a long name is cut and the last element stays zero from the
  // initialisation.
  for (size_t i = 0; face[i] != 0 && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A screen context with one font selected; everything released at the end.
class SelectedFont {
 public:
  // old_ is set only when all three steps succeeded, which is what ok() reports. After a failure
  // the destructor still gives back whatever was obtained.
  explicit SelectedFont(const LOGFONTW& lf) {
    dc_ = GetDC(nullptr);
    font_ = CreateFontIndirectW(&lf);
    if (dc_ != nullptr && font_ != nullptr) old_ = SelectObject(dc_, font_);
  }
  ~SelectedFont() {
    // The former font goes back first, because DeleteObject refuses a font that is still selected.
    if (old_ != nullptr) SelectObject(dc_, old_);
    if (font_ != nullptr) DeleteObject(font_);
    if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
  }
  bool ok() const { return old_ != nullptr; }
  HDC dc() const { return dc_; }
  HFONT font() const { return font_; }

 private:
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

class GdiFontsTest : public ::testing::Test {
 protected:
  void SetUp() override { handles_.Take(); }
  void TearDown() override {
    // Compared ahead of Reset. A SelectedFont local to the test body is already destroyed by now,
    // so its handles no longer count.
    handles_.ExpectUnchanged();
    gdi_testing::Reset();
  }
  GdiHandleBaseline handles_;
};

TEST_F(GdiFontsTest, FaceNamesMapToInstalledFiles) {
  struct Case {
    const char16_t* face;
    LONG weight;
    BYTE italic;
    const char* file;
  } cases[] = {
      {u"DejaVu Sans", FW_NORMAL, 0, "DejaVuSans.ttf"},
      {u"DejaVu Sans", FW_BOLD, 0, "DejaVuSans-Bold.ttf"},
      {u"DejaVu Sans", FW_NORMAL, 1, "DejaVuSans-Oblique.ttf"},
      {u"DejaVu Sans", FW_BOLD, 1, "DejaVuSans-BoldOblique.ttf"},
      {u"DejaVu Serif", FW_NORMAL, 0, "DejaVuSerif.ttf"},
      {u"DejaVu Sans Mono", FW_BOLD, 0, "DejaVuSansMono-Bold.ttf"},
  };
  for (const Case& c : cases) {
    const LOGFONTW lf = Font(c.face, -40, c.weight, c.italic);
    HFONT font = CreateFontIndirectW(&lf);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(BaseName(gdi_testing::FontFilePath(font)), c.file);
    EXPECT_TRUE(DeleteObject(font));
  }
}

TEST_F(GdiFontsTest, HandlesAreCountedAndASelectedFontIsNotDeleted) {
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  // Only the screen context is offered; a window handle is refused and adds nothing to the count
  // below.
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(1)), nullptr);
  EXPECT_EQ(gdi_testing::LiveDCCount(), handles_.dcs() + 1);
  const LOGFONTW lf = Font(u"DejaVu Sans", -20);
  HFONT font = CreateFontIndirectW(&lf);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(gdi_testing::LiveFontCount(), handles_.fonts() + 1);
  HGDIOBJ stock = SelectObject(dc, font);
  ASSERT_NE(stock, nullptr);
  // The refusal leaves the font valid: the next call still returns it as the selected object, and
  // once deselected it can be deleted, but just once.
  EXPECT_FALSE(DeleteObject(font));
  EXPECT_EQ(SelectObject(dc, stock), font);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_FALSE(DeleteObject(font));
  // The stock font has no file and no metrics.
  EXPECT_EQ(GetFontData(dc, 0, 0, nullptr, 0), GDI_ERROR);
  INT width = 0;
  EXPECT_FALSE(GetCharWidth32W(dc, 'A', 'A', &width));
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
}

TEST_F(GdiFontsTest, FontDataIsTheWholeFile) {
  SelectedFont f(Font(u"DejaVu Sans", -30));
  ASSERT_TRUE(f.ok());
  std::ifstream in(gdi_testing::FontFilePath(f.font()), std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
  // With no buffer the call answers the size alone.
  const DWORD size = GetFontData(f.dc(), 0, 0, nullptr, 0);
  ASSERT_EQ(size, file.size());
  std::vector<char> data(size);
  EXPECT_EQ(GetFontData(f.dc(), 0, 0, data.data(), size), size);
  EXPECT_EQ(data, file);
  char tail[8];
  // From four bytes before the end, an 8-byte buffer receives the 4 that remain. An offset beyond
  // the end is an error instead of a short read.
  EXPECT_EQ(GetFontData(f.dc(), 0, size - 4, tail, sizeof tail), 4u);
  EXPECT_EQ(GetFontData(f.dc(), 0, size + 1, tail, sizeof tail), GDI_ERROR);
  // The tag is read with its first letter in the lowest byte. Single tables are not served, just
  // the file as a whole.
  EXPECT_EQ(GetFontData(f.dc(), 0x70616D63, 0, nullptr, 0), GDI_ERROR);  // 'cmap'

  gdi_testing::SetFontDataOverride({1, 2, 3});
  EXPECT_EQ(GetFontData(f.dc(), 0, 0, nullptr, 0), 3u);
  // Three bytes less the offset of one leaves two, and the first of them is the 2.
  EXPECT_EQ(GetFontData(f.dc(), 0, 1, data.data(), size), 2u);
  EXPECT_EQ(data[0], 2);
}

TEST_F(GdiFontsTest, MetricsAgreeBetweenTheThreeCalls) {
  SelectedFont f(Font(u"DejaVu Sans", -100));
  ASSERT_TRUE(f.ok());
  INT widths[3] = {};
  ASSERT_TRUE(GetCharWidth32W(f.dc(), 'A', 'C', widths));
  for (int i = 0; i < 3; ++i) {
    GLYPHMETRICS gm{};
    ASSERT_NE(GetGlyphOutlineW(f.dc(), 'A' + i, GGO_METRICS, &gm, 0, nullptr, &kIdentity),
              GDI_ERROR);
    EXPECT_EQ(gm.gmCellIncX, widths[i]);
    EXPECT_EQ(gm.gmCellIncY, 0);
  }
  SIZE extent{};
  // The line height comes from (1901 + 483) * 100 / 2048 = 116.4, so 116. Rounding ascender and
  // descender separately would give 93 + 24 = 117.
  ASSERT_TRUE(GetTextExtentPoint32W(f.dc(), u"ABC", 3, &extent));
  EXPECT_EQ(extent.cx, widths[0] + widths[1] + widths[2]);
  // DejaVu Sans: 2048 units per em, ascender 1901, descender -483.
  EXPECT_EQ(extent.cy, 116);
  // 1401 * 100 / 2048 is 68.4.
  EXPECT_EQ(widths[0], 68);  // 1401 units
}

TEST_F(GdiFontsTest, BitmapsAreDwordRowsTurnedByTheEscapement) {
  SelectedFont upright(Font(u"DejaVu Sans", -100));
  // 900 tenths of a degree is a quarter turn.
  SelectedFont turned(Font(u"DejaVu Sans", -100, FW_NORMAL, 0, 900));
  ASSERT_TRUE(upright.ok() && turned.ok());
  GLYPHMETRICS a{}, b{};
  const DWORD sizeA = GetGlyphOutlineW(upright.dc(), 'l', GGO_BITMAP, &a, 0, nullptr, &kIdentity);
  const DWORD sizeB = GetGlyphOutlineW(turned.dc(), 'l', GGO_BITMAP, &b, 0, nullptr, &kIdentity);
  ASSERT_NE(sizeA, GDI_ERROR);
  ASSERT_NE(sizeB, GDI_ERROR);
  // Rows of one bit per pixel are padded to 32 bits: a box 9 pixels wide gives (9 + 31) / 32 = 1
  // unit, or 4 bytes a row.
  EXPECT_EQ(sizeA, (a.gmBlackBoxX + 31) / 32 * 4 * a.gmBlackBoxY);
  EXPECT_EQ(sizeB, (b.gmBlackBoxX + 31) / 32 * 4 * b.gmBlackBoxY);
  // A tall narrow stem lies flat at 90 degrees, and the advance points up.
  EXPECT_GT(a.gmBlackBoxY, 3 * a.gmBlackBoxX);
  EXPECT_GT(b.gmBlackBoxX, 3 * b.gmBlackBoxY);
  EXPECT_EQ(a.gmBlackBoxY, b.gmBlackBoxX);
  EXPECT_EQ(b.gmCellIncX, 0);
  EXPECT_EQ(b.gmCellIncY, a.gmCellIncX);

  // The 8 extra bytes are a guard that shows a write past the end.
  std::vector<BYTE> bits(sizeA + 8, 0xAA);
  // A buffer one byte too small is refused, not partly accepted.
  EXPECT_EQ(GetGlyphOutlineW(upright.dc(), 'l', GGO_BITMAP, &a, sizeA - 1, bits.data(), &kIdentity),
            GDI_ERROR);
  ASSERT_EQ(GetGlyphOutlineW(upright.dc(), 'l', GGO_BITMAP, &a, sizeA, bits.data(), &kIdentity),
            sizeA);
  EXPECT_EQ(bits[sizeA], 0xAA);  // nothing past the bitmap
  size_t inked = 0;
  for (DWORD i = 0; i < sizeA; ++i) inked += bits[i] != 0;
  EXPECT_GT(inked, 0u);

  GLYPHMETRICS space{};
  // A space has no ink and needs no bitmap bytes, yet it reports a box of 1 by 1 and a real
  // advance. A size of 0 is therefore no error, unlike GDI_ERROR.
  EXPECT_EQ(GetGlyphOutlineW(upright.dc(), ' ', GGO_BITMAP, &space, 0, nullptr, &kIdentity), 0u);
  EXPECT_EQ(space.gmBlackBoxX, 1u);
  EXPECT_EQ(space.gmBlackBoxY, 1u);
  EXPECT_GT(space.gmCellIncX, 0);
}

TEST_F(GdiFontsTest, EachCallCanBeMadeToFail) {
  using gdi_testing::FontCall;
  const FontCall calls[] = {FontCall::GetDC,
                            FontCall::CreateFontIndirect,
                            FontCall::SelectObject,
                            FontCall::GetFontData,
                            FontCall::GetGlyphOutline,
                            FontCall::GetCharWidth32,
                            FontCall::GetTextExtentPoint32};
  for (FontCall call : calls) {
    // Makes the next call of this kind fail once. Each round uses up its failure, so none is
    // carried into the next.
    gdi_testing::FailCalls(call, 1);
    const LOGFONTW lf = Font(u"DejaVu Sans", -20);
    SelectedFont f(lf);
    // A failure in one of the first three calls shows as a SelectedFont that is not ok. The other
    // four need a selected font and are tried in turn below, stopping at the first that fails.
    bool failed = !f.ok();
    if (f.ok()) {
      GLYPHMETRICS gm{};
      INT w = 0;
      SIZE size{};
      failed =
          GetFontData(f.dc(), 0, 0, nullptr, 0) == GDI_ERROR ||
          GetGlyphOutlineW(f.dc(), 'A', GGO_BITMAP, &gm, 0, nullptr, &kIdentity) == GDI_ERROR ||
          !GetCharWidth32W(f.dc(), 'A', 'A', &w) || !GetTextExtentPoint32W(f.dc(), u"A", 1, &size);
    }
    EXPECT_TRUE(failed) << static_cast<int>(call);
  }
  // Skipped calls succeed first.
  gdi_testing::FailCalls(FontCall::GetCharWidth32, 1, 1);
  SelectedFont f(Font(u"DejaVu Sans", -20));
  INT w = 0;
  EXPECT_TRUE(GetCharWidth32W(f.dc(), 'A', 'A', &w));
  EXPECT_FALSE(GetCharWidth32W(f.dc(), 'A', 'A', &w));
  EXPECT_TRUE(GetCharWidth32W(f.dc(), 'A', 'A', &w));
}

// The face asked for is kept when it holds the script of the character set;
// otherwise the character set wins over the name.
TEST_F(GdiFontsTest, CharacterSetChoosesAFontThatHoldsItsScript) {
  // Japanese moves a DejaVu request to the Droid font because DejaVu lacks the script, while
  // Cyrillic and Greek leave the face alone.
  struct Case {
    const char16_t* face;
    BYTE charSet;
    const char* file;
  } cases[] = {
      {u"DejaVu Sans", DEFAULT_CHARSET, "DejaVuSans.ttf"},
      {u"DejaVu Sans", ANSI_CHARSET, "DejaVuSans.ttf"},
      {u"DejaVu Sans", SHIFTJIS_CHARSET, "DroidSansFallbackFull.ttf"},
      {u"Arial", SHIFTJIS_CHARSET, "DroidSansFallbackFull.ttf"},
      {u"Droid Sans Fallback", SHIFTJIS_CHARSET, "DroidSansFallbackFull.ttf"},
      {u"DejaVu Sans", 204, "DejaVuSans.ttf"},  // Cyrillic: DejaVu has it
      {u"DejaVu Serif", 161, "DejaVuSerif.ttf"},  // Greek
      // No installed font holds Thai: the face asked for stays.
      {u"DejaVu Sans", THAI_CHARSET, "DejaVuSans.ttf"},
  };
  for (const Case& c : cases) {
    const LOGFONTW lf = Font(c.face, -40, FW_NORMAL, 0, 0, c.charSet);
    HFONT font = CreateFontIndirectW(&lf);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(BaseName(gdi_testing::FontFilePath(font)), c.file)
        << static_cast<int>(c.charSet);
    EXPECT_TRUE(DeleteObject(font));
  }
}

// A character that the font's own file lacks is measured and drawn from an
// installed font that has it: the bitmap is the glyph FreeType renders in
// that font, never the .notdef box of the own file.
TEST_F(GdiFontsTest, CharactersTheFaceLacksComeFromAFontThatHasThem) {
  // The escapement of 300 is 30 degrees, the angle given to the FreeType renderer below along with
  // the 120 pixels per em.
  SelectedFont f(Font(u"DejaVu Sans", -120, FW_NORMAL, 0, 300));
  ASSERT_TRUE(f.ok());
  struct Case {
    char16_t ch;
    const char* file;
  } cases[] = {{u'É', kDejaVuSans}, {u'–', kDejaVuSans}, {u'夏', kDroidFallback},
               {u'の', kDroidFallback}};
  for (const Case& c : cases) {
    EXPECT_EQ(gdi_testing::CharacterFontFilePath(f.font(), c.ch), c.file);
    const freetype_oracle::Font oracle{std::string(c.file)};
    const unsigned glyph = oracle.GlyphIndex(c.ch);
    // Glyph 0 is .notdef, so this makes sure that the expected file really holds the character.
    ASSERT_NE(glyph, 0u);
    const freetype_oracle::MonoGlyph expected = oracle.Render(glyph, 120, 30.0);
    GLYPHMETRICS gm{};
    const DWORD size = GetGlyphOutlineW(f.dc(), c.ch, GGO_BITMAP, &gm, 0, nullptr, &kIdentity);
    // The size must match before the bits are compared, since the buffer is allocated from it.
    ASSERT_EQ(size, expected.bits.size());
    std::vector<BYTE> bits(size);
    ASSERT_EQ(GetGlyphOutlineW(f.dc(), c.ch, GGO_BITMAP, &gm, size, bits.data(), &kIdentity), size);
    EXPECT_EQ(gm.gmBlackBoxX, expected.width);
    EXPECT_EQ(gm.gmBlackBoxY, expected.rows);
    // The origin is compared too, because a right bitmap at a wrong offset would still print in
    // the wrong place.
    EXPECT_EQ(gm.gmptGlyphOrigin.x, expected.left);
    EXPECT_EQ(gm.gmptGlyphOrigin.y, expected.top);
    EXPECT_EQ(bits, expected.bits);
  }
  // The three metric calls agree for a character drawn from the fallback.
  INT width = 0;
  ASSERT_TRUE(GetCharWidth32W(f.dc(), u'夏', u'夏', &width));
  EXPECT_GT(width, 0);
  SIZE one{}, two{};
  ASSERT_TRUE(GetTextExtentPoint32W(f.dc(), u"夏", 1, &one));
  ASSERT_TRUE(GetTextExtentPoint32W(f.dc(), u"夏A", 2, &two));
  EXPECT_EQ(one.cx, width);
  INT a = 0;
  ASSERT_TRUE(GetCharWidth32W(f.dc(), 'A', 'A', &a));
  // The two characters come from different files, so the extent has to add up advances measured in
  // each.
  EXPECT_EQ(two.cx, width + a);
  // The font's own file is still the one GetFontData answers.
  EXPECT_EQ(GetFontData(f.dc(), 0, 0, nullptr, 0),
            static_cast<DWORD>(std::ifstream(kDejaVuSans, std::ios::binary | std::ios::ate)
                                   .tellg()));
}

}  // namespace
