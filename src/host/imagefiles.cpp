#include "host/imagefiles.h"

#include <png.h>
#include <turbojpeg.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

#include "libs/imaging/jpegcodec.h"

namespace host {
namespace {

struct TjHandle {
  tjhandle h;
  explicit TjHandle(tjhandle handle) : h(handle) {}
  ~TjHandle() {
    if (h != nullptr) tjDestroy(h);
  }
  TjHandle(const TjHandle&) = delete;
  TjHandle& operator=(const TjHandle&) = delete;
};

}  // namespace

FileKind SniffImageFile(const std::vector<std::uint8_t>& bytes) {
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return FileKind::kPng;
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    return FileKind::kJpeg;
  }
  return FileKind::kUnknown;
}

std::vector<std::uint8_t> EncodePng(const Raster& raster) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = raster.width;
  image.height = raster.height;
  image.format = raster.hasAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  // An opaque raster is written without its alpha channel.
  std::vector<std::uint8_t> bgr;
  const std::uint8_t* pixels = raster.bgra.data();
  if (!raster.hasAlpha) {
    bgr.reserve(raster.bgra.size() / 4 * 3);
    for (size_t i = 0; i + 3 < raster.bgra.size(); i += 4) {
      bgr.insert(bgr.end(), &raster.bgra[i], &raster.bgra[i] + 3);
    }
    pixels = bgr.data();
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr)) {
    return {};
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr)) {
    return {};
  }
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> EncodeJpeg(const Raster& raster, int quality) {
  TjHandle tj(tjInitCompress());
  if (tj.h == nullptr) return {};
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj.h, raster.bgra.data(), static_cast<int>(raster.width), 0,
                             static_cast<int>(raster.height), TJPF_BGRA, &jpeg, &size, TJSAMP_420,
                             quality, 0);
  std::vector<std::uint8_t> out;
  if (rc == 0 && jpeg != nullptr) out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  return out;
}

namespace {

std::atomic<std::uint64_t> decodedPixelBytes{0};

// Pixel memory for a raster of the given size, counted.
void TakePixels(Raster* r, std::uint32_t width, std::uint32_t height) {
  r->width = width;
  r->height = height;
  r->bgra.resize(static_cast<size_t>(width) * height * 4);
  decodedPixelBytes += r->bgra.size();
}

// One JPEG read from memory.  Until the header has been read the source
// suspends at the end of the data, so that a cut header is told apart from
// a damaged one; after it, the end of the data ends the image as the
// library's own memory source does (a warning and a made-up end marker).
// libjpeg reports errors by longjmp: everything the read touches lives in
// this plain record, and the frames between the jump and its target are
// the library's and the callbacks below.
struct JpegRead {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_source_mgr src;
  std::jmp_buf jump;
  bool headerRead = false;
  bool created = false;
  char error[JMSG_LENGTH_MAX] = {};
  std::vector<std::string>* warnings = nullptr;
};

JpegRead* ReadOf(j_common_ptr cinfo) {
  // The decompression record is the first member.
  return reinterpret_cast<JpegRead*>(cinfo);
}

void JpegErrorExit(j_common_ptr cinfo) {
  JpegRead* read = ReadOf(cinfo);
  (*cinfo->err->format_message)(cinfo, read->error);
  std::longjmp(read->jump, 1);
}

void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  JpegRead* read = ReadOf(cinfo);
  ++cinfo->err->num_warnings;
  if (read->warnings == nullptr || read->warnings->size() >= kMaxWarnings) return;
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  read->warnings->emplace_back(text);
}

void JpegNoOp(j_decompress_ptr) {}

boolean JpegFill(j_decompress_ptr cinfo) {
  JpegRead* read = ReadOf(reinterpret_cast<j_common_ptr>(cinfo));
  if (!read->headerRead) return FALSE;  // suspend: the header is cut short
  static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kEndOfImage;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}

