// One print job as the host plays it: the settings that the application
// chose (document, user, copies, collation, duplex, orientation, paper,
// resolution, colour, watermark, job storage), how it is spooled (RAW from
// the application, or EMF played by the spooler host), and its pages with
// their drawing calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/descriptionreader.h"
#include "host/printerdescription.h"
#include "host/rastergenerator.h"

namespace host {

enum class SpoolKind { kRaw, kEmf };
enum class Duplex { kSimplex, kLongEdge, kShortEdge };
enum class Orientation { kPortrait, kLandscape };

// The drawing calls that the host plays; the image blits carry a source.
enum class DrawCall {
  kBitBlt,
  kStretchBlt,
  kStretchBltROP,
  kCopyBits,
  kPlgBlt,
  kAlphaBlend,
  kGradientFill,
  kTransparentBlt,
  kLineTo,
  kStrokePath,
  kFillPath,
  kStrokeAndFillPath,
  kPaint,
  kTextOut,
};
const char* DrawCallName(DrawCall call);
bool IsImageCall(DrawCall call);

// How an image reaches the blit: as a whole JPEG or PNG file (GDI hands it
// over when the printer accepts it, else decodes it) or as a bitmap.
enum class ImageFormat { kJpeg, kPng, kBitmap };

struct ImageSource {
  std::string file;  // resolved path of a PNG or JPEG file; empty: generated
  RasterRecipe raster;
  ImageFormat format = ImageFormat::kBitmap;  // of a generated raster
};

struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Drawing {
  DrawCall call = DrawCall::kStretchBlt;
  std::optional<ImageSource> image;
  // In 600ths of an inch; the host maps them to the device pixels of the
  // job's resolution, as GDI maps an application's page.
  Rect destination;
  std::uint32_t rop4 = 0xCCCC;
  std::optional<Rect> clip;
  std::uint32_t color = 0;         // brush colour 0x00BBGGRR of the simple calls
  std::string text;                // TextOut
};

struct Page {
  std::vector<Drawing> drawings;
};

struct Watermark {
  std::string text;
};

struct JobStorage {
  std::string mode = "private";  // "proof", "private", "public", "stored"
  std::string pin;               // four digits, or empty
  std::string name;              // job name; empty: the document name
};

struct JobDescription {
  std::string document = "Untitled";
  std::string user = "user";
  std::string machine = "WORKSTATION";
  std::string application = "XLPRINT.EXE";
  SpoolKind spool = SpoolKind::kRaw;
  std::uint32_t jobId = 1;
  std::uint16_t copies = 1;
  bool collate = true;
  Duplex duplex = Duplex::kSimplex;
  Orientation orientation = Orientation::kPortrait;
  std::string paper = "A4";
  std::optional<std::uint32_t> resolution;  // empty: the printer's
  bool color = true;
  std::optional<Watermark> watermark;
  std::optional<JobStorage> storage;
  // GPD options that the job's settings choose over the printer's, and
  // job capabilities of the device that this job sees otherwise.
  std::vector<GpdOption> features;
  std::vector<GpdOption> capabilities;
  std::vector<Page> pages;
};

// The tables of a job description and the keys each takes, as the reader
// checks them.
std::span<const DescriptionTable> JobDescriptionTables();

// Reads a job description from a loaded file; nullopt with the reader's
// error when anything is wrong.
std::optional<JobDescription> ReadJobDescription(DescriptionReader& reader);

// Papers the host knows: name, size in tenths of a millimetre, the public
// DEVMODE's paper code and PCL XL's media-size code.
struct PaperInfo {
  const char* name;
  std::int16_t widthTenthsMm;
  std::int16_t lengthTenthsMm;
  std::int16_t dmPaperSize;
  std::uint8_t xlMediaSize;
};
const PaperInfo* FindPaper(std::string_view name);

// The built-in sample job.
extern const char kSampleJobToml[];

}  // namespace host
