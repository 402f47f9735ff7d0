/*
 * Checks a JPEG compressor that reads a rectangle of a 24-bit surface and writes into a caller's
 * buffer, and the libjpeg destination manager that hands finished bytes to a callback. In the
 * first group of tests a Surface supplies known pixels, RoundTrip compresses them and Decode reads
 * the result back with plain libjpeg, so size, sampling, quantisers and pixels can be compared
 * with the source. The second group drives libjpeg directly and records each piece the callback
 * receives. libjpeg errors in the tests' own calls come back by longjmp through TestError. A
 * failed Decode returns a result with ok false, so callers check ok before they index pixels.
 */
#include "core/imaging/jpegcompress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "libs/imaging/diagnostics.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 24-bit surface over its own pixels, R, G, B in memory order.
struct Surface {
  LONG width;
  LONG height;
  LONG stride;
  Bytes bits;
  // Holds raw pointers into bits, so a Surface must not be copied, nor bits resized, while so is
  // in use.
  SURFOBJ so{};

  // Rows are padded to a multiple of 4 bytes: width 15 needs 45 bytes and gets a stride of 48,
  // while width 16 needs exactly 48 and has no padding. Several tests depend on which of the two
  // they get.
  Surface(LONG w, LONG h, bool bottomUp = false)
      : width(w), height(h), stride((w * 3 + 3) / 4 * 4), bits(static_cast<size_t>(stride) * h) {
    so.sizlBitmap = {w, h};
    so.iBitmapFormat = BMF_24BPP;
    so.cjBits = static_cast<ULONG>(bits.size());
    so.pvBits = bits.data();
    // Bottom-up puts image row 0 last in memory: pvScan0 points at that row and lDelta is
    // negative, while pvBits stays at the lowest address.
    so.pvScan0 = bottomUp ? bits.data() + static_cast<size_t>(stride) * (h - 1) : bits.data();
    so.lDelta = bottomUp ? -stride : stride;
  }
  // The pixel at image row y, column x.
  std::uint8_t* At(LONG x, LONG y) {
    // The offset must be signed, because lDelta is negative for a bottom-up surface.
    return static_cast<std::uint8_t*>(so.pvScan0) + static_cast<ptrdiff_t>(y) * so.lDelta + x * 3;
  }
  // A smooth photo-like scene with some fine texture.
  void Paint() {
    for (LONG y = 0; y < height; ++y) {
      for (LONG x = 0; x < width; ++x) {
        std::uint8_t* p = At(x, y);
        p[0] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.03));
        p[1] = static_cast<std::uint8_t>((x * 255) / width);
        // The sum can pass 255 and then wraps: with height 117, row 116 gives 252 plus a texture
        // of 0 to 8, so 256 becomes 0.
        p[2] = static_cast<std::uint8_t>(((y * 255) / height + ((x * 13 + y * 7) % 9)) & 0xFF);
      }
    }
  }
};

struct Decoded {
  bool ok = false;
  JDIMENSION width = 0;
  JDIMENSION height = 0;
  int components = 0;
  int lumaH = 0, lumaV = 0;
  std::vector<UINT16> luma;  // quantisation table 0, natural order
  Bytes pixels;              // RGB rows
};

struct TestError {
  // Must stay the first member: libjpeg only knows a jpeg_error_mgr pointer, and TestErrorExit
  // casts it back to the whole TestError.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  std::string message;
};

void TestErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TestError*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  err->message = text;
  // libjpeg requires that error_exit does not return, so control goes back to the setjmp of the
  // test code. The message is stored first because text disappears with this frame.
  std::longjmp(err->jump, 1);
}

