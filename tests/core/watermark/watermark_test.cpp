/*
 * Drives the watermark drawer against a fake device and checks the PCL XL bytes it spools. The
 * fixture prepares settings, a page layout and a public DEVMODE; tests change one or two of these,
 * call Draw, then decode the sink into operators and soft fonts and compare them with fixed bytes,
 * with GDI measurements or with FreeType renderings. Two font routes are covered: plain ASCII text
 * normally goes out as one TrueType soft font, while text beyond ASCII or damaged font data goes
 * out as cached bitmap fonts. The per-device block remembers which fonts were sent and the sink
 * accumulates across draws, so tests that draw repeatedly depend on when the block is rebuilt and
 * the sink cleared.
 */
#include "core/watermark/watermark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/common/cqvcommon_testing.h"
#include "core/watermark/softfont.h"
#include "platform/locale/locale_testing.h"
#include "tests/core/watermark/testfont.h"
#include "tests/core/watermark/watermarkscene.h"
#include "tests/support/freetypeoracle.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using gdi_testing::FontCall;
using pclxl::Operator;

// Operator codes and the attribute ids below are separate number spaces: 0xA8 is kText as an
// operator and kFontName as an attribute, so a constant from one group must not be used to look up
// the other.
constexpr std::uint8_t kSetCursor = 0x6B, kText = 0xA8, kSetFont = 0x6F, kPushGS = 0x61,
                       kPopGS = 0x60, kSetClipRectangle = 0x68, kBeginFontHeader = 0x4F,
                       kSetColorSpace = 0x6A, kReadRastPattern = 0xB4, kSetCharAngle = 0x64;
constexpr std::uint16_t kPoint = 0x4C, kCharSize = 0xA6, kSymbolSet = 0xAA, kFontName = 0xA8,
                        kBoundingBox = 0x42, kClipRegion = 0x53, kColorSpace = 0x03,
                        kPaletteDepth = 0x02, kPaletteData = 0x06, kCharAngle = 0xA1;

// The baseline is the plainest case: one upright page, one page per sheet, a given angle of 0 and
// ASCII text. A test states only what differs from that.
class WatermarkTest : public watermark_test::WatermarkScene {
 public:
  // Several tests call this again inside a loop to return to the baseline. Each call allocates a
  // new per-device block, so the record of sent fonts and the bitmap cache start empty too.
  void SetUp() override {
    // The base must run first, because it creates the block that settings() refers to.
    WatermarkScene::SetUp();
    PrivateDevmode& s = settings();
    s.SetDword(kPdmWatermarkOnPages, 1);
    s.SetText(kPdmWatermarkText, u"DRAFT");
    s.SetText(kPdmWatermarkFaceName, u"DejaVu Sans");
    s.SetDword(kPdmWatermarkFontSize, 72);
    // Mode 1 uses the angle given below; mode 0 derives it from the sheet's diagonal.
    s.SetDword(kPdmWatermarkAngleMode, 1);
    s.SetDword(kPdmWatermarkAngle, 0);
    s.SetDword(kPdmWatermarkDotPattern, 8);
    s.SetDword(kPdmWatermarkColorIndex, 1);
    s.SetDword(kPdmResizeScale, 100);
    s.SetWord(kPdmOrientation, 1);
    // One portrait page of 4800 x 6600 pixels, printable 4600 x 6400.
    Sheet({4600, 6400, 4800, 6600}, 1);
    Page(0, 1, {0, 0, 4800, 6600}, 1);
  }
  // The language override and its cached value live outside the fixture, so they are dropped here;
  // otherwise a right-to-left language would carry over into the next test.
  void TearDown() override {
    locale_testing::Reset();
    cqvcommon_testing::ForgetCachedUILanguage();
    WatermarkScene::TearDown();
  }

  // Entries 0 and 1 are the printable width and height, 2 and 3 the full width and height, and 4
  // the number of logical pages.
  void Sheet(std::array<LONG, 4> extents, LONG pages) {
    for (int i = 0; i < 4; ++i) block_->alSheetLayout[i] = extents[i];
    block_->alSheetLayout[4] = pages;
  }
  // The rectangle is left, top, right, bottom in sheet pixels. An orientation of 0 marks a record
  // that takes no watermark.
  void Page(int i, DWORD number, std::array<LONG, 4> rect, WORD orientation) {
    LogicalPageRecord& p = block_->logicalPages[i];
    p.dwPageFlag = number;
    for (int k = 0; k < 4; ++k) p.alValues[k] = rect[k];
    p.wValue = orientation;
  }
  // The cache has to be forgotten after the override is set, or a language read earlier would
  // still be the answer.
  void UILanguage(LANGID language) {
    locale_testing::SetUserDefaultUILanguage(language);
    cqvcommon_testing::ForgetCachedUILanguage();
  }