// A marker that claims more bytes than are left ends the data there.
void JpegSkip(j_decompress_ptr cinfo, long count) {  // NOLINT: libjpeg's signature
  jpeg_source_mgr* src = cinfo->src;
  if (count <= 0) return;
  const size_t n = static_cast<size_t>(count);
  if (n > src->bytes_in_buffer) {
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
    return;
  }
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

void OpenJpeg(JpegRead* read, const std::vector<std::uint8_t>& bytes) {
  read->cinfo.err = jpeg_std_error(&read->err);
  read->err.error_exit = JpegErrorExit;
  read->err.emit_message = JpegEmitMessage;
  jpeg_create_decompress(&read->cinfo);
  read->created = true;
  read->src.next_input_byte = bytes.data();
  read->src.bytes_in_buffer = bytes.size();
  read->src.init_source = JpegNoOp;
  read->src.fill_input_buffer = JpegFill;
  read->src.skip_input_data = JpegSkip;
  read->src.resync_to_restart = jpeg_resync_to_restart;
  read->src.term_source = JpegNoOp;
  read->cinfo.src = &read->src;
}

constexpr char kCutHeader[] = "the header is incomplete";

// Reads the header; false with read->error set when it is cut or damaged.
bool ReadJpegHeader(JpegRead* read, const std::vector<std::uint8_t>& bytes) {
  if (setjmp(read->jump) != 0) return false;
  OpenJpeg(read, bytes);
  if (jpeg_read_header(&read->cinfo, TRUE) != JPEG_HEADER_OK) {
    std::snprintf(read->error, sizeof read->error, "%s", kCutHeader);
    return false;
  }
  read->headerRead = true;
  return true;
}

bool CheckSize(std::uint64_t width, std::uint64_t height, char* error, size_t size) {
  if (width == 0 || height == 0 || width * height > kMaxDecodedPixels) {
    std::snprintf(error, size, "image too large (%llu x %llu pixels)",
                  static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    return false;
  }
  return true;
}

std::uint8_t Product255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// Where a JPEG's decoded pixels go: taken once the size is known, then
// filled row by row with blue, green, red (and alpha when BytesPerPixel is
// 4).
class JpegRowTarget {
 public:
  virtual ~JpegRowTarget() = default;
  virtual int BytesPerPixel() const = 0;
  virtual void Take(std::uint32_t width, std::uint32_t height) = 0;
  virtual std::uint8_t* Row(std::uint32_t y) = 0;
  // Row y holds its pixels.
  virtual void RowDone(std::uint32_t /*y*/) {}
};

// The raster: four bytes a pixel.
class RasterTarget final : public JpegRowTarget {
 public:
  explicit RasterTarget(Raster* raster) : raster_(raster) {}
  int BytesPerPixel() const override { return 4; }
  void Take(std::uint32_t width, std::uint32_t height) override { TakePixels(raster_, width, height); }
  std::uint8_t* Row(std::uint32_t y) override {
    return raster_->bgra.data() + static_cast<size_t>(y) * raster_->width * 4;
  }

 private:
  Raster* raster_;
};

// The device bitmap: the colour rows as they come, or grey through a row
// of colour; the padding zero.
class DeviceTarget final : public JpegRowTarget {
 public:
  DeviceTarget(DeviceBitmap* bitmap, DeviceColors colors) : bitmap_(bitmap), colors_(colors) {}
  int BytesPerPixel() const override { return 3; }
  void Take(std::uint32_t width, std::uint32_t height) override {
    width_ = width;
    height_ = height;
    bitmap_->bytesPerPixel = colors_ == DeviceColors::kGray ? 1 : 3;
    bitmap_->stride = DeviceStride(width, colors_);
    bitmap_->bits.resize(static_cast<size_t>(bitmap_->stride) * height);
    decodedPixelBytes += bitmap_->bits.size();
    if (colors_ == DeviceColors::kGray) colour_.resize(static_cast<size_t>(width) * 3);
  }
  std::uint8_t* Row(std::uint32_t y) override {
    return colors_ == DeviceColors::kGray ? colour_.data() : Target(y);
  }
  void RowDone(std::uint32_t y) override {
    std::uint8_t* row = Target(y);
    const size_t used = static_cast<size_t>(width_) * bitmap_->bytesPerPixel;
    if (colors_ == DeviceColors::kGray) {
      const std::uint8_t* in = colour_.data();
      for (std::uint32_t x = 0; x < width_; ++x, in += 3) row[x] = GrayOf(in[0], in[1], in[2]);
    }
    std::memset(row + used, 0, bitmap_->stride - used);
  }
  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }

 private:
  std::uint8_t* Target(std::uint32_t y) {
    return bitmap_->bits.data() + static_cast<size_t>(y) * bitmap_->stride;
  }
  DeviceBitmap* bitmap_;
  DeviceColors colors_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  PixelBytes colour_;
};

// The pixels after the header.  Grey and colour come out of the library as
// blue, green, red (alpha); CMYK comes out as ink amounts (inverted ones
// with an Adobe marker) and is turned into light here: each of red, green
// and blue is what its ink and the black leave of the paper.  Rows that the
// data does not reach are black.
bool DecodeJpegPixels(JpegRead* read, JpegRowTarget* target, std::vector<std::uint8_t>* cmykRow) {
  if (setjmp(read->jump) != 0) return false;
  j_decompress_ptr cinfo = &read->cinfo;
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  const int bytesPerPixel = target->BytesPerPixel();
  cinfo->out_color_space = cmyk ? JCS_CMYK : bytesPerPixel == 4 ? JCS_EXT_BGRA : JCS_EXT_BGR;
  jpeg_calc_output_dimensions(cinfo);
  if (!CheckSize(cinfo->output_width, cinfo->output_height, read->error, sizeof read->error)) {
    return false;
  }
  const std::uint32_t width = cinfo->output_width, height = cinfo->output_height;
  if (cmyk) cmykRow->resize(static_cast<size_t>(width) * 4);
  target->Take(width, height);
  jpeg_start_decompress(cinfo);
  const bool inverted = cinfo->saw_Adobe_marker;
  while (cinfo->output_scanline < height) {
    const std::uint32_t y = cinfo->output_scanline;
    std::uint8_t* row = target->Row(y);
    JSAMPROW into = cmyk ? cmykRow->data() : row;
    if (jpeg_read_scanlines(cinfo, &into, 1) != 1) break;
    for (size_t x = 0; cmyk && x < width; ++x) {
      const std::uint8_t* ink = &(*cmykRow)[x * 4];
      // What each ink leaves of the paper: 255 - ink, or the sample itself
      // when the samples are inverted.
      unsigned left[4];
      for (int c = 0; c < 4; ++c) left[c] = inverted ? ink[c] : 255u - ink[c];
      std::uint8_t* px = &row[x * bytesPerPixel];
      px[0] = Product255(left[2], left[3]);  // blue: yellow and black
      px[1] = Product255(left[1], left[3]);  // green: magenta and black
      px[2] = Product255(left[0], left[3]);  // red: cyan and black
      if (bytesPerPixel == 4) px[3] = 255;
    }
    target->RowDone(y);
  }
  for (std::uint32_t y = cinfo->output_scanline; y < height; ++y) {
    std::memset(target->Row(y), 0, static_cast<size_t>(width) * bytesPerPixel);
    target->RowDone(y);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

// Decodes a JPEG into `target`; the error text of a failure.
bool DecodeJpegInto(const std::vector<std::uint8_t>& bytes, JpegRowTarget* target,
                    std::vector<std::string>* warnings, std::string* error) {
  JpegRead read;
  read.warnings = warnings;
  std::vector<std::uint8_t> cmykRow;
  bool ok = ReadJpegHeader(&read, bytes);
  // A frame that the data cannot fill (fewer bits than it has blocks) would
  // cost by what the header claims, not by the bytes given.
  if (ok && !imaging::IsDecodableJpeg(bytes.data(), bytes.size())) {
    std::snprintf(read.error, sizeof read.error, "the data cannot fill its %u x %u frame",
                  static_cast<unsigned>(read.cinfo.image_width),
                  static_cast<unsigned>(read.cinfo.image_height));
    ok = false;
  }
  ok = ok && DecodeJpegPixels(&read, target, &cmykRow);
  if (read.created) jpeg_destroy_decompress(&read.cinfo);
  if (!ok) *error = std::string("JPEG: ") + read.error;
  return ok;
}

DecodeResult DecodeJpegFile(const std::vector<std::uint8_t>& bytes) {
  DecodeResult result;
  Raster r;
  RasterTarget target(&r);
  if (DecodeJpegInto(bytes, &target, &result.warnings, &result.error)) result.raster = std::move(r);
  return result;
}

HeaderResult ReadJpegFileHeader(const std::vector<std::uint8_t>& bytes) {
  HeaderResult result;
  JpegRead read;
  const bool ok = ReadJpegHeader(&read, bytes) &&
                  CheckSize(read.cinfo.image_width, read.cinfo.image_height, read.error,
                            sizeof read.error);
  if (ok) {
    result.header = ImageHeader{read.cinfo.image_width, read.cinfo.image_height,
                                read.cinfo.num_components};
  } else {
    result.error = std::string("JPEG: ") + read.error;
  }
  if (read.created) jpeg_destroy_decompress(&read.cinfo);
  return result;
}

// The simplified reader of libpng, positioned after the header.
bool BeginPng(png_image* image, const std::vector<std::uint8_t>& bytes, std::string* error) {
  std::memset(image, 0, sizeof *image);
  image->version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(image, bytes.data(), bytes.size())) {
    *error = std::string("PNG: ") + image->message;
    return false;
  }
  char text[64];
  if (!CheckSize(image->width, image->height, text, sizeof text)) {
    png_image_free(image);
    *error = std::string("PNG: ") + text;
    return false;
  }
  return true;
}

// Whether the file's bytes can hold its image data: deflate makes at most
// 1,032 bytes of one, and the data holds, row by row, a filter byte and
// the row's samples at the header's bit depth and channels.  A smaller file
// is cut or crafted, and decoding it would cost by the header's claim.
bool PngDataCanFillImage(const std::vector<std::uint8_t>& bytes, const png_image& image) {
  constexpr std::uint64_t kMostInflatedPerByte = 1032;
  // After the signature: length, "IHDR", width, height, bit depth, colour type.
  if (bytes.size() < 26) return false;
  static const unsigned kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const unsigned depth = bytes[24], colourType = bytes[25];
  const unsigned channels = colourType < 7 ? kChannels[colourType] : 0;
  const std::uint64_t rowBytes = 1 + (std::uint64_t{image.width} * channels * depth + 7) / 8;
  return channels != 0 && rowBytes * image.height <= bytes.size() * kMostInflatedPerByte;
}

DecodeResult DecodePngFile(const std::vector<std::uint8_t>& bytes) {
  DecodeResult result;
  png_image image;
  if (!BeginPng(&image, bytes, &result.error)) return result;
  if (!PngDataCanFillImage(bytes, image)) {
    result.error = "PNG: the data cannot fill its " + std::to_string(image.width) + " x " +
                   std::to_string(image.height) + " image";
    png_image_free(&image);
    return result;
  }
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = PNG_FORMAT_BGRA;
  Raster r;
  TakePixels(&r, image.width, image.height);
  if (!png_image_finish_read(&image, nullptr, r.bgra.data(), 0, nullptr)) {
    result.error = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return result;
  }
  if ((image.warning_or_error & PNG_IMAGE_WARNING) != 0 && image.message[0] != '\0') {
    result.warnings.emplace_back(image.message);
  }
  for (size_t i = 3; alpha && i < r.bgra.size() && !r.hasAlpha; i += 4) r.hasAlpha = r.bgra[i] != 255;
  result.raster = std::move(r);
  return result;
}

}  // namespace

HeaderResult ReadImageHeader(const std::vector<std::uint8_t>& bytes) {
  HeaderResult result;
  switch (SniffImageFile(bytes)) {
    case FileKind::kJpeg:
      return ReadJpegFileHeader(bytes);
    case FileKind::kPng: {
      png_image image;
      if (!BeginPng(&image, bytes, &result.error)) return result;
      result.header = ImageHeader{image.width, image.height,
                                  static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(image.format))};
      png_image_free(&image);
      return result;
    }
    case FileKind::kUnknown:
      break;
  }
  result.error = "neither a PNG nor a JPEG file";
  return result;
}

DecodeResult DecodeImageFile(const std::vector<std::uint8_t>& bytes) {
  switch (SniffImageFile(bytes)) {
    case FileKind::kJpeg:
      return DecodeJpegFile(bytes);
    case FileKind::kPng:
      return DecodePngFile(bytes);
    case FileKind::kUnknown:
      break;
  }
  DecodeResult result;
  result.error = "neither a PNG nor a JPEG file";
  return result;
}

DeviceDecodeResult DecodeJpegToDevice(const std::vector<std::uint8_t>& bytes, DeviceColors colors) {
  DeviceDecodeResult result;
  if (SniffImageFile(bytes) != FileKind::kJpeg) {
    result.error = "not a JPEG file";
    return result;
  }
  DeviceBitmap bitmap;
  DeviceTarget target(&bitmap, colors);
  if (DecodeJpegInto(bytes, &target, &result.warnings, &result.error)) {
    result.width = target.Width();
    result.height = target.Height();
    result.bitmap = std::move(bitmap);
  }
  return result;
}

std::uint64_t DecodedPixelBytes() { return decodedPixelBytes; }

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path,
                                                       std::string* error) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) out.insert(out.end(), buffer, buffer + n);
  if (std::ferror(f.get())) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  return out;
}

}  // namespace host
