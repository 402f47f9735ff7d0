/*
 * Plays one print job through a Unidrv rendering plug-in, taking the parts of GDI, Unidrv and the
 * spooler, and collects the printer data in a spool file. Run sets up the spooler scene, output
 * and plug-in, settles the DEVMODE, enables the device and sends the pages; drawing calls go
 * through entry points taken from the device. What the plug-in writes comes back through a write
 * sink, which feeds the spool file and, during a drawing call, a scanner that counts images. The
 * steps share the Player's members and depend on their order: DEVMODE, hooks, enabling, document,
 * pages, teardown.
 */
#include "host/jobplayer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/devmode/privatedevmodepacker.h"
#include "host/gdibitmap.h"
#include "host/hostscene.h"
#include "host/imagefiles.h"
#include "host/jobsettings.h"
#include "host/pclxlreader.h"
#include "host/renderplugin.h"
#include "host/spoolfile.h"
#include "host/stderrlabel.h"
#include "host/unidrvdevice.h"
#include "platform/base/paths.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/unidrv/driverhelper.h"

namespace host {
namespace {

constexpr ULONG kSheetLayoutEscape = 3883;
constexpr size_t kSheetLayoutSize = 500;
constexpr ULONG kColorOnColor = 3;
// Drawing coordinates of a job are in 600ths of an inch; GDI maps them to
// the device pixels of the job's resolution.
constexpr std::int64_t kPageUnitsPerInch = 600;

struct PageGeometry {
  LONG paperWidth = 0, paperHeight = 0;  // device pixels
  LONG margin = 0;
};

// An inch is 254 tenths of a millimetre, and the quotient is rounded down: A4 at 600 dpi is 2100 *
// 600 / 254 = 4960 pixels wide and 7015 high, with a margin of 100. The paper name must be one
// that FindPaper knows, as ReadSettings makes sure for a job read from a file.
PageGeometry Geometry(const JobDescription& job, std::uint32_t dpi) {
  const PaperInfo* paper = FindPaper(job.paper);
  PageGeometry g;
  g.paperWidth = static_cast<LONG>(static_cast<std::int64_t>(paper->widthTenthsMm) * dpi / 254);
  g.paperHeight = static_cast<LONG>(static_cast<std::int64_t>(paper->lengthTenthsMm) * dpi / 254);
  if (job.orientation == Orientation::kLandscape) std::swap(g.paperWidth, g.paperHeight);
  g.margin = static_cast<LONG>(dpi / 6);  // a sixth of an inch all round
  return g;
}

// The physical sizes are of the whole sheet, the resolution in pixels is of the part inside the
// margins: A4 at 600 dpi gives ulHorzRes 4960 - 200 = 4760 and ulVertRes 7015 - 200 = 6815.
GDIINFO MakeGdiInfo(const PageGeometry& g, std::uint32_t dpi, bool color) {
  GDIINFO gi{};
  gi.ulVersion = 0x5000;
  gi.ulTechnology = 2;  // raster printer
  gi.ulHorzSize = static_cast<ULONG>(g.paperWidth * 254 / static_cast<LONG>(dpi) / 10);
  gi.ulVertSize = static_cast<ULONG>(g.paperHeight * 254 / static_cast<LONG>(dpi) / 10);
  gi.ulHorzRes = static_cast<ULONG>(g.paperWidth - 2 * g.margin);
  gi.ulVertRes = static_cast<ULONG>(g.paperHeight - 2 * g.margin);
  gi.cBitsPixel = color ? 24 : 1;
  gi.cPlanes = 1;
  gi.ulNumColors = color ? 0xFFFFFFFFu : 2;
  gi.ulLogPixelsX = dpi;
  gi.ulLogPixelsY = dpi;
  gi.ptlPhysOffset = POINTL{g.margin, g.margin};
  gi.szlPhysSize = SIZEL{g.paperWidth, g.paperHeight};
  return gi;
}

// One image as GDI hands it to the driver: a whole file (pass-through) or
// top-down pixels.
struct SourceImage {
  std::vector<std::uint8_t> file;
  FileKind kind = FileKind::kUnknown;
  std::optional<Raster> raster;
  PixelBytes bits;
  // Points into file or bits above, so those vectors must not change once the surface is made, and
  // the SourceImage must outlive the call that draws it.
  SURFOBJ surface{};
};

// On success either file and kind are set or raster is; DrawImage tells the two apart by whether
// file is empty.
bool LoadSource(const ImageSource& src, SourceImage* out, std::string* error) {
  if (!src.file.empty()) {
    std::string why;
    auto bytes = ReadWholeFile(src.file, &why);
    if (!bytes) {
      *error = "cannot read image " + src.file + ": " + why;
      return false;
    }
    out->file = std::move(*bytes);
    out->kind = SniffImageFile(out->file);
    if (out->kind == FileKind::kUnknown) {
      *error = "image " + src.file + " is neither a PNG nor a JPEG file";
      return false;
    }
    return true;
  }
  Raster r = GenerateRaster(src.raster);
  switch (src.format) {
    case ImageFormat::kJpeg:
      out->file = EncodeJpeg(r, 85);
      out->kind = FileKind::kJpeg;
      break;
    case ImageFormat::kPng:
      out->file = EncodePng(r);
      out->kind = FileKind::kPng;
      break;
    case ImageFormat::kBitmap:
      out->raster = std::move(r);
      return true;
  }
  if (out->file.empty()) {
    *error = "cannot encode a generated raster";
    return false;
  }
  return true;
}

// Pixels for a bitmap surface: 32 bits with alpha for a blit that blends;
// otherwise the raster flattened over white, in the device's colours (24
// bits, or 8 bits of grey for a monochrome device) in rows of whole DWORDs.
void BeginBitmapSurface(SourceImage* img, std::uint32_t width, std::uint32_t height) {
  SURFOBJ& s = img->surface;
  s = SURFOBJ{};
  s.sizlBitmap = SIZEL{static_cast<LONG>(width), static_cast<LONG>(height)};
  s.iType = STYPE_BITMAP;
  s.fjBitmap = BMF_TOPDOWN;
}

// Takes the addresses only when bits has its final contents, since filling the vector can move its
// storage. The first scan line is the start of the buffer because the rows run top-down.
void EndBitmapSurface(SourceImage* img) {
  SURFOBJ& s = img->surface;
  s.cjBits = static_cast<ULONG>(img->bits.size());
  s.pvBits = img->bits.data();
  s.pvScan0 = img->bits.data();
}

// The surface over a bitmap in the device's colours.
void MakeDeviceSurface(SourceImage* img, DeviceBitmap device, std::uint32_t width,
                       std::uint32_t height) {
  BeginBitmapSurface(img, width, height);
  img->bits = std::move(device.bits);
  img->surface.iBitmapFormat = device.bytesPerPixel == 1 ? BMF_8BPP : BMF_24BPP;
  img->surface.lDelta = static_cast<LONG>(device.stride);
  EndBitmapSurface(img);
}

// Needs img->raster. The 32-bit form is taken only for a raster with alpha in a blending call; an
// opaque raster in AlphaBlend, or a transparent one in another call, becomes a bitmap in the
// device's colours.
void MakeBitmapSurface(SourceImage* img, bool blends, DeviceColors colors) {
  Raster& r = *img->raster;
  if (r.hasAlpha && blends) {
    BeginBitmapSurface(img, r.width, r.height);
    img->bits.assign(r.bgra.begin(), r.bgra.end());
    img->surface.iBitmapFormat = BMF_32BPP;
    // Four bytes a pixel already make whole DWORDs, so rows need no padding: 101 pixels take 404
    // bytes.
    img->surface.lDelta = static_cast<LONG>(r.width * 4);
    EndBitmapSurface(img);
  } else {
    FlattenOverWhite(&r);
    MakeDeviceSurface(img, MakeDeviceBitmap(r, colors), r.width, r.height);
  }
  // The surface holds the pixels now.
  img->raster.reset();
}

// The surface carries the compressed bytes: the size comes from the file's header, cjBits is the
// file's length, and lDelta and pvScan0 stay zero because there are no rows to step through.
void MakeFileSurface(SourceImage* img, std::uint32_t width, std::uint32_t height) {
  SURFOBJ& s = img->surface;
  s = SURFOBJ{};
  s.sizlBitmap = SIZEL{static_cast<LONG>(width), static_cast<LONG>(height)};
  s.iType = STYPE_BITMAP;
  s.iBitmapFormat = img->kind == FileKind::kJpeg ? BMF_JPEG : BMF_PNG;
  s.cjBits = static_cast<ULONG>(img->file.size());
  s.pvBits = img->file.data();
}

// Plays a single job: Run is called once and leaves the members used up. The printer, job and
// options are held by reference and must outlive the Player.
class Player {
 public:
  Player(const PrinterDescription& printer, const JobDescription& job, const PlayOptions& options)
      : printer_(printer), job_(job), options_(options),
        dpi_(JobResolution(printer, job)) {}

