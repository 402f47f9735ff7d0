// PNG and JPEG files of the host's jobs: made from generated rasters
// (libpng, libturbojpeg) and read back into pixels where the printer does not
// take the whole file.  Every file is read within its own size; a damaged or
// oversized file answers an error text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

struct DecodeResult {
  std::optional<Raster> raster;
  std::string error;
};
DecodeResult DecodeImageFile(const std::vector<std::uint8_t>& bytes);

// The whole file, or nullopt with errno's text in *error.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path,
                                                       std::string* error);

}  // namespace host