  // Opens and closes a stream of its own, as separate pages would. The output is added to whatever
  // the sink holds, so two draws without a Clear decode as one longer job.
  void Draw(DWORD page = 0) {
    XLStream* s = Open();
    DrawWatermark(s, block_.get(), &settings(), page);
    XLStreamClose(s);
  }
  FLOAT Angle(DWORD page = 0) {
    XLStream* s = Open();
    const FLOAT a = ComputeWatermarkAngle(s, block_.get(), &settings(), page);
    XLStreamClose(s);
    return a;
  }

  static size_t Count(const pclxl::Job& job, std::uint8_t code) { return job.All(code).size(); }
  // The operator right before the first one with `code`.
  static const Operator* Before(const pclxl::Job& job, std::uint8_t code) {
    // Starts at 1 because the operator at index 0 has nothing before it. The result points into
    // job.ops, so the job must outlive it; it is null when nothing matches.
    for (size_t i = 1; i < job.ops.size(); ++i)
      if (job.ops[i].code == code) return &job.ops[i - 1];
    return nullptr;
  }
};

TEST_F(WatermarkTest, PagesPerSheetCodes) {
  // Indexed by the settings code, not by a page count: code 3 means four pages. Codes 6 and 7 both
  // give 16, and code 8, past the table, falls back to 1.
  const DWORD expected[] = {1, 1, 2, 4, 6, 9, 16, 16, 1};
  for (LONG code = 0; code < 9; ++code) {
    settings().SetLong(kPdmPagesPerSheetCode, code);
    EXPECT_EQ(PagesPerSheet(&settings()), expected[code]) << code;
  }
}

TEST_F(WatermarkTest, WhichLogicalPagesTakeTheWatermark) {
  // The unchanged baseline has to be accepted first; only then does each refusal below prove that
  // its single change caused it.
  EXPECT_TRUE(BWatermarkOnPage(&devobj_, block_.get(), &settings(), 0));
  struct Case {
    const char* what;
    void (*change)(WatermarkTest*);
  } cases[] = {
      {"watermark off", [](WatermarkTest* t) { t->settings().SetDword(kPdmWatermarkOnPages, 0); }},
      {"no orientation", [](WatermarkTest* t) { t->block_->logicalPages[0].wValue = 0; }},
      {"RAW job", [](WatermarkTest* t) { t->block_->dwSpoolType = 2; }},
      {"no page count", [](WatermarkTest* t) { t->block_->alSheetLayout[4] = 0; }},
      {"page number past the count",
       [](WatermarkTest* t) { t->block_->logicalPages[0].dwPageFlag = 2; }},
  };
  for (const Case& c : cases) {
    // Undoes the previous case's change, so that exactly one condition is broken at a time.
    SetUp();
    c.change(this);
    EXPECT_FALSE(BWatermarkOnPage(&devobj_, block_.get(), &settings(), 0)) << c.what;
  }
  SetUp();
  EXPECT_FALSE(BWatermarkOnPage(nullptr, block_.get(), &settings(), 0));
  // The valid indexes end at kLogicalPageCount - 1, so this is the first one past the records.
  EXPECT_FALSE(BWatermarkOnPage(&devobj_, block_.get(), &settings(), kLogicalPageCount));
}

TEST_F(WatermarkTest, DiagonalAngleAndItsMirrorUnderRightToLeftLanguages) {
  settings().SetDword(kPdmWatermarkAngleMode, 0);
  // The angle comes from the full sheet, not the printable area: atan(6600 / 4800) is 53.97
  // degrees, whereas 6400 / 4600 would give 54.29.
  EXPECT_NEAR(Angle(), 53.97, 0.005);
  UILanguage(0x0401);  // Arabic
  // The mirror is 360 - 53.97 = 306.03.
  EXPECT_NEAR(Angle(), 306.03, 0.005);
  UILanguage(0x040D);  // Hebrew
  EXPECT_NEAR(Angle(), 306.03, 0.005);
  settings().SetDword(kPdmWatermarkAngleMode, 1);  // a given angle is not mirrored
  settings().SetLong(kPdmWatermarkAngle, 30);
  EXPECT_FLOAT_EQ(Angle(), 30.0f);
  // Without a public DEVMODE there is no orientation to compare with, and the angle falls back to
  // 0 instead of the 30 just set.
  devobj_.pPublicDM = nullptr;
  EXPECT_EQ(Angle(), 0.0f);
}

