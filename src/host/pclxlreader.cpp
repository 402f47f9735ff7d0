/*
 * Decodes the PCL XL little-endian binding, in one pass from a whole buffer or in pieces as a
 * spool arrives. ReadItem is the one decoding step: ReadBinary loops over it for ReadStream and
 * ReadJob, and StreamScanner::Parse loops over it for Feed and Finish, so both ways accept the
 * same grammar. Values wait in PendingItems until an attribute id takes them, attributes wait
 * until an operator takes them, and data blocks attach to the last operator. A scanner carries
 * that state, an unfinished tail and a skip count from one Feed to the next, and Finish has to
 * follow the last Feed to detect a cut-off stream. ReadFonts is a second pass over the decoded
 * operators that checks font downloads and the texts that use them.
 */
#include "host/pclxlreader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pclxl {
namespace {

constexpr char kUel[] = "\x1B%-12345X";
// The size less the terminating NUL, so comparisons cover just the nine bytes of the sequence.
constexpr size_t kUelLen = sizeof(kUel) - 1;

// A read position over bytes that it does not own; pos never passes end, which the subtractions of
// the two rely on.
struct Cursor {
  const std::uint8_t* b;
  size_t pos;
  size_t end;
  std::string error;

  // Compares with the bytes left instead of computing pos + n, which could wrap for a huge n.
  // Nothing is consumed, and on failure error is already filled in for the caller.
  bool Need(size_t n, const char* what) {
    if (end - pos < n) {
      char msg[128];
      std::snprintf(msg, sizeof msg, "truncated %s at offset %zu", what, pos);
      error = msg;
      return false;
    }
    return true;
  }
  // Little-endian: the bytes 2C 01 give 0x2C + (0x01 << 8) = 300. There is no bounds check here,
  // so every caller runs Need for the same bytes first.
  std::uint64_t Le(size_t n) {
    std::uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(b[pos + i]) << (8 * i);
    pos += n;
    return v;
  }
};

size_t ElementSize(ElementType t) {
  switch (t) {
    case ElementType::UByte:
      return 1;
    case ElementType::UInt16:
    case ElementType::SInt16:
      return 2;
    // The two 32-bit integers and real32.
    default:
      return 4;
  }
}

// Reads one element as a double, which holds every 32-bit integer exactly. The caller has already
// checked that the bytes are there.
double ReadElement(Cursor& c, ElementType t) {
  const std::uint64_t raw = c.Le(ElementSize(t));
  switch (t) {
    case ElementType::UByte:
    case ElementType::UInt16:
    case ElementType::UInt32:
      return static_cast<double>(raw);
    case ElementType::SInt16:
      // The narrowing restores the sign: raw 0xFFFE becomes -2.
      return static_cast<std::int16_t>(raw);
    case ElementType::SInt32:
      return static_cast<std::int32_t>(raw);
    case ElementType::Real32: {
      const auto bits = static_cast<std::uint32_t>(raw);
      float f;
      // The bits are copied, not converted: 00 00 80 3F is 0x3F800000, which is 1.0f.
      std::memcpy(&f, &bits, 4);
      return f;
    }
  }
  return 0;
}

bool TypeOfLowBits(std::uint8_t low, ElementType* t) {
  // Indexed by the low three bits of a value tag, so the order is that of the binding; 6 and 7
  // name no type and are refused below.
  static const ElementType kTypes[] = {ElementType::UByte,  ElementType::UInt16,
                                       ElementType::UInt32, ElementType::SInt16,
                                       ElementType::SInt32, ElementType::Real32};
  if (low > 5) return false;
  *t = kTypes[low];
  return true;
}

bool IsWhiteSpace(std::uint8_t b) { return b == 0x00 || (b >= 0x09 && b <= 0x0D) || b == 0x20; }

std::string Describe(const char* what, std::uint8_t tag, size_t offset) {
  char msg[128];
  std::snprintf(msg, sizeof msg, "%s 0x%02X at offset %zu", what, tag, offset);
  return msg;
}

// Values and attributes read but not yet taken by their operator.
struct PendingItems {
  // Used as a stack: an attribute id takes the last value. Of two values before one id, the first
  // stays here and makes the next operator fail.
  std::vector<Value> values;
  std::vector<Attribute> attributes;
};

enum class Item {
  kRead,   // one item read (or white space passed over)
  kUel,    // a UEL at c.pos, not consumed
  kShort,  // the input ends inside the item; c.pos is back at its start
  kBad,    // malformed: c.error says why
};

// How ReadItem reads: whether more input may follow (a short item is then
// not an error yet), whether a data block's bytes are kept with their
// operator or only counted, and how a buffer position becomes the offset
// that messages and Operator::offset give.
struct ItemMode {
  bool partial = false;
  bool keepData = true;
  size_t start = 0;        // buffer position of stream offset `startOffset`
  size_t startOffset = 0;
};

// One item of the binary part at c.pos: an operator (taking the pending
// attributes), an attribute id (taking the last pending value), a value, or
// a data block.  A data block whose bytes are not kept may run past the
// input: what is there is passed over and *skip is what is still to come.
Item ReadItem(Cursor& c, const ItemMode& m, PendingItems& p, std::vector<Operator>& ops,
              std::uint64_t* skip) {
  const size_t at = c.pos;
  // In a job whose binary part begins at buffer position 120, a tag at 125 gets offset 5. A
  // scanner passes start 0 and the bytes consumed so far, so position 10 after 65536 bytes gets
  // 65546.
  const size_t offset = at - m.start + m.startOffset;
  // Turns running out of input into kShort when more may come, with c.pos put back so that the
  // whole item is read again later. Otherwise the error that Need has set stands.
  auto shortOr = [&](Item bad) {
    if (!m.partial) return bad;
    c.pos = at;
    return Item::kShort;
  };
  // Read without a check: callers enter only while c.pos is before c.end.
  const std::uint8_t tag = c.b[c.pos];
  if (tag == 0x1B) {
    if (c.end - c.pos >= kUelLen) {
      if (std::memcmp(&c.b[c.pos], kUel, kUelLen) == 0) return Item::kUel;
    } else if (m.partial && std::memcmp(&c.b[c.pos], kUel, c.end - c.pos) == 0) {
      return Item::kShort;
    }
    c.error = Describe("escape without UEL", tag, offset);
    return Item::kBad;
  }
  ++c.pos;
  if (IsWhiteSpace(tag)) return Item::kRead;
  if (tag >= 0x41 && tag <= 0xBF) {
    // Each value must have been named by an attribute id before the operator comes; leftover
    // attributes are fine, as they are what the operator takes.
    if (!p.values.empty()) {
      c.error = Describe("value without attribute id before operator", tag, offset);
      return Item::kBad;
    }
    Operator op;
    op.code = tag;
    op.offset = offset;
    op.attributes = std::move(p.attributes);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
    // operator's attributes gather in it.
    p.attributes.clear();
    ops.push_back(std::move(op));
    return Item::kRead;
  }
  if (tag == 0xF8 || tag == 0xF9) {
    const size_t n = tag == 0xF8 ? 1 : 2;
    if (!c.Need(n, "attribute id")) return shortOr(Item::kBad);
    const auto id = static_cast<std::uint16_t>(c.Le(n));
    // Checked after the id is read, so a short id in a partial piece is reported as short first
    // and judged once it is complete.
    if (p.values.empty()) {
      c.error = Describe("attribute id without value", tag, offset);
      return Item::kBad;
    }
    Attribute a;
    a.id = id;
    a.value = std::move(p.values.back());
    p.values.pop_back();
    p.attributes.push_back(std::move(a));
    return Item::kRead;
  }
  if (tag == 0xFA || tag == 0xFB) {
    // FA carries a four-byte length, FB a one-byte length for blocks of up to 255 bytes.
    const size_t n = tag == 0xFA ? 4 : 1;
    if (!c.Need(n, "data length")) return shortOr(Item::kBad);
    const std::uint64_t length = c.Le(n);
    // The block belongs to ops.back(), so there must be an operator and nothing pending for the
    // next one. Several blocks in a row after one operator are all appended to it.
    if (ops.empty() || !p.attributes.empty() || !p.values.empty()) {
      c.error = Describe("data block not after an operator", tag, offset);
      return Item::kBad;
    }
    const std::uint64_t here = c.end - c.pos;
    if (m.keepData) {
      if (here < length) {
        // The whole block has to be in the buffer before its bytes are kept, so a partial read
        // starts again from the tag.
        if (m.partial) return shortOr(Item::kBad);
        c.error = Describe("data block longer than the stream", tag, offset);
        return Item::kBad;
      }
      ops.back().data.emplace_back(c.b + c.pos, c.b + c.pos + length);
      c.pos += length;
      return Item::kRead;
    }
    // With a length of 5000 and 1200 bytes here, 1200 are passed over and *skip becomes 3800. A
    // non-zero *skip therefore means that c.pos has reached c.end.
    const std::uint64_t now = std::min(here, length);
    if (now < length && !m.partial) {
      c.error = Describe("data block longer than the stream", tag, offset);
      return Item::kBad;
    }
    // An empty entry still records that the operator had a block, so the count of blocks is the
    // same as when data is kept.
    ops.back().data.emplace_back();
    c.pos += now;
    *skip = length - now;
    return Item::kRead;
  }
  Value v;
  v.tag = tag;
  // The upper five bits choose the shape and the lower three the element type: E3 is group E0 with
  // type 3, a box of four sint16, so eight bytes follow.
  const std::uint8_t group = tag & 0xF8;
  size_t count = 0;
  if (group == 0xC0) {
    v.shape = Shape::Scalar;
    count = 1;
  } else if (group == 0xC8) {
    v.shape = Shape::Array;
  } else if (group == 0xD0) {
    v.shape = Shape::XY;
    count = 2;
  } else if (group == 0xE0) {
    v.shape = Shape::Box;
    count = 4;
  } else {
    c.error = Describe("unknown tag", tag, offset);
    return Item::kBad;
  }
  if (!TypeOfLowBits(tag & 0x07, &v.type)) {
    c.error = Describe("unknown tag", tag, offset);
    return Item::kBad;
  }
  // An array carries its own count, as a ubyte or uint16 scalar: C8 C1 2C 01 announces 300 ubytes.
  // The count is at most 65535, so the size computed below cannot overflow.
  if (v.shape == Shape::Array) {
    if (!c.Need(1, "array length tag")) return shortOr(Item::kBad);
    const std::uint8_t lengthTag = c.b[c.pos++];
    if (lengthTag != 0xC0 && lengthTag != 0xC1) {
      // The length tag has already been passed, hence the -1 to point the message at it.
      c.error = Describe("bad array length tag", lengthTag, c.pos - 1 - m.start + m.startOffset);
      return Item::kBad;
    }
    const size_t n = lengthTag == 0xC0 ? 1 : 2;
    if (!c.Need(n, "array length")) return shortOr(Item::kBad);
    count = static_cast<size_t>(c.Le(n));
  }
  // Checked before the reserve, so memory is taken only for elements that are really in the input.
  if (!c.Need(count * ElementSize(v.type), "value")) return shortOr(Item::kBad);
  v.elements.reserve(count);
  for (size_t i = 0; i < count; ++i) v.elements.push_back(ReadElement(c, v.type));
  p.values.push_back(std::move(v));
  return Item::kRead;
}

const char kAttributesAtEnd[] = "attributes without an operator at the end of the stream";

// Binary part from c.pos to the first UEL (or the end).  Answers false with
// c.error set on malformed input.
bool ReadBinary(Cursor& c, Job& job, size_t base) {
  ItemMode mode;
  mode.start = base;
  PendingItems pending;
  std::uint64_t skip = 0;
  while (c.pos < c.end) {
    const Item item = ReadItem(c, mode, pending, job.ops, &skip);
    if (item == Item::kUel) break;
    // The mode is not partial, so this can only be kBad, and c.error is set.
    if (item != Item::kRead) return false;
  }
  // Applies at a UEL as well as at the end of the input: neither may cut off an operator that is
  // still being assembled.
  if (!pending.values.empty() || !pending.attributes.empty()) {
    c.error = kAttributesAtEnd;
    return false;
  }
  return true;
}

// One text line from c.pos; answers false at the end of the input.
bool ReadLine(Cursor& c, std::string* line, std::string* lineEnd) {
  if (c.pos >= c.end) return false;
  size_t e = c.pos;
  while (e < c.end && c.b[e] != '\n') ++e;
  size_t textEnd = e;
  std::string ending = e < c.end ? "\n" : "";
  // A CR counts as part of the line end only when an LF follows it. "AB\r\n" gives "AB" and
  // "\r\n", while "AB\r" at the end of the input keeps its CR and has an empty line end.
  if (textEnd > c.pos && c.b[textEnd - 1] == '\r' && e < c.end) {
    --textEnd;
    ending = "\r\n";
  }
  line->assign(reinterpret_cast<const char*>(&c.b[c.pos]), textEnd - c.pos);
  *lineEnd = ending;
  c.pos = e < c.end ? e + 1 : e;
  return true;
}

// Passes over all UELs in a row at c.pos and counts each one; answers whether there was at least
// one.
bool StripUel(Cursor& c, Job& job) {
  bool any = false;
  while (c.end - c.pos >= kUelLen && std::memcmp(&c.b[c.pos], kUel, kUelLen) == 0) {
    c.pos += kUelLen;
    ++job.uelCount;
    any = true;
  }
  return any;
}

}  // namespace