Decoded Decode(const BYTE* data, size_t length) {
  Decoded d;
  jpeg_decompress_struct cinfo{};
  TestError err{};
  // The error manager goes in before jpeg_create_decompress, since creation itself can already
  // raise an error.
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = TestErrorExit;
  // Errors from the calls below land here. cinfo starts zeroed, so destroying it is valid even if
  // creation failed, and a fresh Decoded is returned rather than a partly filled d.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    ADD_FAILURE() << "decode: " << err.message;
    return Decoded{};
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(length));
  jpeg_read_header(&cinfo, TRUE);
  d.components = cinfo.num_components;
  d.lumaH = cinfo.comp_info[0].h_samp_factor;
  d.lumaV = cinfo.comp_info[0].v_samp_factor;
  // The header has to be read first, as that is what loads the tables. The values are copied
  // because the tables belong to cinfo and go when it is destroyed.
  if (cinfo.quant_tbl_ptrs[0] != nullptr) {
    d.luma.assign(cinfo.quant_tbl_ptrs[0]->quantval, cinfo.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
  }
  // Set between the two calls: jpeg_read_header chooses a default output colour space, and
  // jpeg_start_decompress fixes the output format.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  d.width = cinfo.output_width;
  d.height = cinfo.output_height;
  d.pixels.resize(static_cast<size_t>(d.width) * d.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row pointer is worked out anew on each
    // pass.
    JSAMPROW row = d.pixels.data() + static_cast<size_t>(cinfo.output_scanline) * d.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  d.ok = true;
  return d;
}

// PSNR of the decoded pixels against the rectangle of the surface.
double Psnr(Surface& s, const RECTL& r, const Decoded& d) {
  double sum = 0;
  size_t count = 0;
  for (LONG y = r.top; y < r.bottom; ++y) {
    for (LONG x = r.left; x < r.right; ++x) {
      const std::uint8_t* p = s.At(x, y);
      const std::uint8_t* q = &d.pixels[((y - r.top) * d.width + (x - r.left)) * 3];
      for (int c = 0; c < 3; ++c) {
        const double e = static_cast<double>(p[c]) - q[c];
        sum += e * e;
        ++count;
      }
    }
  }
  const double mse = sum / count;
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

class JPEGCompressTest : public ::testing::Test {
 protected:
  void SetUp() override { imaging_testing::CaptureDiagnostics(); }
  void TearDown() override { imaging_testing::ReleaseDiagnostics(); }

  // Compresses into a buffer of the writer's size and decodes the result.
  Decoded RoundTrip(JPEGCompress& jpeg, Surface& s, const RECTL& r) {
    // The fixed 10000 bytes leave room for the JPEG headers when the surface is tiny: 16 by 16
    // pixels have only 768 bytes, which makes a buffer of 11152.
    out_.assign(s.bits.size() * 3 / 2 + 10000, 0);
    if (!jpeg.Compress(out_.data(), static_cast<DWORD>(out_.size()), &r, &s.so)) {
      ADD_FAILURE() << "no JPEG";
      return Decoded{};
    }
    EXPECT_GT(jpeg.GetOutputSize(), 0u);
    return Decode(out_.data(), jpeg.GetOutputSize());
  }

  Bytes out_;
};

TEST_F(JPEGCompressTest, Quality85PhotoDecodesToTheSameSizeAbove35dB) {
  // Neither side is a multiple of 8, so the blocks at the right and bottom edges are partial, and
  // each row of 609 bytes carries 3 bytes of padding.
  Surface s(203, 117);
  s.Paint();
  JPEGCompress jpeg;
  jpeg.SetQuality(85);
  const RECTL r{0, 0, 203, 117};
  Decoded d = RoundTrip(jpeg, s, r);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, 203u);
  EXPECT_EQ(d.height, 117u);
  EXPECT_EQ(d.components, 3);
  EXPECT_EQ(d.lumaH, 1);  // full-resolution chroma
  EXPECT_EQ(d.lumaV, 1);
  EXPECT_GE(Psnr(s, r, d), 35.0);
  // Standard luminance table scaled to quality 85: 16 x 30% -> 5.
  ASSERT_EQ(d.luma.size(), 64u);
  EXPECT_EQ(d.luma[0], 5);
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(), "");
}

