/*
 * Paints synthetic pictures into a byte buffer. GenerateRaster sizes and zeroes the buffer, hands
 * it to the painter that the recipe's kind selects, then scans the alpha bytes to set hasAlpha.
 * The photo, graphic and line-art painters take their variation from a Noise generator started
 * from the recipe's seed, while the grey ramp depends on the size alone. Random draws are consumed
 * in a fixed sequence, so adding, dropping or moving one changes the values that follow it.
 */
#include "host/rastergenerator.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// xorshift32: small, fast and the same everywhere.
struct Noise {
  std::uint32_t state;
  // A zero state would stay zero under shifts and xors, so seed 0 is replaced by a non-zero
  // constant.
  explicit Noise(std::uint32_t seed) : state(seed == 0 ? 0x9E3779B9u : seed) {}
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

// Saturates instead of wrapping: a plain cast would turn 260 into 4, a dark speck in a bright
// area.
std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

void Photo(Raster& r, std::uint32_t seed) {
  Noise noise(seed);
  // Three soft light sources over a sky-to-ground gradient.
  struct Blob {
    double x, y, radius;
    int b, g, r;
  };
  Blob blobs[3];
  for (Blob& b : blobs) {
    b.x = (noise.Next() % 1000) / 1000.0;
    b.y = (noise.Next() % 1000) / 1000.0;
    // Position and radius are fractions of the picture, the radius running from 0.15 to 0.449, so
    // the lights scale with its size.
    b.radius = 0.15 + (noise.Next() % 300) / 1000.0;
    b.b = static_cast<int>(noise.Next() % 160);
    b.g = static_cast<int>(noise.Next() % 160);
    b.r = static_cast<int>(noise.Next() % 160);
  }
  for (std::uint32_t y = 0; y < r.height; ++y) {
    // The last row maps to exactly 1. A single row would divide by zero, so it takes 0.
    const double fy = r.height > 1 ? static_cast<double>(y) / (r.height - 1) : 0.0;
    for (std::uint32_t x = 0; x < r.width; ++x) {
      const double fx = r.width > 1 ? static_cast<double>(x) / (r.width - 1) : 0.0;
      double cb = 220 - 120 * fy, cg = 170 - 60 * fy + 30 * fx, cr = 90 + 110 * fy;
      for (const Blob& b : blobs) {
        const double d2 = ((fx - b.x) * (fx - b.x) + (fy - b.y) * (fy - b.y)) / (b.radius * b.radius);
        // The weight is 1 at the centre and about 0.37 one radius away, so a light fades out
        // without an edge.
        const double w = std::exp(-d2);
        cb += w * b.b;
        cg += w * b.g;
        cr += w * b.r;
      }
      // One draw per pixel, from -8 to 8, shared by the three colours so that the grain shifts
      // brightness and not hue.
      const int grain = static_cast<int>(noise.Next() % 17) - 8;
      std::uint8_t* p = &r.bgra[(static_cast<size_t>(y) * r.width + x) * 4];
      p[0] = Clamp(static_cast<int>(cb) + grain);
      p[1] = Clamp(static_cast<int>(cg) + grain);
      p[2] = Clamp(static_cast<int>(cr) + grain);
      p[3] = 255;
    }
  }
}

void Graphic(Raster& r, std::uint32_t seed) {
  Noise noise(seed);
  const int hue = static_cast<int>(noise.Next() % 3);
  const double cx = r.width / 2.0, cy = r.height / 2.0;
  const double radius = std::min(r.width, r.height) * 0.42;
  const double bar = std::min(r.width, r.height) * 0.12;
  for (std::uint32_t y = 0; y < r.height; ++y) {
    for (std::uint32_t x = 0; x < r.width; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double d = std::sqrt(dx * dx + dy * dy);
      // A disc with a one-pixel soft edge, and a half-transparent bar across it.
      double disc = std::clamp(radius - d + 0.5, 0.0, 1.0);
      const double across = std::fabs(dy) < bar ? 0.5 : 0.0;
      const double alpha = std::max(disc, across);
      std::uint8_t* p = &r.bgra[(static_cast<size_t>(y) * r.width + x) * 4];
      // Where the disc has any coverage the hue channel is 255, elsewhere 60; the larger of the
      // two alphas wins, so the bar does not thin the solid disc.
      const int shade = disc > 0 ? 255 : 60;
      p[0] = Clamp(hue == 0 ? shade : 40);
      p[1] = Clamp(hue == 1 ? shade : 120);
      p[2] = Clamp(hue == 2 ? shade : 200);
      // Adding 0.5 rounds to nearest: the bar's alpha of 0.5 becomes 128.
      p[3] = Clamp(static_cast<int>(alpha * 255 + 0.5));
    }
  }
}

void LineArt(Raster& r, std::uint32_t seed) {
  Noise noise(seed);
  std::fill(r.bgra.begin(), r.bgra.end(), 255);
  auto ink = [&](std::uint32_t x, std::uint32_t y) {
    // This test also catches height 0, where height - 1 wraps to the largest unsigned value.
    if (x >= r.width || y >= r.height) return;
    std::uint8_t* p = &r.bgra[(static_cast<size_t>(y) * r.width + x) * 4];
    p[0] = p[1] = p[2] = 0;
  };
  // A frame, a grid of rules and some diagonal strokes.
  for (std::uint32_t x = 0; x < r.width; ++x) {
    ink(x, 0);
    ink(x, r.height - 1);
  }
  for (std::uint32_t y = 0; y < r.height; ++y) {
    ink(0, y);
    ink(r.width - 1, y);
  }
  const std::uint32_t step = std::max<std::uint32_t>(8, r.height / 12);
  for (std::uint32_t y = step; y < r.height; y += step) {
    // For width 400 a rule ends between 100 and 299. The lower bound of 1 avoids a modulo by zero
    // at width 1.
    const std::uint32_t length = r.width / 4 + noise.Next() % std::max<std::uint32_t>(1, r.width / 2);
    for (std::uint32_t x = 4; x < length && x < r.width; ++x) ink(x, y);
  }
  for (std::uint32_t i = 0; i < std::min(r.width, r.height); ++i) ink(i, i);
}

void Gray(Raster& r) {
  for (std::uint32_t y = 0; y < r.height; ++y) {
    for (std::uint32_t x = 0; x < r.width; ++x) {
      // The ramp reaches 255 in the last column: at width 256 the value equals x.
      const auto v = static_cast<std::uint8_t>(r.width > 1 ? x * 255 / (r.width - 1) : 0);
      std::uint8_t* p = &r.bgra[(static_cast<size_t>(y) * r.width + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
}

}  // namespace

Raster GenerateRaster(const RasterRecipe& recipe) {
  Raster r;
  r.width = recipe.width;
  r.height = recipe.height;
  r.bgra.assign(static_cast<size_t>(recipe.width) * recipe.height * 4, 0);
  switch (recipe.kind) {
    case RasterKind::kPhoto:
      Photo(r, recipe.seed);
      break;
    case RasterKind::kGraphic:
      Graphic(r, recipe.seed);
      break;
    case RasterKind::kLineArt:
      LineArt(r, recipe.seed);
      break;
    case RasterKind::kGray:
      Gray(r);
      break;
  }
  // Looks at the alpha bytes only and stops at the first one below 255.
  for (size_t i = 3; i < r.bgra.size() && !r.hasAlpha; i += 4) r.hasAlpha = r.bgra[i] != 255;
  return r;
}

}  // namespace host
