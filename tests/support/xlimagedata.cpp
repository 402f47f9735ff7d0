/*
 * Finds one image in a parsed PCL XL job and rebuilds its pixels from its ReadImage blocks. Decode
 * first walks the operators to the wanted BeginImage, remembering the last colour space set, then
 * appends each block's rows to one pixel buffer. That buffer's length tells which row is due next,
 * so blocks must arrive in order without gaps or overlaps. JPEG blocks are decoded straight into
 * the buffer's tail. Every failure returns with ok still false and a message, though pixels may
 * already hold earlier rows.
 */
#include "tests/support/xlimagedata.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "tests/support/deltarowreader.h"

namespace xlimage {
namespace {

constexpr std::uint8_t kSetColorSpace = 0x6A, kBeginImage = 0xB0, kReadImage = 0xB1,
                       kEndImage = 0xB2;
constexpr std::uint16_t kColorSpace = 0x03, kColorDepth = 0x62, kSourceWidth = 0x6C,
                        kSourceHeight = 0x6B, kCompressMode = 0x65, kStartLine = 0x6D,
                        kBlockHeight = 0x63;
constexpr std::int64_t kGray = 1, kRgb = 2, k8Bit = 2;
constexpr std::int64_t kNoCompression = 0, kJpeg = 2, kDeltaRow = 3;

// pub has to stay the first member: JpegFail casts libjpeg's jpeg_error_mgr pointer back to this
// struct to reach jump.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return; the jump lands in DecodeJpeg, which turns the
// error into false.
void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

// One JPEG block into `rows` rows of `rowBytes`; false when it does not
// decode to exactly that.
bool DecodeJpeg(const std::vector<std::uint8_t>& data, int components, size_t rowBytes, size_t rows,
                std::vector<std::uint8_t>* out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegFail;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header sets a default output colour space, so the choice is made after it and before
  // decompression starts.
  cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // Checked before any row is written, because the caller has made room for exactly rows *
  // rowBytes bytes.
  bool ok = cinfo.output_width * static_cast<size_t>(components) == rowBytes &&
            cinfo.output_height == rows;
  while (ok && cinfo.output_scanline < cinfo.output_height) {
    // The block fills the end of the buffer: with 30 rows in it and a block of 10, scanline 0 goes
    // to row 20.
    JSAMPROW row = out->data() + out->size() - rows * rowBytes + cinfo.output_scanline * rowBytes;
    ok = jpeg_read_scanlines(&cinfo, &row, 1) == 1;
  }
  // Finishing before all scanlines are read is an error in libjpeg, so a failed block goes
  // straight to destroy.
  if (ok) jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

}  // namespace

Image Decode(const pclxl::Job& job, size_t index) {
  Image img;
  size_t begin = job.ops.size();
  std::int64_t space = 0;
  for (size_t i = 0, seen = 0; i < job.ops.size(); ++i) {
    const pclxl::Operator& op = job.ops[i];
    if (op.code == kSetColorSpace && op.Has(kColorSpace)) space = op.Find(kColorSpace)->value.Int();
    // seen advances at BeginImage operators alone, so index counts images from 0.
    if (op.code == kBeginImage && seen++ == index) {
      begin = i;
      break;
    }
  }
  if (begin == job.ops.size()) {
    img.error = "no image " + std::to_string(index);
    return img;
  }
  const pclxl::Operator& head = job.ops[begin];
  if (!head.Has(kSourceWidth) || !head.Has(kSourceHeight) || !head.Has(kColorDepth) ||
      head.Find(kColorDepth)->value.Int() != k8Bit || (space != kGray && space != kRgb)) {
    img.error = "not an 8-bit grey or RGB image";
    return img;
  }
  img.width = static_cast<std::uint32_t>(head.Find(kSourceWidth)->value.Int());
  img.height = static_cast<std::uint32_t>(head.Find(kSourceHeight)->value.Int());
  img.components = space == kGray ? 1 : 3;
  const size_t rowBytes = static_cast<size_t>(img.width) * img.components;
  // Uncompressed rows are padded to a multiple of 4 bytes: 5 RGB pixels are 15 bytes, stored as
  // 16.
  const size_t padded = (rowBytes + 3) & ~size_t{3};
  for (size_t i = begin + 1; i < job.ops.size() && job.ops[i].code != kEndImage; ++i) {
    const pclxl::Operator& op = job.ops[i];
    if (op.code != kReadImage) continue;
    // A block without a start line gets -1, which matches no row count, and one without a height
    // gets 0; both are refused below. A missing compression mode counts as uncompressed.
    const std::int64_t start = op.Has(kStartLine) ? op.Find(kStartLine)->value.Int() : -1;
    const std::int64_t rows = op.Has(kBlockHeight) ? op.Find(kBlockHeight)->value.Int() : 0;
    const std::int64_t mode = op.Has(kCompressMode) ? op.Find(kCompressMode)->value.Int() : 0;
    if (start != static_cast<std::int64_t>(img.pixels.size() / rowBytes) || rows <= 0 ||
        start + rows > img.height) {
      img.error = "ReadImage " + std::to_string(i) + " does not continue the image";
      return img;
    }
    const std::vector<std::uint8_t> data = op.AllData();
    const size_t n = static_cast<size_t>(rows);
    if (mode == kNoCompression) {
      if (data.size() != n * padded) {
        img.error = "uncompressed block of the wrong size";
        return img;
      }
      for (size_t r = 0; r < n; ++r) {
        // Copies rowBytes of each stored row and leaves the padding out.
        img.pixels.insert(img.pixels.end(), data.begin() + r * padded, data.begin() + r * padded + rowBytes);
      }
    } else if (mode == kDeltaRow) {
      // Each block is decoded by a call of its own, so its seed row starts as zeros again and
      // nothing carries over from the block before.
      const deltarow::Decoded d = deltarow::Decode(data, rowBytes, n);
      if (!d.ok) {
        img.error = "delta-row block: " + d.error;
        return img;
      }
      for (const auto& row : d.rows) img.pixels.insert(img.pixels.end(), row.begin(), row.end());
    } else if (mode == kJpeg) {
      // The room must exist before the call, since DecodeJpeg finds its place by counting back
      // from the end of the buffer.
      img.pixels.resize(img.pixels.size() + n * rowBytes);
      if (!DecodeJpeg(data, img.components, rowBytes, n, &img.pixels)) {
        img.error = "JPEG block does not decode to its rows";
        return img;
      }
    } else {
      img.error = "compression " + std::to_string(mode) + " is not decoded here";
      return img;
    }
  }
  // Blocks that each fit can still stop short of the last row, for instance when the operators run
  // out early.
  if (img.pixels.size() != rowBytes * img.height) {
    img.error = "the image's blocks do not cover its rows";
    return img;
  }
  img.ok = true;
  return img;
}

}  // namespace xlimage