TEST_F(JPEGCompressTest, QualityShowsInTheQuantisationTables) {
  Surface s(32, 32);
  s.Paint();
  const RECTL r{0, 0, 32, 32};
  // libjpeg turns quality 50 and above into a percentage of 200 - 2 * quality and rounds: 95 gives
  // 10%, so 16 becomes (160 + 50) / 100 = 2 and 99 becomes 10. Quality 100 gives 0%, raised to the
  // minimum of 1. Quality 0 is treated as 1, which means 5000%, so 16 becomes 800 and is cut to
  // the baseline limit of 255.
  struct Case {
    int set;      // 0: the default
    int quality;  // what the object keeps
    UINT16 dc;    // first luminance quantiser
    UINT16 last;  // last one (99 in the standard table)
  } cases[] = {
      {0, 95, 2, 10},      // default: 10% of the standard table
      {85, 85, 5, 30},
      {120, 100, 1, 1},    // clamped to 100
      {-5, 0, 255, 255},   // clamped to 0, limited to baseline
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    JPEGCompress jpeg;
    // Zero skips the call, so this table cannot test SetQuality(0) itself.
    if (c.set != 0) jpeg.SetQuality(c.set);
    EXPECT_EQ(jpeg.GetQuality(), c.quality);
    Decoded d = RoundTrip(jpeg, s, r);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.luma.size(), 64u);
    EXPECT_EQ(d.luma[0], c.dc);
    EXPECT_EQ(d.luma[63], c.last);
  }
}

TEST_F(JPEGCompressTest, RectangleChoosesTheRows) {
  // Every image row has its own grey level; the decoded rows tell which
  // rows were taken.
  for (bool bottomUp : {false, true}) {
    SCOPED_TRACE(bottomUp);
    Surface s(16, 64, bottomUp);
    for (LONG y = 0; y < 64; ++y) {
      // The brightest row is 63 * 4 = 252, so no two rows share a level through wrapping.
      for (LONG x = 0; x < 16; ++x) std::fill_n(s.At(x, y), 3, static_cast<std::uint8_t>(y * 4));
    }
    JPEGCompress jpeg;
    struct Case {
      RECTL r;
      LONG firstRow;
    } cases[] = {
        {{0, 16, 16, 32}, 16},  // shorter than the surface: from its top
        {{4, 8, 12, 64}, 8},
        {{0, 0, 16, 64}, 0},
    };
    for (const Case& c : cases) {
      Decoded d = RoundTrip(jpeg, s, c.r);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.width, static_cast<JDIMENSION>(c.r.right - c.r.left));
      EXPECT_EQ(d.height, static_cast<JDIMENSION>(c.r.bottom - c.r.top));
      // Middle of the second band of 8 rows, away from block edges.
      const int got = d.pixels[(12 * d.width) * 3];
      // For the first rectangle, decoded row 12 is image row 28, hence level 112. The tolerance of
      // 3 is below the step of 4 between rows, so an exact decode that is one row off fails. The
      // expected values are the same for both memory orders.
      EXPECT_NEAR(got, (c.firstRow + 12) * 4, 3);
    }
  }
}

TEST_F(JPEGCompressTest, FullHeightRectangleStartsAtTheFirstRow) {
  Surface s(16, 32);
  for (LONG y = 0; y < 32; ++y) {
    for (LONG x = 0; x < 16; ++x) std::fill_n(s.At(x, y), 3, static_cast<std::uint8_t>(y * 8));
  }
  JPEGCompress jpeg;
  // As tall as the surface, though its top is 3.
  const RECTL r{0, 3, 16, 35};
  Decoded d = RoundTrip(jpeg, s, r);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.height, 32u);
  // Row 4 shows level 32 when reading starts at row 0. Had the top of 3 been used, it would be row
  // 7 with level 56.
  EXPECT_NEAR(d.pixels[(4 * d.width) * 3], 4 * 8, 3);
}

