/*
 * Turns a parsed TOML job file into a JobDescription, checking keys, types and ranges on the way.
 * Control goes down the tree: ReadJobDescription reads the settings first, then each page, whose
 * drawing calls go through ReadDrawing with the help of ReadImage and ReadRect. The
 * DescriptionReader that they share records what is wrong; the functions then answer nullopt or
 * false and their callers pass it up, so a half-read job is not returned. Fixed tables of calls
 * and papers serve both the lookups and the lists in the error texts.
 */
#include "host/jobdescription.h"

#include <array>

namespace host {
namespace {

// The key arrays have static storage because kTables holds views of them. The readers pass the
// same arrays to CheckKeys, so a key added here is both accepted and listed; it still needs code
// that reads it.
constexpr std::string_view kTopKeys[] = {"job", "page"};
constexpr std::string_view kJobKeys[] = {
    "document", "user", "machine", "application", "spool", "job_id", "copies", "collate",
    "duplex", "orientation", "paper", "resolution", "color", "watermark", "storage", "features",
    "capabilities"};
constexpr std::string_view kWatermarkKeys[] = {"text"};
constexpr std::string_view kStorageKeys[] = {"mode", "pin", "name"};
constexpr std::string_view kPageKeys[] = {"draw"};
// One set serves every call, so a key that a call has no use for, such as 'rop' with CopyBits,
// passes this check. ReadDrawing makes the finer tests for 'image', 'raster' and 'text'.
constexpr std::string_view kDrawingKeys[] = {"call", "image", "raster", "rect",
                                             "rop", "clip", "color", "text"};
constexpr std::string_view kRasterKeys[] = {"kind", "width", "height", "format", "seed"};

// Every table of a job description with its keys; docs/descriptions.md
// describes the same tables and keys, and a test holds the two together.
constexpr DescriptionTable kTables[] = {
    {"", kTopKeys},
    {"job", kJobKeys},
    {"job.watermark", kWatermarkKeys},
    {"job.storage", kStorageKeys},
    {"job.features", {}, true},
    {"job.capabilities", {}, true},
    {"page", kPageKeys},
    {"page.draw", kDrawingKeys},
    {"page.draw.raster", kRasterKeys},
};

struct CallName {
  DrawCall call;
  const char* name;
};
// The array size must equal the number of rows: a spare element would have a null name, which
// ReadDrawing turns into a std::string. Both lookups are linear, so the order matters only for the
// list in the error text.
constexpr std::array<CallName, 14> kCalls = {{
    {DrawCall::kBitBlt, "BitBlt"},
    {DrawCall::kStretchBlt, "StretchBlt"},
    {DrawCall::kStretchBltROP, "StretchBltROP"},
    {DrawCall::kCopyBits, "CopyBits"},
    {DrawCall::kPlgBlt, "PlgBlt"},
    {DrawCall::kAlphaBlend, "AlphaBlend"},
    {DrawCall::kGradientFill, "GradientFill"},
    {DrawCall::kTransparentBlt, "TransparentBlt"},
    {DrawCall::kLineTo, "LineTo"},
    {DrawCall::kStrokePath, "StrokePath"},
    {DrawCall::kFillPath, "FillPath"},
    {DrawCall::kStrokeAndFillPath, "StrokeAndFillPath"},
    {DrawCall::kPaint, "Paint"},
    {DrawCall::kTextOut, "TextOut"},
}};

// Sizes are of the upright sheet, so the width is the smaller number; landscape is made later by
// swapping the two. A4 is 2100 by 2970 tenths of a millimetre, which is 210 by 297 mm.
constexpr std::array<PaperInfo, 7> kPapers = {{
    {"A4", 2100, 2970, 9, 2},
    {"Letter", 2159, 2794, 1, 0},
    {"Legal", 2159, 3556, 5, 1},
    {"Executive", 1842, 2667, 7, 3},
    {"Ledger", 2794, 4318, 4, 4},
    {"A3", 2970, 4200, 8, 5},
    {"A5", 1480, 2100, 11, 16},
}};

// Nullopt stands for an absent key as well as for a bad value, so a caller with an optional
// rectangle must test for the key first, as ReadDrawing does for 'clip'.
std::optional<Rect> ReadRect(DescriptionReader& r, const toml::table& t, std::string_view key,
                             bool required) {
  const toml::array* a = r.Array(t, key, required);
  if (a == nullptr) return std::nullopt;
  const std::string problem =
      "'" + std::string(key) + "' must be [left, top, right, bottom] with left < right, top < bottom";
  if (a->size() != 4) {
    r.Fail(*a, problem);
    return std::nullopt;
  }
  std::int64_t v[4];
  for (size_t i = 0; i < 4; ++i) {
    const toml::node& e = *a->get(i);
    if (!e.is_integer() || e.as_integer()->get() < -100000 || e.as_integer()->get() > 100000) {
      r.Fail(e, problem);
      return std::nullopt;
    }
    v[i] = e.as_integer()->get();
  }
  // Equal edges are refused too: [0, 0, 0, 100] has no width and fails, while [-50, 0, 50, 100]
  // passes.
  if (v[0] >= v[2] || v[1] >= v[3]) {
    r.Fail(*a, problem);
    return std::nullopt;
  }
  return Rect{static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]),
              static_cast<std::int32_t>(v[2]), static_cast<std::int32_t>(v[3])};
}

