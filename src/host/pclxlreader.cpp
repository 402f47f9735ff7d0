#include "host/pclxlreader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace pclxl {
namespace {

constexpr char kUel[] = "\x1B%-12345X";
constexpr size_t kUelLen = sizeof(kUel) - 1;

struct Cursor {
  const std::vector<std::uint8_t>& b;
  size_t pos;
  size_t end;
  std::string error;

  bool Need(size_t n, const char* what) {
    if (end - pos < n) {
      char msg[128];
      std::snprintf(msg, sizeof msg, "truncated %s at offset %zu", what, pos);
      error = msg;
      return false;
    }
    return true;
  }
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
    default:
      return 4;
  }
}

double ReadElement(Cursor& c, ElementType t) {
  const std::uint64_t raw = c.Le(ElementSize(t));
  switch (t) {
    case ElementType::UByte:
    case ElementType::UInt16:
    case ElementType::UInt32:
      return static_cast<double>(raw);
    case ElementType::SInt16:
      return static_cast<std::int16_t>(raw);
    case ElementType::SInt32:
      return static_cast<std::int32_t>(raw);
    case ElementType::Real32: {
      const auto bits = static_cast<std::uint32_t>(raw);
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
  }
  return 0;
}

bool TypeOfLowBits(std::uint8_t low, ElementType* t) {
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

// Binary part from c.pos to the first UEL (or the end).  Answers false with
// c.error set on malformed input.
bool ReadBinary(Cursor& c, Job& job, size_t base) {
  std::vector<Value> pending;
  std::vector<Attribute> attributes;
  while (c.pos < c.end) {
    const std::uint8_t tag = c.b[c.pos];
    if (tag == 0x1B) {
      if (c.end - c.pos >= kUelLen && std::memcmp(&c.b[c.pos], kUel, kUelLen) == 0) break;
      c.error = Describe("escape without UEL", tag, c.pos - base);
      return false;
    }
    const size_t at = c.pos;
    ++c.pos;
    if (IsWhiteSpace(tag)) continue;
    if (tag >= 0x41 && tag <= 0xBF) {
      if (!pending.empty()) {
        c.error = Describe("value without attribute id before operator", tag, at - base);
        return false;
      }
      Operator op;
      op.code = tag;
      op.offset = at - base;
      op.attributes = std::move(attributes);
      attributes.clear();
      job.ops.push_back(std::move(op));
      continue;
    }
    if (tag == 0xF8 || tag == 0xF9) {
      const size_t n = tag == 0xF8 ? 1 : 2;
      if (!c.Need(n, "attribute id")) return false;
      const auto id = static_cast<std::uint16_t>(c.Le(n));
      if (pending.empty()) {
        c.error = Describe("attribute id without value", tag, at - base);
        return false;
      }
      Attribute a;
      a.id = id;
      a.value = std::move(pending.back());
      pending.pop_back();
      attributes.push_back(std::move(a));
      continue;
    }
    if (tag == 0xFA || tag == 0xFB) {
      const size_t n = tag == 0xFA ? 4 : 1;
      if (!c.Need(n, "data length")) return false;
      const std::uint64_t length = c.Le(n);
      if (c.end - c.pos < length) {
        c.error = Describe("data block longer than the stream", tag, at - base);
        return false;
      }
      if (job.ops.empty() || !attributes.empty() || !pending.empty()) {
        c.error = Describe("data block not after an operator", tag, at - base);
        return false;
      }
      job.ops.back().data.emplace_back(c.b.begin() + static_cast<std::ptrdiff_t>(c.pos),
                                       c.b.begin() + static_cast<std::ptrdiff_t>(c.pos + length));
      c.pos += length;
      continue;
    }
    Value v;
    v.tag = tag;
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
      c.error = Describe("unknown tag", tag, at - base);
      return false;
    }
    if (!TypeOfLowBits(tag & 0x07, &v.type)) {
      c.error = Describe("unknown tag", tag, at - base);
      return false;
    }
    if (v.shape == Shape::Array) {
      if (!c.Need(1, "array length tag")) return false;
      const std::uint8_t lengthTag = c.b[c.pos++];
      if (lengthTag != 0xC0 && lengthTag != 0xC1) {
        c.error = Describe("bad array length tag", lengthTag, c.pos - 1 - base);
        return false;
      }
      const size_t n = lengthTag == 0xC0 ? 1 : 2;
      if (!c.Need(n, "array length")) return false;
      count = static_cast<size_t>(c.Le(n));
    }
    if (!c.Need(count * ElementSize(v.type), "value")) return false;
    v.elements.reserve(count);
    for (size_t i = 0; i < count; ++i) v.elements.push_back(ReadElement(c, v.type));
    pending.push_back(std::move(v));
  }
  if (!pending.empty() || !attributes.empty()) {
    c.error = "attributes without an operator at the end of the stream";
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
  if (textEnd > c.pos && c.b[textEnd - 1] == '\r' && e < c.end) {
    --textEnd;
    ending = "\r\n";
  }
  line->assign(reinterpret_cast<const char*>(&c.b[c.pos]), textEnd - c.pos);
  *lineEnd = ending;
  c.pos = e < c.end ? e + 1 : e;
  return true;
}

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

std::vector<const Operator*> Job::All(std::uint8_t code) const {
  std::vector<const Operator*> out;
  for (const auto& op : ops)
    if (op.code == code) out.push_back(&op);
  return out;
}

ReadResult ReadStream(const std::vector<std::uint8_t>& bytes) {
  ReadResult r;
  Cursor c{bytes, 0, bytes.size(), {}};
  r.ok = ReadBinary(c, r.job, 0);
  if (r.ok && c.pos != c.end) {
    r.ok = false;
    r.error = "unexpected escape sequence in the binary stream";
  }
  if (!r.ok && r.error.empty()) r.error = c.error;
  return r;
}

ReadResult ReadJob(const std::vector<std::uint8_t>& bytes) {
  ReadResult r;
  Cursor c{bytes, 0, bytes.size(), {}};
  std::string line, ending;
  // Text part: UEL, PJL lines, then the stream header.
  while (true) {
    StripUel(c, r.job);
    if (c.pos >= c.end) break;
    if (c.b[c.pos] == '(') {
      r.error = "big-endian binding is not read";
      return r;
    }
    if (!ReadLine(c, &line, &ending)) break;
    if (!line.empty() && line[0] == ')') {
      r.job.streamHeader = line;
      r.job.hasStream = true;
      break;
    }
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
  SoftFont* header = nullptr;  // between BeginFontHeader and EndFontHeader
  SoftFont* chars = nullptr;   // between BeginChar and EndChar
  std::string current;         // the font of SetFont
  std::string why;             // what a value refused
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
        TextRun run{current, {}, i};
        if (!bytesOf(*text, &run.codes)) return fail("TextData: " + why, i);
        const SoftFont* font = find(current);
        if (font == nullptr) return fail("Text in the unknown font \"" + current + "\"", i);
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
    if (i) out.push_back(' ');
    out += buf;
  }
  return out;
}

}  // namespace pclxl