TEST_F(WatermarkTest, GivenAngleFollowsTheOrientations) {
  // Whole turns are removed but the sign is kept: 400 becomes 40, while -30 stays -30. Orientation
  // mismatches then add a quarter turn whose direction depends on the pages-per-sheet code: 10
  // becomes 280 (+270), -80 (-90) or 100 (+90). Since 280 and -80 are the same direction, the
  // table also pins which form is returned.
  struct Case {
    LONG angle;
    WORD page;       // logical page orientation
    WORD settings;   // job orientation
    SHORT publicDm;  // public orientation
    LONG code;       // pages-per-sheet code
    FLOAT expected;
  } cases[] = {
      {400, 1, 1, 1, 0, 40}, {-30, 1, 1, 1, 0, -30}, {10, 1, 1, 2, 0, 280}, {10, 1, 2, 2, 0, 10},
      {10, 1, 2, 2, 2, -80}, {10, 2, 1, 1, 0, 10},   {10, 2, 1, 1, 3, 100}, {10, 2, 2, 1, 0, 280},
      {10, 2, 2, 1, 2, -80}, {10, 2, 2, 1, 3, 280},  {10, 2, 2, 2, 3, 10},  {10, 1, 2, 1, 3, 10},
  };
  for (const Case& c : cases) {
    settings().SetLong(kPdmWatermarkAngle, c.angle);
    settings().SetWord(kPdmOrientation, c.settings);
    settings().SetLong(kPdmPagesPerSheetCode, c.code);
    dm_.dmOrientation = c.publicDm;
    block_->logicalPages[0].wValue = c.page;
    EXPECT_FLOAT_EQ(Angle(), c.expected)
        << c.angle << " " << c.page << c.settings << c.publicDm << " code " << c.code;
  }
}

TEST_F(WatermarkTest, DiagonalAngleOnAPageTurnedAgainstTheJob) {
  settings().SetDword(kPdmWatermarkAngleMode, 0);
  // Equal width and height make the diagonal exactly 45 degrees, so the expected values show the
  // added turn directly: -45 is a turn of -90, -225 of -270, 135 of +90, 315 of +270 and 225 of
  // +180.
  Sheet({0, 0, 4800, 4800}, 2);  // 45 degrees
  struct Case {
    WORD page;
    LONG code;
    LONG rotated;
    FLOAT expected;
  } cases[] = {
      {1, 3, 0, -45}, {2, 3, 0, -225}, {1, 2, 0, 135},
      {2, 2, 0, 315}, {2, 2, 1, 225},  {1, 0, 0, 45},  // one page per sheet: unchanged
  };
  dm_.dmOrientation = 3;  // neither portrait nor landscape: every page differs
  for (const Case& c : cases) {
    block_->logicalPages[0].wValue = c.page;
    settings().SetLong(kPdmPagesPerSheetCode, c.code);
    // This flag only separates the two landscape cases with code 2: 0 gives 315 and 1 gives 225.
    block_->lSheetLayoutLast = c.rotated;
    EXPECT_NEAR(Angle(), c.expected, 0.001) << c.page << " code " << c.code << " " << c.rotated;
  }
}