  PlayResult Run();

 private:
  // Keeps the first error; later failures that may follow from it do not replace it. The false it
  // returns lets a caller fail and leave in one statement.
  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  bool SpoolFailed() {
    if (out_.Failed()) return Fail(out_.Error());
    return false;
  }
  bool SetUpDevmode();
  bool Enable();
  bool PlayPage(std::uint32_t index);
  bool Draw(const Drawing& d);
  bool DrawImage(const Drawing& d);
  void SendSheetLayout();
  // Counts the images of what the drawing call wrote, by compression.
  void CountImages(pclxl::StreamScanner& written);
  LONG ToDevice(std::int32_t units) const;
  RECTL ToDevice(const Rect& r) const {
    return RECTL{ToDevice(r.left), ToDevice(r.top), ToDevice(r.right), ToDevice(r.bottom)};
  }
  bool ResolutionOffered();

  const PrinterDescription& printer_;
  const JobDescription& job_;
  const PlayOptions& options_;
  const std::uint32_t dpi_;
  std::string error_;
  JobSummary summary_;

  HostScene scene_;
  SpoolFile out_;
  RenderPlugin plugin_;
  unidrv::DriverHelper helper_;
  // Held by pointer because Run builds it only after the helper is filled in, and destroys it
  // before the plug-in's object is released.
  std::unique_ptr<UnidrvDevice> device_;
  // The job's DEVMODE: the public part, then the plug-in's private area.
  std::vector<BYTE> jobDm_;
  DRVENABLEDATA hooks_{};
  GDIINFO gdi_{};
  DEVINFO devInfo_{};
  SURFOBJ page_{};
  bool enabled_ = false;
  // Bytes of the drawing call under way, so that its images can be counted.
  // What the current drawing call writes, read as it goes to the spool.
  std::unique_ptr<pclxl::StreamScanner> drawn_;
};

LONG Player::ToDevice(std::int32_t units) const {
  // The cast matters for the sign: a 32-bit signed value times the unsigned dpi_ would be
  // unsigned, and a negative coordinate would turn into a huge one.
  const std::int64_t scaled = static_cast<std::int64_t>(units) * dpi_;
  // Rounded down, negative coordinates too, so that edges that meet in page
  // units meet in device pixels.
  std::int64_t q = scaled / kPageUnitsPerInch;
  // Division drops the fraction towards zero, so a negative remainder needs one less: at 300 dpi,
  // -1 gives -300 / 600 = 0, then -1, while 301 gives 90300 / 600 = 150.
  if (scaled % kPageUnitsPerInch != 0 && scaled < 0) --q;
  return static_cast<LONG>(q);
}

// A printer without a list of resolutions takes any. The error spells the list out, for example as
// 300, 600 and 1200.
bool Player::ResolutionOffered() {
  const std::vector<std::uint32_t> offered = printer_.OfferedResolutions();
  if (offered.empty() || std::find(offered.begin(), offered.end(), dpi_) != offered.end()) return true;
  std::string list;
  for (size_t i = 0; i < offered.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == offered.size() ? " and " : ", ") + std::to_string(offered[i]);
  }
  return Fail("printer " + printer_.name + " does not offer " + std::to_string(dpi_) +
              " dpi; its resolutions are " + list + " dpi");
}

// Asks the plug-in three times: for the size of its private area, for its defaults, and for the
// merge of the job's choices. Only the merged block, jobDm_, lives on; Enable points the device at
// it.
bool Player::SetUpDevmode() {
  OEMDMPARAM p{};
  p.cbSize = sizeof p;
  p.pdriverobj = device_->Devobj();
  p.hPrinter = scene_.OpenPrinter();
  p.hModule = plugin_.ModuleHandle();
  const DEVMODEW application = MakePublicDevmode(job_, dpi_, scene_.PrinterName());
  // The public part counts the private area in dmDriverExtra, a WORD.
  if (FAILED(plugin_.DevMode(OEMDM_SIZE, &p)) || p.cbBufSize == 0 || p.cbBufSize > 0xFFFF) {
    return Fail("the plug-in did not answer the size of its private settings");
  }
  // Saved because cbBufSize is a field that the plug-in writes; it is set again before each of the
  // next two calls.
  const DWORD size = p.cbBufSize;
  // Each DEVMODE is one block, the plug-in's private area after the public
  // part and counted in its driver-extra bytes, as Unidrv keeps it.
  auto makeBlock = [&](std::vector<BYTE>* block) {
    block->assign(sizeof(DEVMODEW) + size, 0);
    DEVMODEW pub = application;
    pub.dmDriverExtra = static_cast<WORD>(size);
    std::memcpy(block->data(), &pub, sizeof pub);
  };
  std::vector<BYTE> defaults, chosen;
  makeBlock(&defaults);
  makeBlock(&chosen);
  makeBlock(&jobDm_);
  auto pub = [](std::vector<BYTE>& b) { return reinterpret_cast<DEVMODEW*>(b.data()); };
  auto area = [](std::vector<BYTE>& b) { return b.data() + sizeof(DEVMODEW); };
  // The chosen block so far holds the application's public settings and a zeroed private area;
  // only its public part is given as input here.
  p.pPublicDMIn = pub(chosen);
  p.pPublicDMOut = pub(defaults);
  p.pOEMDMOut = area(defaults);
  p.cbBufSize = size;
  if (FAILED(plugin_.DevMode(OEMDM_DEFAULT, &p))) {
    return Fail("the plug-in refused to give its default private settings");
  }
  // The job's private choices go into the expanded defaults, which the
  // plug-in then merges as it would merge the application's settings.
  {
    CPrivateDevmodePacker packer;
    BOOL unpacked = FALSE;
    DWORD inflated = 0;
    const BYTE* record = packer.Unpack(area(defaults), size, &unpacked, &inflated);
    // The unpacked record must cover the whole PrivateDevmode, or the copy below would read past
    // its end.
    if (record == nullptr || !unpacked || inflated < sizeof(PrivateDevmode)) {
      return Fail("the plug-in's default private settings cannot be read");
    }
    PrivateDevmode expanded;
    std::memcpy(&expanded, record, sizeof expanded);
    ApplyPrivateSettings(job_, &expanded);
    if (!packer.PackInto(area(chosen), size, &expanded, sizeof expanded)) {
      return Fail("the job's private settings cannot be packed");
    }
  }
  p.pPublicDMIn = pub(chosen);
  p.pOEMDMIn = area(chosen);
  p.pPublicDMOut = pub(jobDm_);
  p.pOEMDMOut = area(jobDm_);
  p.cbBufSize = size;
  if (FAILED(plugin_.DevMode(OEMDM_MERGE, &p))) {
    return Fail("the plug-in refused to merge the job's settings");
  }
  return true;
}

// Runs after SetUpDevmode, because the device gets pointers into jobDm_; the vector must not be
// resized while the device is in use.
bool Player::Enable() {
  DEVOBJ* devobj = device_->Devobj();
  devobj->hPrinter = scene_.OpenPrinter();
  devobj->pPublicDM = reinterpret_cast<DEVMODEW*>(jobDm_.data());
  devobj->pOEMDM = jobDm_.data() + sizeof(DEVMODEW);
  const PageGeometry g = Geometry(job_, dpi_);
  // Passed by address to EnablePDEV, so SendSheetLayout later reads what the plug-in left in it.
  gdi_ = MakeGdiInfo(g, dpi_, job_.color);
  devInfo_ = DEVINFO{};
  PDEVOEM block = nullptr;
  const HRESULT hr = plugin_.EnablePDEV(devobj, const_cast<PWSTR>(scene_.PrinterName().c_str()),
                                        sizeof gdi_, &gdi_, sizeof devInfo_, &devInfo_,
                                        device_->UnidrvFunctions(), &block);
  // Success without a block counts as a refusal too, since pdevOEM has to point at one before the
  // entry points are called.
  if (FAILED(hr) || block == nullptr) return Fail("the plug-in refused to enable the device");
  devobj->pdevOEM = block;
  // From here on Run has to call DisablePDEV, even if the job fails.
  enabled_ = true;
  page_ = SURFOBJ{};
  page_.dhpdev = devobj;
  page_.sizlBitmap = SIZEL{g.paperWidth, g.paperHeight};
  page_.iType = STYPE_DEVICE;
  // Unidrv's surface of a monochrome colour mode has one bit a pixel.
  page_.iBitmapFormat = job_.color ? BMF_24BPP : BMF_1BPP;
  return true;
}

void Player::SendSheetLayout() {
  // The driver's print processor tells the render side where each logical
  // page of the sheet lies; one page per sheet here.
  std::vector<std::uint8_t> record(kSheetLayoutSize, 0);
  // Writes a 32-bit value lowest byte first, whatever the host's byte order: 4760, which is
  // 0x1298, becomes the bytes 98 12 00 00.
  auto put32 = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) record[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // The logical page's extent, then the sheet's: the same for one page.
  put32(0, static_cast<std::uint32_t>(gdi_.ulHorzRes));
  put32(4, static_cast<std::uint32_t>(gdi_.ulVertRes));
  put32(8, static_cast<std::uint32_t>(gdi_.ulHorzRes));
  put32(12, static_cast<std::uint32_t>(gdi_.ulVertRes));
  put32(20, 1);  // pages on this sheet
  put32(52, 1);  // logical page 1
  put32(56, 0);
  put32(60, 0);
  put32(64, static_cast<std::uint32_t>(gdi_.ulHorzRes));
  put32(68, static_cast<std::uint32_t>(gdi_.ulVertRes));
  const std::uint16_t orientation = job_.orientation == Orientation::kPortrait ? 1 : 2;
  record[72] = static_cast<std::uint8_t>(orientation);
  auto escape = FromPfn<PFN_DrvEscape>(device_->Entry(INDEX_DrvEscape));
  if (escape != nullptr) {
    escape(&page_, kSheetLayoutEscape, static_cast<ULONG>(record.size()), record.data(), 0, nullptr);
  }
}

// Counts an image once, at its first ReadImage: an image sent in three bands is one BeginImage and
// three ReadImages and adds 1. A stream that the scanner cannot finish adds nothing, and a missing
// compression attribute counts as 0.
void Player::CountImages(pclxl::StreamScanner& written) {
  if (!written.Finish()) return;
  bool inImage = false;
  for (const pclxl::Operator& op : written.Operators()) {
    if (op.code == 0xB0) inImage = true;  // BeginImage
    if (op.code == 0xB1 && inImage) {     // the first ReadImage tells the compression
      const pclxl::Attribute* mode = op.Find(0x65);
      ++summary_.imagesByCompression[CompressionName(
          mode != nullptr ? mode->value.TryInt(0, nullptr).value_or(0) : 0)];
      inImage = false;
    }
  }
}

// Brings the source into a surface, whole or decoded, and makes the one entry-point call. True
// says that the source could be prepared and the call was made; the driver's own answer is not
// part of it.
bool Player::DrawImage(const Drawing& d) {
  const DeviceColors colors = job_.color ? DeviceColors::kColor : DeviceColors::kGray;
  SourceImage img;
  std::string why;
  if (!LoadSource(*d.image, &img, &why)) return Fail(why);
  // While a whole file is drawn, the image libraries' messages (the host's
  // decoder's and the plug-in's) name it.
  std::optional<StderrLabel> label;
  if (!img.file.empty()) {
    const std::string name = d.image->file.empty() ? "generated image" : d.image->file;
    label.emplace(name);
    // GDI hands a whole file over only when the device said it takes that
    // kind and accepts this file; otherwise it decodes it.  Handing it over
    // needs only the size from its header.
    const HeaderResult header = ReadImageHeader(img.file);
    if (!header.header) return Fail("cannot read image " + name + ": " + header.error);
    const bool jpeg = img.kind == FileKind::kJpeg;
    // Two gates come before the pass-through: the capability bit for this kind of file, and a
    // hooked DrvQueryDeviceSupport that accepts these very bytes. If either is closed, the file is
    // decoded.
    const bool offered = (devInfo_.flGraphicsCaps2 & (jpeg ? GCAPS2_JPEG_SRC : GCAPS2_PNG_SRC)) != 0;
    bool accepted = false;
    if (offered && device_->Hooks(INDEX_DrvQueryDeviceSupport)) {
      auto query = FromPfn<PFN_DrvQueryDeviceSupport>(device_->Entry(INDEX_DrvQueryDeviceSupport));
      accepted = query(&page_, nullptr, nullptr, jpeg ? 0 : 1, static_cast<ULONG>(img.file.size()),
                       img.file.data(), 0, nullptr) != FALSE;
    }
    if (accepted) {
      MakeFileSurface(&img, header.header->width, header.header->height);
    } else if (jpeg) {
      // A JPEG has no transparency: its rows go straight into the bitmap.
      DeviceDecodeResult decoded = DecodeJpegToDevice(img.file, colors);
      // Warnings go out before the error check, so they are also seen when the decoding fails.
      for (const std::string& warning : decoded.warnings) label->Line(warning);
      if (!decoded.bitmap) return Fail("cannot decode image " + name + ": " + decoded.error);
      MakeDeviceSurface(&img, std::move(*decoded.bitmap), decoded.width, decoded.height);
    } else {
      DecodeResult decoded = DecodeImageFile(img.file);
      for (const std::string& warning : decoded.warnings) label->Line(warning);
      if (!decoded.raster) return Fail("cannot decode image " + name + ": " + decoded.error);
      img.raster = std::move(decoded.raster);
    }
  }
  if (img.raster) {
    // Only AlphaBlend uses the source's alpha.
    MakeBitmapSurface(&img, d.call == DrawCall::kAlphaBlend, colors);
  }
  SURFOBJ* src = &img.surface;
  RECTL dst = ToDevice(d.destination);
  RECTL srcRect{0, 0, src->sizlBitmap.cx, src->sizlBitmap.cy};
  POINTL origin{0, 0};
  CLIPOBJ clip{};
  // Without a clip the bounds are the destination itself and the clipping is marked trivial; a
  // clip of the job is scaled in the same way as the destination.
  clip.iDComplexity = d.clip ? DC_RECT : DC_TRIVIAL;
  clip.rclBounds = d.clip ? ToDevice(*d.clip) : dst;
  XLATEOBJ xlate{};
  xlate.flXlate = XO_TRIVIAL;
  BRUSHOBJ brush{};
  brush.iSolidColor = d.color;
  switch (d.call) {
    case DrawCall::kBitBlt: {
      auto f = FromPfn<PFN_DrvBitBlt>(device_->Entry(INDEX_DrvBitBlt));
      // DrvBitBlt takes a source point but no source rectangle, so the image is not scaled to the
      // destination; the same holds for DrvCopyBits below.
      f(&page_, src, nullptr, &clip, &xlate, &dst, &origin, nullptr, &brush, &origin, d.rop4);
      break;
    }
    case DrawCall::kStretchBlt: {
      auto f = FromPfn<PFN_DrvStretchBlt>(device_->Entry(INDEX_DrvStretchBlt));
      f(&page_, src, nullptr, &clip, &xlate, nullptr, &origin, &dst, &srcRect, nullptr, kColorOnColor);
      break;
    }
    case DrawCall::kStretchBltROP: {
      auto f = FromPfn<PFN_DrvStretchBltROP>(device_->Entry(INDEX_DrvStretchBltROP));
      f(&page_, src, nullptr, &clip, &xlate, nullptr, &origin, &dst, &srcRect, nullptr, kColorOnColor,
        &brush, d.rop4);
      break;
    }
    case DrawCall::kCopyBits: {
      auto f = FromPfn<PFN_DrvCopyBits>(device_->Entry(INDEX_DrvCopyBits));
      f(&page_, src, &clip, &xlate, &dst, &origin);
      break;
    }
    case DrawCall::kPlgBlt: {
      auto f = FromPfn<PFN_DrvPlgBlt>(device_->Entry(INDEX_DrvPlgBlt));
      // Corners are fixed point with four fraction bits, hence the 16: pixel 100 is 1600. The top
      // left, top right and bottom left are given; the fourth follows from them.
      POINTFIX corners[3] = {{dst.left * 16, dst.top * 16}, {dst.right * 16, dst.top * 16},
                             {dst.left * 16, dst.bottom * 16}};
      f(&page_, src, nullptr, &clip, &xlate, nullptr, &origin, corners, &srcRect, nullptr, kColorOnColor);
      break;
    }
    case DrawCall::kAlphaBlend: {
      auto f = FromPfn<PFN_DrvAlphaBlend>(device_->Entry(INDEX_DrvAlphaBlend));
      // Source-over blending with a constant alpha of 255, so that the alpha of the pixels alone
      // decides.
      BLENDOBJ blend{{0, 0, 255, 1}};
      f(&page_, src, &clip, &xlate, &dst, &srcRect, &blend);
      break;
    }
    case DrawCall::kTransparentBlt: {
      auto f = FromPfn<PFN_DrvTransparentBlt>(device_->Entry(INDEX_DrvTransparentBlt));
      // White is the transparent colour. MakeBitmapSurface lays a raster with alpha over white
      // first, so in a colour job its clear pixels match, along with those that were white to
      // begin with.
      f(&page_, src, &clip, &xlate, &dst, &srcRect, 0xFFFFFF, 0);
      break;
    }
    default:
      break;
  }
  return true;
}

bool Player::Draw(const Drawing& d) {
  // The write sink feeds this scanner for as long as drawn_ is set, so it must exist before the
  // entry point is called.
  drawn_ = std::make_unique<pclxl::StreamScanner>();
  bool ok = true;
  if (IsImageCall(d.call)) {
    ok = DrawImage(d);
  } else {
    RECTL dst = ToDevice(d.destination);
    CLIPOBJ clip{};
    clip.iDComplexity = d.clip ? DC_RECT : DC_TRIVIAL;
    clip.rclBounds = d.clip ? ToDevice(*d.clip) : dst;
    BRUSHOBJ brush{};
    brush.iSolidColor = d.color;
    POINTL origin{0, 0};
    PATHOBJ path{};
    LINEATTRS line{};
    XFORMOBJ xform{};
    const MIX copyPen = 0x0D0D;
    switch (d.call) {
      case DrawCall::kLineTo:
        FromPfn<PFN_DrvLineTo>(device_->Entry(INDEX_DrvLineTo))(
            &page_, &clip, &brush, dst.left, dst.top, dst.right, dst.bottom, &dst, copyPen);
        break;
      case DrawCall::kStrokePath:
        FromPfn<PFN_DrvStrokePath>(device_->Entry(INDEX_DrvStrokePath))(
            &page_, &path, &clip, &xform, &brush, &origin, &line, copyPen);
        break;
      case DrawCall::kFillPath:
        FromPfn<PFN_DrvFillPath>(device_->Entry(INDEX_DrvFillPath))(
            &page_, &path, &clip, &brush, &origin, copyPen, 0);
        break;
      case DrawCall::kStrokeAndFillPath:
        FromPfn<PFN_DrvStrokeAndFillPath>(device_->Entry(INDEX_DrvStrokeAndFillPath))(
            &page_, &path, &clip, &xform, &brush, &line, &brush, &origin, copyPen, 0);
        break;
      case DrawCall::kPaint:
        FromPfn<PFN_DrvPaint>(device_->Entry(INDEX_DrvPaint))(&page_, &clip, &brush,
                                                                        &origin, copyPen);
        break;
      case DrawCall::kGradientFill: {
        // Two corners of one rectangle, red at the left and blue at the right, with 16-bit
        // channels. The job's colour is not used by this call.
        TRIVERTEX v[2] = {{dst.left, dst.top, 0xFF00, 0, 0, 0}, {dst.right, dst.bottom, 0, 0, 0xFF00, 0}};
        ULONG mesh[2] = {0, 1};
        FromPfn<PFN_DrvGradientFill>(device_->Entry(INDEX_DrvGradientFill))(
            &page_, &clip, nullptr, v, 2, mesh, 1, &dst, &origin, 0);
        break;
      }
      case DrawCall::kTextOut: {
        // Must stay alive until DrvTextOut returns, as the string object only points to it.
        // cGlyphs counts UTF-16 units, so a character outside the basic plane counts as two.
        std::u16string text = paths::Utf16(d.text);
        STROBJ str{};
        str.cGlyphs = static_cast<ULONG>(text.size());
        str.rclBkGround = dst;
        str.pwszOrg = text.data();
        FONTOBJ font{};
        font.sizLogResPpi = SIZEL{static_cast<LONG>(dpi_), static_cast<LONG>(dpi_)};
        FromPfn<PFN_DrvTextOut>(device_->Entry(INDEX_DrvTextOut))(
            &page_, &str, &font, &clip, nullptr, nullptr, &brush, nullptr, &origin, copyPen);
        break;
      }
      default:
        break;
    }
  }
  // Taking the scanner out also clears drawn_, so bytes written between drawing calls, such as
  // those at the end of a page, go to the spool without being counted.
  std::unique_ptr<pclxl::StreamScanner> written = std::move(drawn_);
  CountImages(*written);
  return ok && !SpoolFailed();
}

// Ends at the first pass whose DrvSendPage answers TRUE. A second FALSE is an error, so a plug-in
// that keeps asking for another pass cannot hold the host in a loop.
bool Player::PlayPage(std::uint32_t index) {
  auto startPage = FromPfn<PFN_DrvStartPage>(device_->Entry(INDEX_DrvStartPage));
  auto sendPage = FromPfn<PFN_DrvSendPage>(device_->Entry(INDEX_DrvSendPage));
  // With page pre-analysis the plug-in answers FALSE at the end of its
  // recording pass, and Unidrv plays the page once more.
  for (int pass = 0; pass < 2; ++pass) {
    if (!startPage(&page_)) return Fail("the plug-in refused to start page " + std::to_string(index + 1));
    if (job_.spool == SpoolKind::kEmf) SendSheetLayout();
    for (const Drawing& d : job_.pages[index].drawings) {
      if (!Draw(d)) return false;
    }
    if (sendPage(&page_)) return !SpoolFailed();
    if (SpoolFailed()) return false;
  }
  return Fail("the plug-in refused to send page " + std::to_string(index + 1));
}

PlayResult Player::Run() {
  const auto started = std::chrono::steady_clock::now();
  PlayResult result;
  summary_.copies = job_.copies;
  if (!ResolutionOffered()) {
    result.error = error_;
    return result;
  }
  std::string why;
  if (!scene_.SetUp(printer_, job_, options_.reproducible, &why)) {
    result.error = why;
    return result;
  }
  if (!out_.Open(options_.outputPath)) {
    result.error = out_.Error();
    return result;
  }
  if (!plugin_.Load(options_.modulePath, &why)) {
    result.error = why;
    return result;
  }
  HANDLE printer = scene_.OpenPrinter();
  if (printer == nullptr) {
    result.error = "cannot open printer " + printer_.name;
    return result;
  }
  // What the plug-in writes to this printer passes here: first to the scanner of the current
  // drawing call, if there is one, then to the spool file. The sink captures this and is removed
  // before Run returns.
  spooler_testing::SetWriteSink(printer, [this](const BYTE* bytes, DWORD size) {
    if (drawn_ != nullptr) drawn_->Feed(bytes, size);
    return out_.Write(bytes, size);
  });
  for (const GpdOption& o : CurrentOptions(printer_, job_)) helper_.SetOption(o.feature, o.option);
  helper_.SetStandardVariable(SVI_NUMCOPIES, job_.copies);
  helper_.SetStandardVariable(SVI_TEXTXRES, dpi_);
  helper_.SetStandardVariable(SVI_TEXTYRES, dpi_);
  const PageGeometry g = Geometry(job_, dpi_);
  helper_.SetStandardVariable(SVI_PAPERWIDTH, static_cast<DWORD>(g.paperWidth));
  helper_.SetStandardVariable(SVI_PAPERLENGTH, static_cast<DWORD>(g.paperHeight));

  device_ = std::make_unique<UnidrvDevice>(
      printer_, job_, helper_, plugin_.Interface(),
      [this](PDEVOBJ pdevobj, DWORD id) { plugin_.CommandCallback(pdevobj, id); });

  // No early return from here on: a failure only clears ok, the later steps of the job are
  // skipped, and the teardown at the end still runs.
  bool ok = true;
  if (FAILED(plugin_.PublishDriverInterface(&helper_))) ok = Fail("the plug-in refused Unidrv's helper interface");
  // Unidrv asks which callbacks the plug-in implements; this host needs
  // the command callback and the spool output.
  for (const char* method : {"CommandCallback", "WritePrinter"}) {
    if (ok && !plugin_.Implements(method)) {
      ok = Fail(std::string("the plug-in does not implement ") + method);
    }
  }
  DWORD signature = 0, version = 0, needed = 0;
  if (ok && FAILED(plugin_.GetInfo(OEMGI_GETSIGNATURE, &signature, sizeof signature, &needed))) {
    ok = Fail("the plug-in did not answer its signature");
  }
  if (ok && (FAILED(plugin_.GetInfo(OEMGI_GETINTERFACEVERSION, &version, sizeof version, &needed)) ||
             version != PRINTER_OEMINTF_VERSION)) {
    ok = Fail("the plug-in speaks another interface version");
  }
  ok = ok && SetUpDevmode();
  if (ok && FAILED(plugin_.EnableDriver(PRINTER_OEMINTF_VERSION, sizeof hooks_, &hooks_))) {
    ok = Fail("the plug-in refused EnableDriver");
  }
  if (ok) device_->SetHooks(hooks_);
  ok = ok && Enable();
  if (ok) {
    auto startDoc = FromPfn<PFN_DrvStartDoc>(device_->Entry(INDEX_DrvStartDoc));
    std::u16string document = paths::Utf16(job_.document);
    if (!startDoc(&page_, document.data(), job_.jobId)) ok = Fail("the plug-in refused to start the document");
    ok = ok && !SpoolFailed();
  }
  // The print processor of an EMF job plays a collated document once per
  // copy; the page copy count then stays 1.
  const std::uint32_t plays =
      job_.spool == SpoolKind::kEmf && job_.collate && job_.copies > 1 ? job_.copies : 1;
  const auto pages = static_cast<std::uint32_t>(job_.pages.size());
  // With two pages and three collated EMF copies, n runs from 0 to 5 and the pages go 0, 1, 0, 1,
  // 0, 1. A RAW or uncollated job runs through the pages once.
  for (std::uint32_t n = 0; ok && n < plays * pages; ++n) {
    ok = PlayPage(n % pages);
    if (ok) {
      // Only the first round counts, so the summary tells the document's pages, not those of all
      // copies together.
      if (n < pages) ++summary_.pages;
      if (options_.progress) options_.progress(n + 1, plays * pages, out_.BytesWritten());
    }
  }
  if (ok) {
    auto endDoc = FromPfn<PFN_DrvEndDoc>(device_->Entry(INDEX_DrvEndDoc));
    if (!endDoc(&page_, 0)) ok = Fail("the plug-in refused to end the document");
    ok = ok && !SpoolFailed();
  }
  if (enabled_) plugin_.DisablePDEV(device_->Devobj());
  plugin_.DisableDriver();
  summary_.callsLeftToUnidrv = device_->LeftToUnidrv();
  // The device was built on the plug-in's interface, so it goes before that object is released and
  // the module is asked whether it can unload.
  device_.reset();
  // The comparison is with S_OK because DllCanUnloadNow can answer S_FALSE, which FAILED would
  // take for success. ReleaseObject stands first in the condition so that it is called after a
  // failed job too.
  if (plugin_.ReleaseObject() != S_OK && ok) {
    ok = Fail("the plug-in module still holds objects after the job (DllCanUnloadNow)");
  }
  plugin_.Unload();
  // The sink stays until the module is unloaded, so bytes written during teardown still reach the
  // spool; then it goes, because it refers to this Player.
  spooler_testing::SetWriteSink(printer, nullptr);
  summary_.bytes = out_.BytesWritten();
  // The output is kept only if the job and the commit both succeed; a failed commit clears ok and
  // so leads to the discard.
  if (ok && !out_.Commit()) ok = Fail(out_.Error());
  if (!ok) out_.Discard();
  summary_.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.ok = ok;
  result.error = error_;
  result.summary = summary_;
  return result;
}

}  // namespace

PlayResult PlayJob(const PrinterDescription& printer, const JobDescription& job,
                   const PlayOptions& options) {
  Player player(printer, job, options);
  return player.Run();
}

}  // namespace host