std::string Value::Describe() const {
  // Both tables are indexed by the enum's numeric value, so their order must follow the
  // declarations of ElementType and Shape.
  static const char* const kTypes[] = {"ubyte", "uint16", "uint32", "sint16", "sint32", "real32"};
  static const char* const kShapes[] = {"scalar", "array", "xy pair", "box"};
  return std::string(kTypes[static_cast<int>(type)]) + " " + kShapes[static_cast<int>(shape)];
}

std::optional<std::int64_t> Value::TryInt(size_t i, std::string* error) const {
  const double d = Get(i);
  // 2^63: the first value above the int64 range; every double below it
  // and at or above -2^63 converts.
  constexpr double kLimit = 9223372036854775808.0;
  const char* refusal = nullptr;
  // The tests come before the cast because converting a NaN or an out-of-range double to an
  // integer is undefined in C++.
  if (!std::isfinite(d)) {
    refusal = "not a finite number";
  } else if (d >= kLimit || d < -kLimit) {
    refusal = "outside the 64-bit integer range";
  }
  if (refusal == nullptr) return static_cast<std::int64_t>(d);
  if (error != nullptr) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "integer of %s element %zu (%g): %s", Describe().c_str(), i, d,
                  refusal);
    *error = msg;
  }
  return std::nullopt;
}