TEST_F(WatermarkTest, TrueTypeWatermarkDecodesWithItsFontAndPlace) {
  Draw();
  const pclxl::Job job = Decode();
  const auto fonts = pclxl::ReadFonts(job);
  ASSERT_TRUE(fonts.ok) << fonts.error;
  ASSERT_EQ(fonts.fonts.size(), 1u);
  const pclxl::SoftFont& font = fonts.fonts[0];
  EXPECT_EQ(font.name, "DejaVu SansQV_WM");
  // DejaVu Sans has more than 256 glyphs: 256 codes.
  EXPECT_EQ(pclxl::Hex(font.headerBlocks[0]), "00 00 00 01 01 00 01 00");
  EXPECT_EQ(pclxl::Hex(font.headerBlocks.back()), "FF FF 00 00 00 00");
  std::string defined;
  for (const auto& c : font.characters) defined.push_back(static_cast<char>(c.code));
  // Five different letters give five definitions in text order, each under its own character code.
  // Bitmap fonts number their characters by position instead.
  EXPECT_EQ(defined, "DRAFT");
  ASSERT_EQ(fonts.texts.size(), 1u);
  EXPECT_EQ(std::string(fonts.texts[0].codes.begin(), fonts.texts[0].codes.end()), "DRAFT");

  const Operator* setFont = job.All(kSetFont).at(0);
  EXPECT_EQ(setFont->Find(kFontName)->value.Text(), "DejaVu SansQV_WM");
  // A size of 72 points at 600 dpi is 72 * 600 / 72 = 600 pixels.
  EXPECT_FLOAT_EQ(static_cast<float>(setFont->Find(kCharSize)->value.Get()), 600.0f);
  EXPECT_EQ(setFont->Find(kSymbolSet)->value.Int(), 1);

  // Centred: the start point from the extent of the text at 600 pixels.
  HDC dc = GetDC(nullptr);
  // Zeroing the structure also terminates the face name, since the copy below writes no
  // terminator.
  LOGFONTW lf{};
  // A negative height asks GDI for the character height without internal leading, which matches
  // the size sent to the printer.
  lf.lfHeight = -600;
  lf.lfWeight = FW_NORMAL;
  std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT f = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, f);
  SIZE extent{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"DRAFT", 5, &extent));
  // The font must leave the DC before it is deleted, and the DC must be released, because TearDown
  // compares the GDI handles with those counted in SetUp.
  SelectObject(dc, old);
  DeleteObject(f);
  ReleaseDC(nullptr, dc);
  // For example, an extent of 2000 x 700 gives halves of 1000 and 350, r = 1059.5 and phi = 19.3
  // degrees. The start point is then x = 2400 - 1000 = 1400 and y = 3300 + 59 = 3359, because
  // sin(phi / 6) * r is 59.4 and the fraction is cut off.
  const double halfX = extent.cx / 2.0, halfY = extent.cy / 2.0;
  const double r = std::hypot(halfX, halfY), phi = std::atan(halfY / halfX);
  const Operator* cursor = Before(job, kText);
  ASSERT_EQ(cursor->code, kSetCursor);
  EXPECT_NEAR(cursor->Find(kPoint)->value.Get(0), 2400 - halfX, 1.0);
  EXPECT_EQ(cursor->Find(kPoint)->value.Int(1), 3300 + static_cast<LONG>(std::sin(phi / 6) * r));

  // The drawing state: pushed and popped, clipped to the page, red dots.
  EXPECT_EQ(Count(job, kPushGS), 1u);
  EXPECT_EQ(Count(job, kPopGS), 1u);
  const Operator* clip = job.All(kSetClipRectangle).at(0);
  // Shifted by the half margins (the bottom edge is not).
  EXPECT_EQ(clip->Find(kBoundingBox)->value.elements, (std::vector<double>{100, 100, 4900, 6600}));
  EXPECT_EQ(clip->Find(kClipRegion)->value.Int(), 0);
  const Operator* palette = job.All(kSetColorSpace).at(0);
  EXPECT_EQ(palette->Find(kColorSpace)->value.Int(), 2);
  EXPECT_EQ(palette->Find(kPaletteDepth)->value.Int(), 2);
  // Two RGB entries: the red of the dots, then white for the background.
  EXPECT_EQ(pclxl::Hex(palette->Find(kPaletteData)->value.Bytes()), "FF 00 00 FF FF FF");
  EXPECT_EQ(job.All(kReadRastPattern).at(0)->AllData(), Bytes(64, 0));  // pattern 8: solid

  // The font goes out once per device; after a reset it goes out again.
  sink_.Clear();
  // The settings are unchanged and the block still records the font as sent, so this draw relies
  // on the copy already in the printer.
  Draw();
  EXPECT_EQ(Count(Decode(), kBeginFontHeader), 0u);
  VResetWatermarkFontState(block_.get());
  sink_.Clear();
  Draw();
  EXPECT_EQ(Count(Decode(), kBeginFontHeader), 1u);
}

TEST_F(WatermarkTest, BitmapFontHeaderAtSixHundredDpi) {
  // The single É is enough to send the whole text, plain letters included, as bitmaps.
  settings().SetText(kPdmWatermarkText, u"Épreuve");
  Draw();
  const auto fonts = Fonts();
  ASSERT_EQ(fonts.fonts.size(), 1u);
  const pclxl::SoftFont& font = fonts.fonts[0];
  EXPECT_EQ(font.name, "DejaVu SansQV_WM 0");
  ASSERT_EQ(font.headerBlocks.size(), 3u);
  EXPECT_EQ(pclxl::Hex(font.headerBlocks[0]), "00 00 00 02 FE 00 01 00");
  // The last two pairs are the resolution in x and y: 0x0258 is 600.
  EXPECT_EQ(pclxl::Hex(font.headerBlocks[1]), "42 52 00 00 00 04 02 58 02 58");
  EXPECT_EQ(pclxl::Hex(font.headerBlocks[2]), "FF FF 00 00 00 00");
  // Characters by position, each a bitmap of whole DWORD rows.
  ASSERT_EQ(font.characters.size(), 7u);
  for (size_t k = 0; k < font.characters.size(); ++k) {
    const Bytes& d = font.characters[k].data;
    EXPECT_EQ(font.characters[k].code, k);
    ASSERT_GE(d.size(), 10u);
    // Sizes are stored high byte first in bytes 6 to 9, and the bits start at byte 10. A character
    // 64 wide and 40 high takes 10 + 64 / 8 * 40 = 330 bytes.
    const unsigned width = (d[6] << 8) | d[7], height = (d[8] << 8) | d[9];
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(width % 32, 0u);
    EXPECT_EQ(d.size(), 10u + width / 8 * height);
  }
  // Each character is placed by its own text operator, where the TrueType route writes the whole
  // text with one.
  EXPECT_EQ(fonts.texts.size(), 7u);
  const pclxl::Job job = Decode();
  EXPECT_EQ(job.All(kSetFont).at(0)->Find(kSymbolSet)->value.Int(), 2);
  EXPECT_EQ(job.All(kSetCharAngle).at(0)->Find(kCharAngle)->value.Get(), 0.0);
}

