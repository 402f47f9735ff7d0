#include "host/imagefiles.h"

#include <png.h>
#include <turbojpeg.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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

DecodeResult DecodeImageFile(const std::vector<std::uint8_t>& bytes) {
  DecodeResult result;
  const FileKind kind = SniffImageFile(bytes);
  if (kind == FileKind::kPng) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
      result.error = std::string("PNG: ") + image.message;
      return result;
    }
    if (static_cast<std::uint64_t>(image.width) * image.height > kMaxDecodedPixels) {
      png_image_free(&image);
      result.error = "PNG: image too large";
      return result;
    }
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_BGRA;
    Raster r;
    r.width = image.width;
    r.height = image.height;
    r.bgra.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, r.bgra.data(), 0, nullptr)) {
      result.error = std::string("PNG: ") + image.message;
      png_image_free(&image);
      return result;
    }
    for (size_t i = 3; alpha && i < r.bgra.size() && !r.hasAlpha; i += 4) r.hasAlpha = r.bgra[i] != 255;
    result.raster = std::move(r);
    return result;
  }
  if (kind == FileKind::kJpeg) {
    TjHandle tj(tjInitDecompress());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tj.h == nullptr ||
        tjDecompressHeader3(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), &width,
                            &height, &subsampling, &colorspace) != 0) {
      result.error = std::string("JPEG: ") + tjGetErrorStr2(tj.h);
      return result;
    }
    if (width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxDecodedPixels) {
      result.error = "JPEG: image too large";
      return result;
    }
    Raster r;
    r.width = static_cast<std::uint32_t>(width);
    r.height = static_cast<std::uint32_t>(height);
    r.bgra.resize(static_cast<size_t>(width) * height * 4);
    if (tjDecompress2(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), r.bgra.data(),
                      width, 0, height, TJPF_BGRA, 0) != 0 &&
        tjGetErrorCode(tj.h) == TJERR_FATAL) {
      result.error = std::string("JPEG: ") + tjGetErrorStr2(tj.h);
      return result;
    }
    result.raster = std::move(r);
    return result;
  }
  result.error = "neither a PNG nor a JPEG file";
  return result;
}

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