std::int64_t Value::Int(size_t i) const {
  std::string error;
  const std::optional<std::int64_t> v = TryInt(i, &error);
  if (!v) throw ValueError(error);
  return *v;
}

std::optional<std::vector<std::uint8_t>> Value::TryBytes(std::string* error) const {
  // A single ubyte scalar is refused too, although its element would fit a byte.
  if (type != ElementType::UByte || shape != Shape::Array) {
    if (error != nullptr) *error = "bytes of a " + Describe() + ": only a ubyte array holds bytes";
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  out.reserve(elements.size());
  for (double d : elements) out.push_back(static_cast<std::uint8_t>(d));  // 0 to 255 as read
  return out;
}

std::vector<std::uint8_t> Value::Bytes() const {
  std::string error;
  std::optional<std::vector<std::uint8_t>> bytes = TryBytes(&error);
  if (!bytes) throw ValueError(error);
  return std::move(*bytes);
}

std::string Value::Text() const {
  const std::vector<std::uint8_t> bytes = Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// The first attribute with the id wins when it is written twice. The pointer goes into this
// operator and lasts only as long as its attribute list is unchanged.
const Attribute* Operator::Find(std::uint16_t id) const {
  for (const auto& a : attributes)
    if (a.id == id) return &a;
  return nullptr;
}

std::vector<std::uint16_t> Operator::AttributeIds() const {
  std::vector<std::uint16_t> ids;
  for (const auto& a : attributes) ids.push_back(a.id);
  return ids;
}

std::vector<std::uint8_t> Operator::AllData() const {
  std::vector<std::uint8_t> out;
  for (const auto& d : data) out.insert(out.end(), d.begin(), d.end());
  return out;
}

std::vector<std::uint8_t> Job::OpCodes() const {
  std::vector<std::uint8_t> codes;
  for (const auto& op : ops) codes.push_back(op.code);
  return codes;
}

// The pointers refer to elements of ops, so they must not outlive the job or a change to that
// vector.
std::vector<const Operator*> Job::All(std::uint8_t code) const {
  std::vector<const Operator*> out;
  for (const auto& op : ops)
    if (op.code == code) out.push_back(&op);
  return out;
}

ReadResult ReadStream(const std::vector<std::uint8_t>& bytes) {
  ReadResult r;
  Cursor c{bytes.data(), 0, bytes.size(), {}};
  r.ok = ReadBinary(c, r.job, 0);
  // ReadBinary also succeeds when it stops at a UEL, but here the bytes are the binary part alone,
  // so anything left over is an error.
  if (r.ok && c.pos != c.end) {
    r.ok = false;
    r.error = "unexpected escape sequence in the binary stream";
  }
  if (!r.ok && r.error.empty()) r.error = c.error;
  return r;
}

// Defined here because PendingItems is local to this source; the header sees only the name.
struct StreamScanner::State {
  PendingItems pending;
};

StreamScanner::StreamScanner() : state_(std::make_unique<State>()) {}
// Defaulted here, not in the header, because unique_ptr needs the complete State to delete it.
StreamScanner::~StreamScanner() = default;

size_t StreamScanner::Parse(const std::uint8_t* bytes, size_t size, bool more) {
  Cursor c{bytes, 0, size, {}};
  ItemMode mode;
  mode.partial = more;
  mode.keepData = false;
  mode.startOffset = consumed_;
  // Stops once a data block runs past the buffer; Feed then passes over the rest without parsing.
  while (c.pos < c.end && skip_ == 0) {
    const Item item = ReadItem(c, mode, state_->pending, ops_, &skip_);
    if (item == Item::kShort) break;
    if (item == Item::kUel) {
      // ReadItem reports a UEL without a message, so one is supplied before the shared failure
      // path below.
      c.error = "unexpected escape sequence in the binary stream";
    }
    if (item != Item::kRead) {
      failed_ = true;
      error_ = c.error;
      break;
    }
  }
  // The bytes of a short item are not counted, since c.pos is back at its start. They come first
  // in the next call, so consumed_ again matches buffer position 0.
  consumed_ += c.pos;
  return c.pos;
}

bool StreamScanner::Feed(const std::uint8_t* bytes, size_t size) {
  // An item that a piece leaves unfinished waits in tail_; it is at most a
  // few hundred kilobytes (the longest array), so a piece is added to it a
  // slice at a time and the rest is read where it lies.
  constexpr size_t kSlice = 64 * 1024;
  while (size > 0 && !failed_) {
    // A pending skip comes before any parsing, as these bytes are data and not tags. tail_ is
    // empty at this point, because a block that sets skip_ has used up its whole buffer.
    if (skip_ > 0) {
      const size_t n = static_cast<size_t>(std::min<std::uint64_t>(skip_, size));
      bytes += n;
      size -= n;
      skip_ -= n;
      consumed_ += n;
      continue;
    }
    if (tail_.empty()) {
      const size_t used = Parse(bytes, size, true);
      bytes += used;
      size -= used;
      // What is left over is the start of one unfinished item; it is copied because the caller's
      // buffer is not kept after Feed returns.
      if (!failed_ && skip_ == 0 && size > 0) {
        tail_.assign(bytes, bytes + size);
        size = 0;
      }
    } else {
      const size_t n = std::min(size, kSlice);
      tail_.insert(tail_.end(), bytes, bytes + n);
      bytes += n;
      size -= n;
      // The joined bytes are parsed from the start of the unfinished item. If it is still short,
      // nothing is used, and the next slice or the next Feed adds more.
      const size_t used = Parse(tail_.data(), tail_.size(), true);
      tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(used));
    }
  }
  return !failed_;
}

bool StreamScanner::Finish() {
  if (failed_) return false;
  if (skip_ > 0) {
    error_ = "data block longer than the stream";
    failed_ = true;
    return false;
  }
  if (!tail_.empty()) {
    // With no more input to come, an item that was only short until now becomes an error with its
    // own message.
    Parse(tail_.data(), tail_.size(), false);
    tail_.clear();
    if (failed_) return false;
  }
  // Checked last, since the tail could still have held the operator that takes these.
  if (!state_->pending.values.empty() || !state_->pending.attributes.empty()) {
    error_ = kAttributesAtEnd;
    failed_ = true;
    return false;
  }
  return true;
}

ReadResult ReadJob(const std::vector<std::uint8_t>& bytes) {
  ReadResult r;
  Cursor c{bytes.data(), 0, bytes.size(), {}};
  std::string line, ending;
  // Text part: UEL, PJL lines, then the stream header.
  while (true) {
    StripUel(c, r.job);
    // Input that ends before a stream header is still a valid job, with hasStream left false.
    if (c.pos >= c.end) break;
    if (c.b[c.pos] == '(') {
      r.error = "big-endian binding is not read";
      return r;
    }
    if (!ReadLine(c, &line, &ending)) break;
    // ReadLine has also consumed the line end, so c.pos is now at the first binary byte, from
    // which operator offsets count.
    if (!line.empty() && line[0] == ')') {
      r.job.streamHeader = line;
      r.job.hasStream = true;
      break;
    }
    // Pushed together with the line end, so that both vectors keep the same indexes.
    r.job.pjlLines.push_back(line);
    r.job.lineEnds.push_back(ending);
  }
  if (r.job.hasStream) {
    const size_t base = c.pos;
    if (!ReadBinary(c, r.job, base)) {
      r.error = c.error;
      return r;
    }
    if (StripUel(c, r.job)) {
      while (ReadLine(c, &line, &ending)) {
        // Removes a UEL that follows a line, so that it is counted and not taken for text of the
        // next line.
        StripUel(c, r.job);
        r.job.trailingLines.push_back(line);
      }
    }
  }
  r.ok = true;
  return r;
}

std::vector<std::uint8_t> SoftFont::Header() const {
  std::vector<std::uint8_t> out;
  for (const auto& b : headerBlocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Characters are stored in stream order and the loop runs on after a match, so a redefinition
// wins. With code 65 defined at operators 10 and 30, before = 20 finds the first, before = 40 the
// second and before = 10 none.
const FontCharacter* SoftFont::Find(std::uint16_t code, size_t before) const {
  const FontCharacter* found = nullptr;
  for (const auto& c : characters)
    if (c.code == code && c.op < before) found = &c;
  return found;
}

const SoftFont* FontReadResult::Font(const std::string& name) const {
  for (const auto& f : fonts)
    if (f.name == name) return &f;
  return nullptr;
}

FontReadResult ReadFonts(const Job& job) {
  constexpr std::uint16_t kFontName = 0xA8, kHeaderLength = 0xA7, kCharCode = 0xA2,
                          kCharDataSize = 0xA3, kTextData = 0xAB;
  FontReadResult r;
  // This and chars point into r.fonts, which a push_back may move. That is why a font is added
  // only while both are null.
  SoftFont* header = nullptr;  // between BeginFontHeader and EndFontHeader
  SoftFont* chars = nullptr;   // between BeginChar and EndChar
  std::string current;         // the font of SetFont
  std::string why;             // what a value refused
  // Returns a copy of r with ok still false, holding the fonts and texts gathered up to the
  // failure.
  auto fail = [&r](const std::string& what, size_t i) {
    r.error = what + " at operator " + std::to_string(i);
    return r;
  };
  auto find = [&r](const std::string& name) -> SoftFont* {
    for (auto& f : r.fonts)
      if (f.name == name) return &f;
    return nullptr;
  };
  // A font name or text: a ubyte array.
  auto bytesOf = [&why](const Attribute& a, std::vector<std::uint8_t>* out) {
    std::optional<std::vector<std::uint8_t>> bytes = a.value.TryBytes(&why);
    if (!bytes) return false;
    *out = std::move(*bytes);
    return true;
  };
  auto nameOf = [&](const Attribute& a, std::string* out) {
    std::vector<std::uint8_t> bytes;
    if (!bytesOf(a, &bytes)) return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
  };
  // A length or character code: an integer scalar.
  auto wholeOf = [&why](const Attribute& a, std::int64_t* out) {
    // A real32 is refused even when it is whole, since TryInt alone would silently cut 8.5 to 8.
    if (a.value.type == ElementType::Real32 || a.value.shape != Shape::Scalar) {
      why = "a " + a.value.Describe() + " where an integer scalar belongs";
      return false;
    }
    const std::optional<std::int64_t> v = a.value.TryInt(0, &why);
    if (!v) return false;
    *out = *v;
    return true;
  };
  for (size_t i = 0; i < job.ops.size(); ++i) {
    const Operator& op = job.ops[i];
    const Attribute* name = op.Find(kFontName);
    std::string nameText;
    // The name is decoded only for the three operators that use it; on others a FontName of any
    // type is ignored.
    if (name != nullptr && (op.code == 0x4F || op.code == 0x52 || op.code == 0x6F) &&
        !nameOf(*name, &nameText))
      return fail("FontName: " + why, i);
    switch (op.code) {
      case 0x4F:  // BeginFontHeader
        if (name == nullptr || header != nullptr || chars != nullptr)
          return fail("misplaced BeginFontHeader", i);
        r.fonts.push_back(SoftFont{nameText, {}, {}, 0});
        header = &r.fonts.back();
        break;
      case 0x50: {  // ReadFontHeader
        const Attribute* length = op.Find(kHeaderLength);
        std::int64_t size = 0;
        if (length != nullptr && !wholeOf(*length, &size))
          return fail("FontHeaderLength: " + why, i);
        // One block per ReadFontHeader, though several of these may follow each other in a
        // bracket. The sign is tested before the cast, which would turn -1 into a huge size, and
        // the block count before data[0] is touched.
        if (header == nullptr || length == nullptr || op.data.size() != 1 || size < 0 ||
            op.data[0].size() != static_cast<std::uint64_t>(size))
          return fail("bad ReadFontHeader", i);
        header->headerBlocks.push_back(op.data[0]);
        break;
      }
      case 0x51:  // EndFontHeader
        if (header == nullptr) return fail("EndFontHeader without header", i);
        header->headerEnd = i;
        header = nullptr;
        break;
      case 0x52:  // BeginChar
        if (name == nullptr || header != nullptr || chars != nullptr)
          return fail("misplaced BeginChar", i);
        // The font must have been begun earlier in the stream, but its characters may come in
        // several BeginChar brackets.
        chars = find(nameText);
        if (chars == nullptr) return fail("characters for a font without header", i);
        break;
      case 0x53: {  // ReadChar
        const Attribute* code = op.Find(kCharCode);
        const Attribute* size = op.Find(kCharDataSize);
        std::int64_t codeValue = 0, sizeValue = 0;
        if (code != nullptr && !wholeOf(*code, &codeValue)) return fail("CharCode: " + why, i);
        if (size != nullptr && !wholeOf(*size, &sizeValue)) return fail("CharDataSize: " + why, i);
        if (chars == nullptr || code == nullptr || size == nullptr || op.data.size() != 1 ||
            sizeValue < 0 || op.data[0].size() != static_cast<std::uint64_t>(sizeValue))
          return fail("bad ReadChar", i);
        // Refused before the cast to 16 bits, which would turn 70000 into 4464.
        if (codeValue < 0 || codeValue > 0xFFFF) return fail("CharCode outside 0 to 65535", i);
        chars->characters.push_back(
            FontCharacter{static_cast<std::uint16_t>(codeValue), op.data[0], i});
        break;
      }
      case 0x54:  // EndChar
        if (chars == nullptr) return fail("EndChar without BeginChar", i);
        chars = nullptr;
        break;
      case 0x6F:  // SetFont
        if (name == nullptr) return fail("SetFont without a name", i);
        current = nameText;
        break;
      case 0xA8: {  // Text
        const Attribute* text = op.Find(kTextData);
        if (text == nullptr) return fail("Text without TextData", i);
        // The run keeps the name current at this operator, so a later SetFont does not affect it.
        TextRun run{current, {}, i};
        if (!bytesOf(*text, &run.codes)) return fail("TextData: " + why, i);
        const SoftFont* font = find(current);
        if (font == nullptr) return fail("Text in the unknown font \"" + current + "\"", i);
        // The operator index is passed as the limit, so a character downloaded only after this
        // Text does not count.
        for (std::uint8_t c : run.codes)
          if (font->Find(c, i) == nullptr)
            return fail("Text uses code " + std::to_string(c) + " not defined before it", i);
        r.texts.push_back(std::move(run));
        break;
      }
      default:
        break;
    }
  }
  // The stream ended between a Begin operator and its End.
  if (header != nullptr || chars != nullptr) {
    r.error = "font download not closed";
    return r;
  }
  r.ok = true;
  return r;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    // The space goes in front of every byte but the first, so there is none at the end and empty
    // input gives empty text.
    if (i) out.push_back(' ');
    out += buf;
  }
  return out;
}

}  // namespace pclxl