TEST_F(WatermarkTest, BitmapFontsAreCachedByAngleAndOrientation) {
  settings().SetText(kPdmWatermarkText, u"Épreuve");
  Draw();
  Draw();  // same angle and orientation: the font is reused
  settings().SetLong(kPdmWatermarkAngle, 45);
  Draw();
  const auto fonts = Fonts();
  ASSERT_EQ(fonts.fonts.size(), 2u);
  EXPECT_EQ(fonts.fonts[1].name, "DejaVu SansQV_WM 1");
  // The sink was not cleared, so it holds all three draws: seven texts from each of the first two,
  // plus those in the second font.
  EXPECT_EQ(fonts.texts.size(), 7u * 2 + fonts.fonts[1].characters.size());
  EXPECT_TRUE(block_->bitmapFonts[1].bFound);
  EXPECT_EQ(block_->bitmapFonts[1].fAngle, 45.0f);
  EXPECT_EQ(block_->bitmapFonts[1].wOrientation, 1);
}

TEST_F(WatermarkTest, EveryNewKeyGetsItsOwnSlotUntilTheCacheIsFull) {
  settings().SetText(kPdmWatermarkText, u"É");
  settings().SetDword(kPdmWatermarkFontSize, 10);
  // The angles run in steps of 5 from 0, so every round brings a new cache key. One small
  // character keeps the fonts short.
  for (LONG i = 0; i < static_cast<LONG>(kBitmapFontCacheCount); ++i) {
    settings().SetLong(kPdmWatermarkAngle, 5 * i);
    Draw();
  }
  const auto fonts = Fonts();
  ASSERT_EQ(fonts.fonts.size(), kBitmapFontCacheCount);
  for (size_t i = 0; i < fonts.fonts.size(); ++i)
    EXPECT_EQ(fonts.fonts[i].name, "DejaVu SansQV_WM " + std::to_string(i));
  // A seventeenth key has no slot: nothing is drawn, nothing is sent again.
  sink_.Clear();
  // This angle is not among those drawn above, so it needs a slot of its own.
  settings().SetLong(kPdmWatermarkAngle, 200);
  Draw();
  EXPECT_TRUE(sink_.Bytes().empty());
  // Known keys still draw.
  settings().SetLong(kPdmWatermarkAngle, 5);
  Draw();
  EXPECT_EQ(Count(Decode(), kBeginFontHeader), 0u);
  EXPECT_EQ(Count(Decode(), kText), 1u);
}

TEST_F(WatermarkTest, RightToLeftBitmapTextIsReversedOnceAndKept) {
  UILanguage(0x040D);
  settings().SetText(kPdmWatermarkText, u"Ébc");
  Draw();
  EXPECT_EQ(std::u16string(block_->wszReversedWatermarkText), u"cbÉ");
  // Reversing the stored text again would give Ébc, so the second draw must take the kept copy as
  // it is.
  Draw();
  EXPECT_EQ(std::u16string(block_->wszReversedWatermarkText), u"cbÉ");
  const auto fonts = Fonts();
  ASSERT_EQ(fonts.fonts.size(), 1u);
  VResetWatermarkFontState(block_.get());
  // The reset has to clear the kept text along with the font slots; otherwise a changed watermark
  // text would still print the old one.
  EXPECT_EQ(block_->wszReversedWatermarkText[0], 0);
  EXPECT_FALSE(block_->bitmapFonts[0].bFound);
}

TEST_F(WatermarkTest, DamagedFontDataTakesTheBitmapWay) {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  const Bytes real((std::istreambuf_iterator<char>(in)), {});
  testfont::Options wide;
  wide.prepSize = 70000;
  const Bytes cases[] = {
      Bytes(real.begin(), real.begin() + 5000),  // truncated
      Bytes(real.begin(), real.begin() + 11),    // not even a directory
      testfont::Build(wide).bytes,               // a span too long for a header block
  };
  for (const Bytes& data : cases) {
    SetUp();
    gdi_testing::SetFontDataOverride(data);
    Draw();
    const auto fonts = Fonts();
    ASSERT_EQ(fonts.fonts.size(), 1u) << data.size();
    EXPECT_EQ(fonts.fonts[0].name, "DejaVu SansQV_WM 0");
    // The flag must stay clear after a fallback, or a later draw would select a TrueType font that
    // the printer never received.
    EXPECT_FALSE(block_->bSoftFontDownloaded);
    // One text per letter of DRAFT shows that the bitmap route drew it.
    EXPECT_EQ(fonts.texts.size(), 5u);
  }
}

