// PNG and JPEG files of the host's jobs: made from generated rasters
// (libpng, libturbojpeg), their headers read for the files that the printer
// takes whole, and read back into pixels (libpng, libjpeg) where it does not.
// Every file is read within its own size; a damaged or oversized file answers
// an error text, and the libraries' warnings come back as texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/gdibitmap.h"
#include "host/rastergenerator.h"

namespace host {

enum class FileKind { kUnknown, kJpeg, kPng };

FileKind SniffImageFile(const std::vector<std::uint8_t>& bytes);

std::vector<std::uint8_t> EncodePng(const Raster& raster);
// Baseline JPEG of the colour channels (alpha is dropped), quality 1..100.
std::vector<std::uint8_t> EncodeJpeg(const Raster& raster, int quality);

// Largest image the host decodes: 20,000 x 20,000 pixels and 400 MB of
// pixels, so that a crafted header cannot ask for unbounded memory.
constexpr std::uint64_t kMaxDecodedPixels = 100'000'000;

// What a file's header tells: the size and the number of colour components
// (JPEG: 1 grey, 3 YCbCr or RGB, 4 CMYK or YCCK; PNG: 1 to 4 channels).
struct ImageHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
};
struct HeaderResult {
  std::optional<ImageHeader> header;
  std::string error;
};
// Reads the header only; no pixel memory is taken.
HeaderResult ReadImageHeader(const std::vector<std::uint8_t>& bytes);

struct DecodeResult {
  std::optional<Raster> raster;
  std::string error;
  // The library's warnings about a damaged file that still decoded, as it
  // words them (at most kMaxWarnings).
  std::vector<std::string> warnings;
};
constexpr size_t kMaxWarnings = 10;
// Grey, colour and CMYK JPEGs (CMYK with an Adobe marker holds inverted
// samples) and every PNG decode to blue, green, red, alpha.
DecodeResult DecodeImageFile(const std::vector<std::uint8_t>& bytes);

// A JPEG (it has no transparency) decoded straight into the bitmap that GDI
// hands a driver for it: the rows of MakeDeviceBitmap of its decoded raster,
// without the raster.
struct DeviceDecodeResult {
  std::optional<DeviceBitmap> bitmap;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string error;
  std::vector<std::string> warnings;  // as in DecodeResult
};
DeviceDecodeResult DecodeJpegToDevice(const std::vector<std::uint8_t>& bytes, DeviceColors colors);

// Bytes of pixels that DecodeImageFile and DecodeJpegToDevice have taken in this process, so that
// tests and benchmarks can tell how much the host decoded.
std::uint64_t DecodedPixelBytes();

// The whole file, or nullopt with errno's text in *error.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path,
                                                       std::string* error);

}  // namespace host