std::optional<ImageSource> ReadImage(DescriptionReader& r, const toml::table& d) {
  const bool hasFile = d.contains("image");
  const bool hasRaster = d.contains("raster");
  if (hasFile == hasRaster) {
    r.Fail(d, "an image call has exactly one of 'image' (a PNG or JPEG file) and 'raster'");
    return std::nullopt;
  }
  ImageSource src;
  if (hasFile) {
    auto file = r.String(d, "image", true);
    if (!file) return std::nullopt;
    src.file = r.ResolvePath(*file);
    return src;
  }
  const toml::table* t = r.Table(d, "raster", true);
  if (t == nullptr) return std::nullopt;
  if (!r.CheckKeys(*t, kRasterKeys, "a raster")) {
    return std::nullopt;
  }
  auto kind = r.Choice(*t, "kind", {"photo", "graphic", "lineart", "gray"}, true);
  auto width = r.Integer(*t, "width", 1, 10000, true);
  auto height = r.Integer(*t, "height", 1, 10000, true);
  auto format = r.Choice(*t, "format", {"jpeg", "png", "bitmap"}, false);
  auto seed = r.Integer(*t, "seed", 0, 0xFFFFFFFFll, false);
  // The reads above run one after the other without a test between them. This check must come
  // before *kind, *width and *height, which hold no value when a required key was missing or
  // wrong.
  if (!r.ok()) return std::nullopt;
  src.raster.kind = *kind == "photo"     ? RasterKind::kPhoto
                    : *kind == "graphic" ? RasterKind::kGraphic
                    : *kind == "lineart" ? RasterKind::kLineArt
                                         : RasterKind::kGray;
  src.raster.width = static_cast<std::uint32_t>(*width);
  src.raster.height = static_cast<std::uint32_t>(*height);
  src.raster.seed = static_cast<std::uint32_t>(seed.value_or(1));
  const std::string f = format.value_or("bitmap");
  src.format = f == "jpeg" ? ImageFormat::kJpeg : f == "png" ? ImageFormat::kPng : ImageFormat::kBitmap;
  if (src.format == ImageFormat::kJpeg && src.raster.kind == RasterKind::kGraphic) {
    r.Fail(*t, "a graphic raster has transparency and cannot be a JPEG");
    return std::nullopt;
  }
  return src;
}