TEST_F(WatermarkTest, SyntheticFontDataGoesOutAsTrueType) {
  gdi_testing::SetFontDataOverride(testfont::Build().bytes);
  // Repeated letters are defined once, so A and B each appear a single time below.
  settings().SetText(kPdmWatermarkText, u"ABBA");
  Draw();
  const auto fonts = Fonts();
  ASSERT_EQ(fonts.fonts.size(), 1u);
  EXPECT_EQ(pclxl::Hex(fonts.fonts[0].headerBlocks[0]), "00 00 00 01 01 00 01 00");
  std::vector<std::uint16_t> codes;
  // The 0xFFFF entry is a component glyph without a character code of its own, and it must reach
  // the printer before the B built from it.
  for (const auto& c : fonts.fonts[0].characters) codes.push_back(c.code);
  // B's first component is A's glyph, already in the printer.
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{'A', 0xFFFF, 'B'}));
  EXPECT_EQ(block_->adwGlyphsSent['B'], 2u);
}

TEST_F(WatermarkTest, AFailingGdiCallDrawsNothingAndReleasesEverything) {
  // The order of the calls decides the flag: the widths and the extent are asked for only after
  // the font has gone out. A GetFontData call that fails ends the drawing, whereas data that
  // arrives damaged leads to the bitmap font.
  struct Case {
    FontCall call;
    bool fontSent;  // the font goes out before the call fails
  } cases[] = {
      {FontCall::GetDC, false},         {FontCall::CreateFontIndirect, false},
      {FontCall::SelectObject, false},  {FontCall::GetFontData, false},
      {FontCall::GetCharWidth32, true}, {FontCall::GetTextExtentPoint32, true},
  };
  for (const Case& c : cases) {
    SetUp();
    gdi_testing::FailCalls(c.call, 1);
    Draw();
    const pclxl::Job job = Decode();
    EXPECT_EQ(Count(job, kText), 0u) << static_cast<int>(c.call);
    EXPECT_EQ(Count(job, kBeginFontHeader), c.fontSent ? 1u : 0u) << static_cast<int>(c.call);
    EXPECT_EQ(Count(job, kPushGS), Count(job, kPopGS));
    // Checked in every round, because the next SetUp takes a new baseline and would hide a handle
    // left over from this case.
    handles_.ExpectUnchanged();
  }
  // A glyph bitmap that cannot be had leaves that one character out.
  SetUp();
  settings().SetText(kPdmWatermarkText, u"Éa");
  gdi_testing::FailCalls(FontCall::GetGlyphOutline, 1);
  Draw();
  const pclxl::Job job = Decode();
  const auto& readChars = job.All(0x53);
  ASSERT_EQ(readChars.size(), 1u);
  // Codes are positions, so the one bitmap that arrived is the a at position 1; the É at position
  // 0 is missing.
  EXPECT_EQ(readChars[0]->Find(0xA2)->value.Int(), 1);
  // The character left out still prints as the printer prints an
  // undefined character.
  EXPECT_EQ(Count(job, kText), 2u);
}

TEST_F(WatermarkTest, ZeroExtentsDrawNothing) {
  for (std::array<LONG, 4> extents : {std::array<LONG, 4>{0, 0, 0, 6600}, {0, 0, 4800, 0}}) {
    Sheet(extents, 1);
    settings().SetLong(kPdmPagesPerSheetCode, 2);  // the size divides by the extents
    Draw();
    // The sink must stay empty altogether, without even a pushed graphics state.
    EXPECT_TRUE(sink_.Bytes().empty());
  }
}

TEST_F(WatermarkTest, DotPatternIndexIsClamped) {
  // Anything outside the table on either side becomes 8, the solid pattern. So -1 gives zeros and
  // not the FB rows of pattern 0, as clamping to the nearest end would.
  struct Case {
    LONG pattern;
    const char* firstRows;
  } cases[] = {
      {0, "FB FB 00 00 FF FF 00 00"},  {7, "60 60 00 00 00 00 00 00"},
      {8, "00 00 00 00 00 00 00 00"},  {12, "00 00 00 00 00 00 00 00"},
      {-1, "00 00 00 00 00 00 00 00"},
  };
  for (const Case& c : cases) {
    sink_.Clear();
    settings().SetLong(kPdmWatermarkDotPattern, c.pattern);
    Draw();
    // The decoded job is a temporary that lives until the end of this statement, so the bytes are
    // copied out here and no operator pointer is kept.
    const Bytes data = Decode().All(kReadRastPattern).at(0)->AllData();
    ASSERT_EQ(data.size(), 64u);
    EXPECT_EQ(pclxl::Hex(Bytes(data.begin(), data.begin() + 8)), c.firstRows) << c.pattern;
  }
}

