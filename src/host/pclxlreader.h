// Decoder of the PCL XL little-endian binding: turns a spool byte
// stream back into PJL lines, the stream header line and a list of
// operators, each with its attributes and data blocks.  Anything malformed
// (an unknown tag, a truncated value, a value without an attribute id, a
// data block longer than the stream) makes the read fail with a message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pclxl {

enum class ElementType { UByte, UInt16, UInt32, SInt16, SInt32, Real32 };
enum class Shape { Scalar, Array, XY, Box };

// A value asked for in a form that it does not hold; what() says what was
// asked and what the value is.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Value {
  std::uint8_t tag = 0;
  ElementType type = ElementType::UByte;
  Shape shape = Shape::Scalar;
  std::vector<double> elements;  // every integer type fits exactly

  double Get(size_t i = 0) const { return i < elements.size() ? elements[i] : 0.0; }
  // Element i as an integer (0 past the last element).  Every integer type
  // fits; a real32 is cut towards zero, and one that is not finite or lies
  // outside the 64-bit range is refused: Int throws ValueError, TryInt
  // answers nothing and puts the reason in *error (when given).
  std::int64_t Int(size_t i = 0) const;
  std::optional<std::int64_t> TryInt(size_t i, std::string* error) const;
  // The elements of a ubyte array as bytes or text.  Any other type or
  // shape is refused: Bytes and Text throw ValueError, TryBytes answers
  // nothing and puts the reason in *error (when given).
  std::vector<std::uint8_t> Bytes() const;
  std::string Text() const;
  std::optional<std::vector<std::uint8_t>> TryBytes(std::string* error) const;
  // The type and shape in words: "uint16 array", "real32 scalar".
  std::string Describe() const;
};

struct Attribute {
  std::uint16_t id = 0;
  Value value;
};

struct Operator {
  std::uint8_t code = 0;
  size_t offset = 0;  // of the operator byte within the binary part
  std::vector<Attribute> attributes;
  std::vector<std::vector<std::uint8_t>> data;  // data blocks that followed it

  const Attribute* Find(std::uint16_t id) const;
  bool Has(std::uint16_t id) const { return Find(id) != nullptr; }
  // The attribute ids in the order they were written.
  std::vector<std::uint16_t> AttributeIds() const;
  std::vector<std::uint8_t> AllData() const;
};

struct Job {
  std::vector<std::string> pjlLines;  // text lines in front of the stream, without line ends
  std::vector<std::string> lineEnds;  // "\n" or "\r\n" for each line
  std::string streamHeader;           // the ")..." line without its line end
  bool hasStream = false;
  unsigned uelCount = 0;  // universal exit language sequences seen
  std::vector<Operator> ops;
  std::vector<std::string> trailingLines;  // text after a closing UEL

  std::vector<std::uint8_t> OpCodes() const;
  // Operators with the given code, in order.
  std::vector<const Operator*> All(std::uint8_t code) const;
};

struct ReadResult {
  bool ok = false;
  std::string error;
  Job job;
};

// Reads the binary part only: operators, attributes and data blocks.
ReadResult ReadStream(const std::vector<std::uint8_t>& bytes);
// Reads a whole job: optional UEL and PJL lines, the stream header line and
// the binary part up to a closing UEL, and text after it.
ReadResult ReadJob(const std::vector<std::uint8_t>& bytes);

// Reads the binary part as it comes, piece by piece, as the spool receives
// it: the operators with their attributes, and for each data block an empty
// entry in its operator's `data` (the bytes are passed over, not kept), so
// that what it holds grows with the operators, not with the image data.
// A stream that ReadStream refuses is refused here too.
class StreamScanner {
 public:
  StreamScanner();
  ~StreamScanner();
  StreamScanner(const StreamScanner&) = delete;
  StreamScanner& operator=(const StreamScanner&) = delete;

  // The next piece; false once the stream is malformed (error() says why).
  bool Feed(const std::uint8_t* bytes, size_t size);
  // The stream has ended: false when it ends inside an item or with
  // attributes that no operator took.
  bool Finish();
  const std::vector<Operator>& Operators() const { return ops_; }
  const std::string& error() const { return error_; }

 private:
  struct State;
  // Reads the whole items of bytes[0, size); answers how many bytes they
  // took.  `more`: the input goes on after these bytes.
  size_t Parse(const std::uint8_t* bytes, size_t size, bool more);

  std::unique_ptr<State> state_;
  std::vector<Operator> ops_;
  std::vector<std::uint8_t> tail_;  // the start of an item not finished yet
  std::uint64_t skip_ = 0;          // bytes of a data block still to come
  std::uint64_t consumed_ = 0;      // stream offset of what Feed has read
  bool failed_ = false;
  std::string error_;
};

// Soft fonts of a stream: each font header (its ReadFontHeader blocks in
// order) and each character (code and data) defined between BeginChar and
// EndChar, and every Text with the font that SetFont selected for it.
struct FontCharacter {
  std::uint16_t code = 0;
  std::vector<std::uint8_t> data;
  size_t op = 0;  // index of its ReadChar in Job::ops
};
struct SoftFont {
  std::string name;
  std::vector<std::vector<std::uint8_t>> headerBlocks;
  std::vector<FontCharacter> characters;
  size_t headerEnd = 0;  // index of EndFontHeader in Job::ops

  std::vector<std::uint8_t> Header() const;
  // The last definition of `code` before op index `before`, or NULL.
  const FontCharacter* Find(std::uint16_t code, size_t before = SIZE_MAX) const;
};
struct TextRun {
  std::string font;
  std::vector<std::uint8_t> codes;
  size_t op = 0;
};
struct FontReadResult {
  bool ok = false;
  std::string error;
  std::vector<SoftFont> fonts;
  std::vector<TextRun> texts;

  const SoftFont* Font(const std::string& name) const;
};
// Fails for a ReadFontHeader or ReadChar outside its bracket, a data block
// whose size differs from the announced one, a character for a font without
// a header, a Text that uses a code not defined before it in its font, and
// a font name or text that is not a ubyte array or a length or character
// code that is not an integer scalar.
FontReadResult ReadFonts(const Job& job);

// Convenience for tests: hex text of bytes ("C1 01 00").
std::string Hex(const std::vector<std::uint8_t>& bytes);

}  // namespace pclxl