TEST_F(JPEGCompressTest, RowsInGdiOrderMakeTheSameJpegAsTheirSwappedCopy) {
  // Bottom-up B, G, R rows of a part of the surface, read as they lie,
  // against a copy with red and blue swapped.
  Surface rgb(61, 45, true), bgr(61, 45, true);
  rgb.Paint();
  for (LONG y = 0; y < 45; ++y)
    for (LONG x = 0; x < 61; ++x) {
      bgr.At(x, y)[0] = rgb.At(x, y)[2];
      bgr.At(x, y)[1] = rgb.At(x, y)[1];
      bgr.At(x, y)[2] = rgb.At(x, y)[0];
    }
  // The second rectangle starts at column 5, so the reordering has to work from a left edge inside
  // the row as well as from its start.
  for (const RECTL& r : {RECTL{0, 0, 61, 45}, RECTL{5, 3, 50, 40}}) {
    SCOPED_TRACE(r.left);
    Bytes a(60000), b(60000);
    JPEGCompress plain, reordered;
    reordered.SetBgrInput(true);
    ASSERT_TRUE(plain.Compress(a.data(), DWORD(a.size()), &r, &rgb.so));
    ASSERT_TRUE(reordered.Compress(b.data(), DWORD(b.size()), &r, &bgr.so));
    a.resize(plain.GetOutputSize());
    b.resize(reordered.GetOutputSize());
    // Compares the complete files, headers included, so the input order may leave no trace in the
    // output.
    EXPECT_EQ(a, b);
    // Read as R, G, B the same rows give another image.
    Bytes c(60000);
    JPEGCompress unswapped;
    ASSERT_TRUE(unswapped.Compress(c.data(), DWORD(c.size()), &r, &bgr.so));
    c.resize(unswapped.GetOutputSize());
    EXPECT_NE(a, c);
  }
}

TEST_F(JPEGCompressTest, RowsAreCheckedAgainstWhereTheBitsLie) {
  // The bits take 8 * 48 = 384 bytes. The row highest in memory starts at 336 and its pixels end
  // at 381, so 3 bytes fewer still hold every pixel and 4 fewer do not.
  Surface s(15, 8, true);  // 45 bytes a row, 48 apart
  s.Paint();
  const RECTL r{0, 0, 15, 8};
  Bytes out(20000);
  struct Case {
    const char* what;
    LONG cjBitsLess;     // taken off the byte count
    ptrdiff_t bitsAhead;  // pvBits moved on by this many bytes
    bool made;
  } cases[] = {
      {"as made", 0, 0, true},
      {"the last row's padding outside the bits", 3, 0, true},
      {"the last row's last byte outside the bits", 4, 0, false},
      {"the first row in memory before the bits", 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SURFOBJ so = s.so;
    so.cjBits -= c.cjBitsLess;
    // Only pvBits moves while pvScan0 stays, so one byte ahead leaves the lowest row starting
    // before the bits.
    so.pvBits = static_cast<BYTE*>(so.pvBits) + c.bitsAhead;
    JPEGCompress jpeg;
    EXPECT_EQ(jpeg.Compress(out.data(), DWORD(out.size()), &r, &so), c.made ? TRUE : FALSE);
  }
}

TEST_F(JPEGCompressTest, WrongInputsAnswerZero) {
  Surface s(16, 16);
  JPEGCompress jpeg;
  // The fill pattern lets the last check show that none of the refused calls wrote to the buffer.
  Bytes out(20000, 0xA5);
  const RECTL ok{0, 0, 16, 16};
  const DWORD cap = static_cast<DWORD>(out.size());
  EXPECT_FALSE(jpeg.Compress(nullptr, cap, &ok, &s.so));
  EXPECT_FALSE(jpeg.Compress(out.data(), 0, &ok, &s.so));
  EXPECT_FALSE(jpeg.Compress(out.data(), cap, nullptr, &s.so));
  EXPECT_FALSE(jpeg.Compress(out.data(), cap, &ok, nullptr));
  SURFOBJ grey = s.so;
  grey.iBitmapFormat = BMF_8BPP;
  EXPECT_FALSE(jpeg.Compress(out.data(), cap, &ok, &grey));
  // In order: no width, too wide, negative left, bottom past the surface, taller than the surface,
  // negative top, and right before left. The negative top is refused although that rectangle is
  // exactly as tall as the surface.
  const RECTL outside[] = {
      {0, 0, 0, 16}, {0, 0, 17, 16}, {-1, 0, 15, 16}, {0, 9, 16, 24}, {0, 8, 16, 25},
      {0, -1, 16, 15}, {8, 0, 4, 16},
  };
  for (const RECTL& r : outside) {
    SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
    EXPECT_FALSE(jpeg.Compress(out.data(), cap, &r, &s.so));
  }
  // At 16 pixels a row fills its stride of 48 with no padding, so even one missing byte cuts into
  // pixels.
  SURFOBJ shortBits = s.so;
  shortBits.cjBits -= 1;
  EXPECT_FALSE(jpeg.Compress(out.data(), cap, &ok, &shortBits));
  SURFOBJ narrowStride = s.so;
  // 40 bytes is less than the 48 a row needs, so neighbouring rows would overlap.
  narrowStride.lDelta = 40;
  EXPECT_FALSE(jpeg.Compress(out.data(), cap, &ok, &narrowStride));
  EXPECT_EQ(jpeg.GetOutputSize(), 0u);
  EXPECT_EQ(out, Bytes(20000, 0xA5));
}

TEST_F(JPEGCompressTest, TooSmallBufferAnswersZeroQuietly) {
  Surface s(120, 80);
  s.Paint();
  const RECTL r{0, 0, 120, 80};
  JPEGCompress jpeg;
  Decoded full = RoundTrip(jpeg, s, r);
  ASSERT_TRUE(full.ok);
  const DWORD size = jpeg.GetOutputSize();
  // The output has to span more than one 4096-byte piece, so that size - 1 fails late, after a
  // whole piece has fitted, and 4095 fails on the first.
  ASSERT_GT(size, 4096u);
  // Just enough room succeeds; one byte less, or less than a piece, fails
  // without writing past the room.
  for (DWORD capacity : {size, size - 1, DWORD{4095}, DWORD{1}}) {
    SCOPED_TRACE(capacity);
    // The 64 bytes past the stated capacity are a guard area that must keep its pattern.
    Bytes out(capacity + 64, 0xA5);
    const BOOL done = jpeg.Compress(out.data(), capacity, &r, &s.so);
    EXPECT_EQ(done, capacity == size);
    EXPECT_EQ(jpeg.GetOutputSize(), done ? size : 0u);
    EXPECT_EQ(Bytes(out.begin() + capacity, out.end()), Bytes(64, 0xA5));
  }
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(), "");
}