std::optional<Drawing> ReadDrawing(DescriptionReader& r, const toml::table& d) {
  if (!r.CheckKeys(d, kDrawingKeys, "a drawing call")) {
    return std::nullopt;
  }
  const toml::node* callNode = d.get("call");
  auto name = r.String(d, "call", true);
  if (!name) return std::nullopt;
  Drawing out;
  bool found = false;
  std::string list;
  // The loop also builds the list for the error text, which is why it does not stop at a match.
  for (const CallName& c : kCalls) {
    list += (list.empty() ? "" : ", ") + std::string(c.name);
    if (SameText(*name, c.name)) {
      out.call = c.call;
      found = true;
    }
  }
  if (!found) {
    r.Fail(*callNode, "'call' must be one of " + list);
    return std::nullopt;
  }
  if (IsImageCall(out.call)) {
    auto image = ReadImage(r, d);
    if (!image) return std::nullopt;
    out.image = std::move(*image);
  } else if (d.contains("image") || d.contains("raster")) {
    r.Fail(d, std::string(DrawCallName(out.call)) + " takes no image");
    return std::nullopt;
  }
  auto rect = ReadRect(r, d, "rect", true);
  if (!rect) return std::nullopt;
  out.destination = *rect;
  if (auto rop = r.Integer(d, "rop", 0, 0xFFFF, false)) out.rop4 = static_cast<std::uint32_t>(*rop);
  if (d.contains("clip")) {
    out.clip = ReadRect(r, d, "clip", true);
    if (!out.clip) return std::nullopt;
  }
  if (auto color = r.Integer(d, "color", 0, 0xFFFFFF, false)) {
    out.color = static_cast<std::uint32_t>(*color);
  }
  out.text = r.String(d, "text", false).value_or("");
  if (out.call == DrawCall::kTextOut && out.text.empty()) {
    r.Fail(d, "TextOut needs a non-empty 'text'");
    return std::nullopt;
  }
  // Optional keys such as 'rop' and 'color' are passed over above when their read gives no value;
  // a wrong value is told from an absent key only here, by the recorded error.
  if (!r.ok()) return std::nullopt;
  return out;
}

bool ReadSettings(DescriptionReader& r, const toml::table& jt, JobDescription& j) {
  if (!r.CheckKeys(jt, kJobKeys, "[job]")) {
    return false;
  }
  // An absent key leaves the default that JobDescription was built with, since value_or puts the
  // present value back.
  j.document = r.String(jt, "document", false).value_or(j.document);
  j.user = r.String(jt, "user", false).value_or(j.user);
  j.machine = r.String(jt, "machine", false).value_or(j.machine);
  j.application = r.String(jt, "application", false).value_or(j.application);
  if (auto s = r.Choice(jt, "spool", {"raw", "emf"}, false)) {
    j.spool = *s == "raw" ? SpoolKind::kRaw : SpoolKind::kEmf;
  }
  if (auto id = r.Integer(jt, "job_id", 1, 0x7FFFFFFF, false)) j.jobId = static_cast<std::uint32_t>(*id);
  if (auto c = r.Integer(jt, "copies", 1, 9999, false)) j.copies = static_cast<std::uint16_t>(*c);
  j.collate = r.Boolean(jt, "collate", false).value_or(j.collate);
  if (auto d = r.Choice(jt, "duplex", {"simplex", "long-edge", "short-edge"}, false)) {
    j.duplex = *d == "simplex" ? Duplex::kSimplex : *d == "long-edge" ? Duplex::kLongEdge : Duplex::kShortEdge;
  }
  if (auto o = r.Choice(jt, "orientation", {"portrait", "landscape"}, false)) {
    j.orientation = *o == "portrait" ? Orientation::kPortrait : Orientation::kLandscape;
  }
  if (const toml::node* paper = jt.get("paper")) {
    auto name = r.String(jt, "paper", true);
    if (name) {
      const PaperInfo* info = FindPaper(*name);
      if (info == nullptr) {
        std::string list;
        for (const PaperInfo& p : kPapers) list += (list.empty() ? "" : ", ") + std::string(p.name);
        r.Fail(*paper, "'paper' must be one of " + list);
      } else {
        // The table's own spelling is stored, and only after a hit. The job player looks the name
        // up again and uses the result without a test for null.
        j.paper = info->name;
      }
    }
  }
  if (const toml::node* res = jt.get("resolution")) {
    auto v = r.Integer(jt, "resolution", 0, 0xFFFF, true);
    if (v && *v != 300 && *v != 600 && *v != 1200) r.Fail(*res, "'resolution' must be 300, 600 or 1200");
    // A refused resolution is stored as well, but it goes no further: the recorded error makes the
    // last line of this function return false.
    if (v) j.resolution = static_cast<std::uint32_t>(*v);
  }
  j.color = r.Boolean(jt, "color", false).value_or(j.color);
  if (const toml::table* w = r.Table(jt, "watermark", false)) {
    if (!r.CheckKeys(*w, kWatermarkKeys, "[job.watermark]")) return false;
    Watermark wm;
    wm.text = r.String(*w, "text", true).value_or("");
    // Testing r.ok() first keeps a missing or mistyped 'text' from being reported as an empty one.
    if (r.ok() && wm.text.empty()) r.Fail(*w, "the watermark 'text' must not be empty");
    j.watermark = wm;
  }
  if (const toml::table* s = r.Table(jt, "storage", false)) {
    if (!r.CheckKeys(*s, kStorageKeys, "[job.storage]")) return false;
    JobStorage st;
    st.mode = r.Choice(*s, "mode", {"proof", "private", "public", "stored"}, true).value_or("");
    st.pin = r.String(*s, "pin", false).value_or("");
    st.name = r.String(*s, "name", false).value_or("");
    // An empty pin makes digits false, but the test below passes over empty pins, so only a pin
    // that was given must have four digits: '0042' passes, '42' and '12a4' do not.
    bool digits = st.pin.size() == 4;
    for (char c : st.pin) digits = digits && c >= '0' && c <= '9';
    if (r.ok() && !st.pin.empty() && !digits) r.Fail(*s->get("pin"), "'pin' must be four digits");
    if (r.ok() && st.mode == "private" && st.pin.empty()) r.Fail(*s, "a private job needs a 'pin'");
    j.storage = st;
  }
  if (!ReadOptionTable(r, jt, "features", &j.features) ||
      !ReadOptionTable(r, jt, "capabilities", &j.capabilities)) {
    return false;
  }
  return r.ok();
}

}  // namespace

