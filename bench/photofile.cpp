// Writes one of the host's generated photographs as a JPEG file, so that a
// benchmark can hand the same picture to xlprint and to another program.
//   photofile WIDTH HEIGHT OUT.jpg [SEED] [QUALITY]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/imagefiles.h"
#include "host/rastergenerator.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT OUT.jpg [SEED] [QUALITY]\n", argv[0]);
    return 2;
  }
  host::RasterRecipe recipe;
  recipe.kind = host::RasterKind::kPhoto;
  recipe.width = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  recipe.height = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  recipe.seed = argc > 4 ? static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 1;
  const int quality = argc > 5 ? std::atoi(argv[5]) : 90;
  if (recipe.width == 0 || recipe.height == 0 || recipe.width > 20000 || recipe.height > 20000 ||
      quality < 1 || quality > 100) {
    std::fprintf(stderr, "%s: size must be 1..20000 and quality 1..100\n", argv[0]);
    return 2;
  }
  const std::vector<std::uint8_t> jpeg = host::EncodeJpeg(host::GenerateRaster(recipe), quality);
  if (jpeg.empty()) {
    std::fprintf(stderr, "%s: the photo could not be encoded\n", argv[0]);
    return 1;
  }
  std::FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr || std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size() ||
      std::fclose(f) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