TEST_F(JPEGCompressTest, LibraryErrorAnswersZeroWithItsMessage) {
  // One pixel over libjpeg's limit in width, with a single row to keep the surface small. The 1
  // MiB buffer rules out lack of room as the cause of the failure.
  Surface s(65501, 1);
  const RECTL r{0, 0, 65501, 1};
  JPEGCompress jpeg;
  Bytes out(1 << 20);
  EXPECT_FALSE(jpeg.Compress(out.data(), static_cast<DWORD>(out.size()), &r, &s.so));
  EXPECT_EQ(jpeg.GetOutputSize(), 0u);
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(),
            "Maximum supported image dimension is 65500 pixels\n");
  // The object works again afterwards.
  imaging_testing::ClearDiagnostics();
  Surface t(8, 8);
  Decoded d = RoundTrip(jpeg, t, RECTL{0, 0, 8, 8});
  EXPECT_TRUE(d.ok);
}

// The destination manager on a record of the test's own.
struct Pieces {
  // One entry per callback call, while bytes joins the contents, so both the cutting into pieces
  // and the complete stream can be checked.
  std::vector<DWORD> lengths;
  Bytes bytes;
};

BOOL RecordPiece(void* client, const BYTE* data, DWORD length) {
  auto* p = static_cast<Pieces*>(client);
  p->lengths.push_back(length);
  p->bytes.insert(p->bytes.end(), data, data + length);
  return TRUE;
}

class CallbackDestinationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cinfo_.err = jpeg_std_error(&err_.pub);
    err_.pub.error_exit = TestErrorExit;
    // Has to follow jpeg_std_error, which resets the fields for add-on messages.
    AddJpegCompressMessages(&err_.pub);
    jpeg_create_compress(&cinfo_);
    // This is how RecordPiece gets its Pieces; the tests pass nullptr as the second argument when
    // they install the destination.
    cinfo_.client_data = &pieces_;
  }
  // Runs before the fixture's members are destroyed, so the error manager that cinfo_ points to
  // still exists.
  void TearDown() override { jpeg_destroy_compress(&cinfo_); }

  jpeg_compress_struct cinfo_{};
  TestError err_{};
  Pieces pieces_;
};

TEST_F(CallbackDestinationTest, HandsOutWholePiecesThenTheRest) {
  SetJpegCallbackDestination(&cinfo_, nullptr, RecordPiece);
  Surface s(96, 96);
  s.Paint();
  cinfo_.image_width = 96;
  cinfo_.image_height = 96;
  cinfo_.input_components = 3;
  cinfo_.in_color_space = JCS_RGB;
  // Set after s is constructed, so a jump back here skips no destructor. FAIL leaves the test.
  if (setjmp(err_.jump) != 0) FAIL() << err_.message;
  // Needs in_color_space to be set already, because the defaults depend on it, and must come
  // before jpeg_set_quality, whose tables it would otherwise replace.
  jpeg_set_defaults(&cinfo_);
  jpeg_set_quality(&cinfo_, 100, TRUE);
  jpeg_start_compress(&cinfo_, TRUE);
  while (cinfo_.next_scanline < 96) {
    JSAMPROW row = s.At(0, static_cast<LONG>(cinfo_.next_scanline));
    jpeg_write_scanlines(&cinfo_, &row, 1);
  }
  jpeg_finish_compress(&cinfo_);
  ASSERT_GE(pieces_.lengths.size(), 2u);
  // Every piece but the last must be exactly full. The last may be full too, but not empty.
  for (size_t i = 0; i + 1 < pieces_.lengths.size(); ++i) EXPECT_EQ(pieces_.lengths[i], 4096u);
  EXPECT_GT(pieces_.lengths.back(), 0u);
  EXPECT_LE(pieces_.lengths.back(), 4096u);
  // Decoding the joined pieces shows that they arrived in order.
  Decoded d = Decode(pieces_.bytes.data(), pieces_.bytes.size());
  EXPECT_EQ(d.width, 96u);
}

TEST_F(CallbackDestinationTest, TermWithAnEmptyPieceHandsOutNothing) {
  SetJpegCallbackDestination(&cinfo_, nullptr, RecordPiece);
  // Calls the manager's functions directly, as libjpeg would at the start and end of a
  // compression, but with no bytes written between them.
  cinfo_.dest->init_destination(&cinfo_);
  EXPECT_EQ(cinfo_.dest->free_in_buffer, 4096u);
  cinfo_.dest->term_destination(&cinfo_);
  EXPECT_TRUE(pieces_.lengths.empty());
  // Installing again reuses the manager.
  jpeg_destination_mgr* dest = cinfo_.dest;
  SetJpegCallbackDestination(&cinfo_, nullptr, RecordPiece);
  EXPECT_EQ(cinfo_.dest, dest);
}

TEST_F(CallbackDestinationTest, MissingCallbackRaisesItsOwnMessage) {
  SetJpegCallbackDestination(&cinfo_, nullptr, nullptr);
  cinfo_.dest->init_destination(&cinfo_);
  // A missing callback is reported only when a piece is due, so installing and initialising come
  // before the setjmp. After the jump setjmp returns 1, the block is skipped and the checks below
  // run.
  if (setjmp(err_.jump) == 0) {
    cinfo_.dest->empty_output_buffer(&cinfo_);
    FAIL() << "no error raised";
  }
  EXPECT_EQ(err_.pub.msg_code, kJpegMsgUnsupportedCallback);
  EXPECT_EQ(err_.message, "Unsupported callback function");
  // JMSG_LASTMSGCODE is one past libjpeg's own last message, so the add-on code starts there
  // without hiding a library message.
  EXPECT_EQ(kJpegMsgUnsupportedCallback, JMSG_LASTMSGCODE);
}

}  // namespace