TEST_F(WatermarkTest, GreyPaletteForMonochromeJobs) {
  // The colour index still asks for red, but the grey output setting wins.
  settings().SetDword(kPdmGreyOutput, 1);
  Draw();
  const pclxl::Job job = Decode();
  const Operator* palette = job.All(kSetColorSpace).at(0);
  EXPECT_EQ(palette->Find(kColorSpace)->value.Int(), 1);
  // One byte per entry: black for the dots, then white.
  EXPECT_EQ(pclxl::Hex(palette->Find(kPaletteData)->value.Bytes()), "00 FF");
}

TEST_F(WatermarkTest, NoPrintQualityTakesTheDeviceResolution) {
  dm_.dmPrintQuality = -3;  // a quality level, not a resolution
  block_->dwDeviceResolution = 300;
  settings().SetText(kPdmWatermarkText, u"É");
  Draw();
  const auto fonts = Fonts();
  ASSERT_EQ(fonts.fonts.size(), 1u);
  // 0x012C is 300, taken from the block because a negative print quality carries no resolution.
  // The 72 point size becomes 300 pixels for the same reason.
  EXPECT_EQ(pclxl::Hex(fonts.fonts[0].headerBlocks[1]), "42 52 00 00 00 04 01 2C 01 2C");
  EXPECT_FLOAT_EQ(static_cast<float>(Decode().All(kSetFont).at(0)->Find(kCharSize)->value.Get()),
                  300.0f);
  sink_.Clear();
  // With neither source giving a resolution, nothing is sent, even though the bitmap font is
  // already cached.
  block_->dwDeviceResolution = 0;
  Draw();
  EXPECT_TRUE(sink_.Bytes().empty());
}

TEST_F(WatermarkTest, FaceNameIsCutToThirtyOneCharacters) {
  // A LOGFONTW face name holds 32 characters including the terminator, so the name stops after
  // "Nam" and the suffix is added to the shortened form.
  settings().SetText(kPdmWatermarkFaceName, u"DejaVu Sans Extra Long Face Name Beyond Limits");
  Draw();
  const auto fonts = Fonts();
  ASSERT_EQ(fonts.fonts.size(), 1u);
  EXPECT_EQ(fonts.fonts[0].name, "DejaVu Sans Extra Long Face NamQV_WM");
}

TEST_F(WatermarkTest, CoordinatesOutsideSixteenBitsAreNotWritten) {
  // The left edge of 40000 is past 32767, the highest signed 16-bit coordinate. Clip edges are
  // limited to that value, but text is left out, since limiting its position would print it in the
  // wrong place.
  Page(0, 1, {40000, 40000, 44800, 46600}, 1);
  Draw();
  const pclxl::Job job = Decode();
  EXPECT_EQ(Count(job, kText), 0u);
  EXPECT_EQ(job.All(kSetClipRectangle).at(0)->Find(kBoundingBox)->value.elements,
            (std::vector<double>{32767, 32767, 32767, 32767}));
  // Checks whatever cursor moves were written; having none is also correct.
  for (const Operator* op : job.All(kSetCursor)) {
    EXPECT_GE(op->Find(kPoint)->value.Get(0), -32768);
    EXPECT_LE(op->Find(kPoint)->value.Get(0), 32767);
  }
}

TEST_F(WatermarkTest, FourPagesPerSheetEachCentredOnItsRectangle) {
  // Code 3 stands for four pages per sheet.
  settings().SetLong(kPdmPagesPerSheetCode, 3);
  Sheet({4600, 6400, 4800, 6600}, 4);
  Page(0, 1, {0, 0, 2400, 3300}, 1);
  Page(1, 2, {2400, 0, 4800, 3300}, 1);
  Page(2, 3, {0, 3300, 2400, 6600}, 1);
  Page(3, 4, {2400, 3300, 4800, 6600}, 1);
  std::vector<double> xs, ys;
  for (DWORD i = 0; i < 4; ++i) {
    ASSERT_TRUE(BWatermarkOnPage(&devobj_, block_.get(), &settings(), i));
    sink_.Clear();
    Draw(i);
    const pclxl::Job job = Decode();
    ASSERT_EQ(Count(job, kText), 1u);
    const Operator* cursor = Before(job, kText);
    xs.push_back(cursor->Find(kPoint)->value.Get(0));
    ys.push_back(cursor->Find(kPoint)->value.Get(1));
  }
  // Only differences are compared, which cancels the text's own extent: neighbouring pages are
  // 2400 apart across and 3300 apart down.
  EXPECT_EQ(xs[1] - xs[0], 2400);
  EXPECT_EQ(xs[3] - xs[2], 2400);
  EXPECT_EQ(ys[2] - ys[0], 3300);
  EXPECT_EQ(ys[3] - ys[1], 3300);
}