std::span<const DescriptionTable> JobDescriptionTables() { return kTables; }

const char* DrawCallName(DrawCall call) {
  for (const CallName& c : kCalls) {
    if (c.call == call) return c.name;
  }
  return "?";
}

// Decides whether ReadDrawing demands a source and which branch the player takes. A call listed
// here needs a case in the player's DrawImage, any other a case in its Draw, or nothing would be
// drawn for it.
bool IsImageCall(DrawCall call) {
  switch (call) {
    case DrawCall::kBitBlt:
    case DrawCall::kStretchBlt:
    case DrawCall::kStretchBltROP:
    case DrawCall::kCopyBits:
    case DrawCall::kPlgBlt:
    case DrawCall::kAlphaBlend:
    case DrawCall::kTransparentBlt:
      return true;
    default:
      return false;
  }
}

const PaperInfo* FindPaper(std::string_view name) {
  for (const PaperInfo& p : kPapers) {
    if (SameText(name, p.name)) return &p;
  }
  return nullptr;
}

std::optional<JobDescription> ReadJobDescription(DescriptionReader& r) {
  const toml::table& root = r.Root();
  if (!r.CheckKeys(root, kTopKeys, "the job description")) return std::nullopt;
  JobDescription j;
  if (const toml::table* jt = r.Table(root, "job", false)) {
    if (!ReadSettings(r, *jt, j)) return std::nullopt;
  }
  for (const toml::table* pt : r.Tables(root, "page", true)) {
    if (!r.CheckKeys(*pt, kPageKeys, "a page")) return std::nullopt;
    Page page;
    for (const toml::table* d : r.Tables(*pt, "draw", false)) {
      auto drawing = ReadDrawing(r, *d);
      if (!drawing) return std::nullopt;
      page.drawings.push_back(std::move(*drawing));
    }
    if (!r.ok()) return std::nullopt;
    j.pages.push_back(std::move(page));
  }
  // The loop may have run zero times because of an error in 'page' itself, so the recorded error
  // is checked before an empty list is reported.
  if (!r.ok()) return std::nullopt;
  if (j.pages.empty()) {
    r.Fail(root, "a job needs at least one [[page]]");
    return std::nullopt;
  }
  return j;
}

}  // namespace host