TEST_F(WatermarkTest, ExtremeLayoutValuesStayWithinTheirTypes) {
  // The lowest value is built by subtraction because 2147483648 on its own does not fit a 32-bit
  // int.
  const LONG lo = -2147483647 - 1, hi = 2147483647;
  // One text for each font route, since both calculate with these values. No position is expected;
  // the job only has to stay balanced and readable.
  for (const char16_t* text : {u"DRAFT", u"Épreuve"}) {
    SetUp();
    settings().SetText(kPdmWatermarkText, text);
    settings().SetLong(kPdmResizeScale, hi);
    settings().SetLong(kPdmPagesPerSheetCode, 2);
    settings().SetLong(kPdmWatermarkAngle, lo);
    Sheet({lo, -5, hi, hi}, hi);
    Page(0, 1, {lo, lo, hi, hi}, 2);
    Draw();
    const pclxl::Job job = Decode();
    EXPECT_EQ(Count(job, kPushGS), Count(job, kPopGS));
    EXPECT_TRUE(pclxl::ReadFonts(job).ok);
  }
}

// Texts beyond ASCII take the bitmap way; every character's bitmap is the
// glyph FreeType renders for it in the font that draws it (the face asked
// for, the font that the user language's character set chooses, or the
// installed font that has a character the face lacks), never .notdef.
TEST_F(WatermarkTest, NonAsciiAndCjkTextsPrintEveryCharacterFromAFontThatHasIt) {
  struct Case {
    const char16_t* text;
    LCID locale;
    BYTE charSet;
  } cases[] = {
      {u"ÉTÉ – 夏", 0x0409, DEFAULT_CHARSET},
      {u"夏の日 Été", 0x0411, SHIFTJIS_CHARSET},
  };
  for (const Case& c : cases) {
    SetUp();
    locale_testing::SetUserLocale(c.locale);
    settings().SetText(kPdmWatermarkText, c.text);
    settings().SetDword(kPdmWatermarkFontSize, 36);  // 300 pixels at 600 dpi
    settings().SetLong(kPdmWatermarkAngle, 30);
    Draw();
    const auto fonts = Fonts();
    ASSERT_EQ(fonts.fonts.size(), 1u);
    const pclxl::SoftFont& font = fonts.fonts[0];

    // The same font as the drawer asks GDI for.
    LOGFONTW lf{};
    lf.lfHeight = -300;
    // GDI counts these angles in tenths of a degree, so 300 is the 30 degrees set above.
    lf.lfEscapement = lf.lfOrientation = 300;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = c.charSet;
    const std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT gdiFont = CreateFontIndirectW(&lf);
    ASSERT_NE(gdiFont, nullptr);
    const std::u16string text(c.text);
    size_t checked = 0;
    for (size_t k = 0; k < text.size(); ++k) {
      // Spaces are left out of the comparison, but they still take up a position, so k remains the
      // character code.
      if (text[k] == u' ') continue;
      const pclxl::FontCharacter* ch = font.Find(static_cast<std::uint16_t>(k));
      ASSERT_NE(ch, nullptr) << k;
      // The font file is looked up for each character, because GDI may draw one from a different
      // font than the face asked for.
      const freetype_oracle::Font oracle(gdi_testing::CharacterFontFilePath(gdiFont, text[k]));
      const unsigned glyph = oracle.GlyphIndex(text[k]);
      // Glyph 0 is .notdef; comparing with it would accept an empty box as a match.
      ASSERT_NE(glyph, 0u) << k;
      const freetype_oracle::MonoGlyph expected = oracle.Render(glyph, 300, 30.0);
      const Bytes& d = ch->data;
      ASSERT_GE(d.size(), 10u);
      // The offsets are signed, so the two bytes must be narrowed to 16 bits first: FF FE is -2,
      // not 65534.
      EXPECT_EQ(static_cast<std::int16_t>((d[2] << 8) | d[3]), expected.left) << k;
      EXPECT_EQ(static_cast<std::int16_t>((d[4] << 8) | d[5]), expected.top) << k;
      // Widths are rounded up to whole 32-bit rows: 200 becomes (200 + 31) / 32 * 32 = 224.
      EXPECT_EQ((d[6] << 8) | d[7], static_cast<int>((expected.width + 31) / 32 * 32)) << k;
      EXPECT_EQ((d[8] << 8) | d[9], static_cast<int>(expected.rows)) << k;
      EXPECT_EQ(Bytes(d.begin() + 10, d.end()), expected.bits) << k;
      ++checked;
    }
    // Makes sure the loop compared every character that is not a space: 5 of the 7 in the first
    // text and 6 of the 7 in the second.
    EXPECT_EQ(checked, text.size() - std::count(text.begin(), text.end(), u' '));
    EXPECT_TRUE(DeleteObject(gdiFont));
  }
}

}  // namespace
