/*
 * Renders a parsed PCL XL job as readable text: one line for each PJL line, the stream header and
 * each operator, then a line of totals. WriteListing drives it, sending raw text through
 * EscapeText and operators through FormatOperator, which looks up names in two constant tables and
 * has FormatValue print the attribute values. A code missing from the tables yields an empty name,
 * which FormatOperator replaces with the hex number, so unknown codes still appear. HasOnlyPjlText
 * is a separate check on the same Job and writes nothing.
 */
#include "host/pclxllisting.h"

#include <cctype>
#include <cstdio>
#include <map>

namespace pclxl {
namespace {

// Built once on first use, then only read. A code may be absent: OperatorName then returns an
// empty string and the listing shows the number.
const std::map<std::uint8_t, const char*>& Operators() {
  static const std::map<std::uint8_t, const char*> names = {
      {0x41, "BeginSession"},     {0x42, "EndSession"},        {0x43, "BeginPage"},
      {0x44, "EndPage"},          {0x46, "VendorUnique"},      {0x47, "Comment"},
      {0x48, "OpenDataSource"},   {0x49, "CloseDataSource"},   {0x4F, "BeginFontHeader"},
      {0x50, "ReadFontHeader"},   {0x51, "EndFontHeader"},     {0x52, "BeginChar"},
      {0x53, "ReadChar"},         {0x54, "EndChar"},           {0x55, "RemoveFont"},
      {0x56, "SetCharAttributes"}, {0x57, "SetDefaultGS"},     {0x58, "SetColorTreatment"},
      {0x5B, "BeginStream"},      {0x5C, "ReadStream"},        {0x5D, "EndStream"},
      {0x5E, "ExecStream"},       {0x5F, "RemoveStream"},      {0x60, "PopGS"},
      {0x61, "PushGS"},           {0x62, "SetClipReplace"},    {0x63, "SetBrushSource"},
      {0x64, "SetCharAngle"},     {0x65, "SetCharScale"},      {0x66, "SetCharShear"},
      {0x67, "SetClipIntersect"}, {0x68, "SetClipRectangle"},  {0x69, "SetClipToPage"},
      {0x6A, "SetColorSpace"},    {0x6B, "SetCursor"},         {0x6C, "SetCursorRel"},
      {0x6D, "SetHalftoneMethod"}, {0x6E, "SetFillMode"},      {0x6F, "SetFont"},
      {0x70, "SetLineDash"},      {0x71, "SetLineCap"},        {0x72, "SetLineJoin"},
      {0x73, "SetMiterLimit"},    {0x74, "SetPageDefaultCTM"}, {0x75, "SetPageOrigin"},
      {0x76, "SetPageRotation"},  {0x77, "SetPageScale"},      {0x78, "SetPaintTxMode"},
      {0x79, "SetPenSource"},     {0x7A, "SetPenWidth"},       {0x7B, "SetROP"},
      {0x7C, "SetSourceTxMode"},  {0x7D, "SetCharBoldValue"},  {0x7E, "SetNeutralAxis"},
      {0x7F, "SetClipMode"},      {0x80, "SetPathToClip"},     {0x81, "SetCharSubMode"},
      {0x84, "CloseSubPath"},     {0x85, "NewPath"},           {0x86, "PaintPath"},
      {0x91, "ArcPath"},          {0x92, "SetColorTrapping"},  {0x93, "BezierPath"},
      {0x94, "SetAdaptiveHalftoning"}, {0x95, "BezierRelPath"}, {0x96, "Chord"},
      {0x97, "ChordPath"},        {0x98, "Ellipse"},           {0x99, "EllipsePath"},
      {0x9B, "LinePath"},         {0x9C, "Pie"},               {0x9D, "PiePath"},
      {0x9E, "Rectangle"},        {0x9F, "RectanglePath"},     {0xA0, "RoundRectangle"},
      {0xA1, "RoundRectanglePath"}, {0xA8, "Text"},            {0xA9, "TextPath"},
      {0xB0, "BeginImage"},       {0xB1, "ReadImage"},         {0xB2, "EndImage"},
      {0xB3, "BeginRastPattern"}, {0xB4, "ReadRastPattern"},   {0xB5, "EndRastPattern"},
      {0xB6, "BeginScan"},        {0xB8, "EndScan"},           {0xB9, "ScanLineRel"},
  };
  return names;
}

// Kept apart from the operators because the numbers overlap: 0x41 is BeginSession there and
// ArcDirection here.
const std::map<std::uint16_t, const char*>& Attributes() {
  static const std::map<std::uint16_t, const char*> names = {
      {0x02, "PaletteDepth"},     {0x03, "ColorSpace"},        {0x04, "NullBrush"},
      {0x05, "NullPen"},          {0x06, "PaletteData"},       {0x08, "PatternSelectID"},
      {0x09, "GrayLevel"},        {0x0B, "RGBColor"},          {0x0C, "PatternOrigin"},
      {0x0D, "NewDestinationSize"}, {0x0E, "PrimaryArray"},    {0x0F, "PrimaryDepth"},
      {0x1D, "AllObjectTypes"},   {0x1E, "TextObjects"},       {0x1F, "VectorObjects"},
      {0x20, "RasterObjects"},    {0x21, "DeviceMatrix"},      {0x22, "DitherMatrixDataType"},
      {0x23, "DitherOrigin"},     {0x24, "MediaDestination"},  {0x25, "MediaSize"},
      {0x26, "MediaSource"},      {0x27, "MediaType"},         {0x28, "Orientation"},
      {0x29, "PageAngle"},        {0x2A, "PageOrigin"},        {0x2B, "PageScale"},
      {0x2C, "ROP3"},             {0x2D, "TxMode"},            {0x2F, "CustomMediaSize"},
      {0x30, "CustomMediaSizeUnits"}, {0x31, "PageCopies"},    {0x32, "DitherMatrixSize"},
      {0x33, "DitherMatrixDepth"}, {0x34, "SimplexPageMode"},  {0x35, "DuplexPageMode"},
      {0x36, "DuplexPageSide"},   {0x41, "ArcDirection"},      {0x42, "BoundingBox"},
      {0x43, "DashOffset"},       {0x44, "EllipseDimension"},  {0x45, "EndPoint"},
      {0x46, "FillMode"},         {0x47, "LineCapStyle"},      {0x48, "LineJoinStyle"},
      {0x49, "MiterLength"},      {0x4A, "LineDashStyle"},     {0x4B, "PenWidth"},
      {0x4C, "Point"},            {0x4D, "NumberOfPoints"},    {0x4E, "SolidLine"},
      {0x4F, "StartPoint"},       {0x50, "PointType"},         {0x51, "ControlPoint1"},
      {0x52, "ControlPoint2"},    {0x53, "ClipRegion"},        {0x54, "ClipMode"},
      {0x62, "ColorDepth"},       {0x63, "BlockHeight"},       {0x64, "ColorMapping"},
      {0x65, "CompressMode"},     {0x66, "DestinationBox"},    {0x67, "DestinationSize"},
      {0x68, "PatternPersistence"}, {0x69, "PatternDefineID"}, {0x6B, "SourceHeight"},
      {0x6C, "SourceWidth"},      {0x6D, "StartLine"},         {0x6E, "PadBytesMultiple"},
      {0x6F, "BlockByteLength"},  {0x73, "NumberOfScanLines"}, {0x78, "ColorTreatment"},
      {0x81, "CommentData"},      {0x82, "DataOrg"},           {0x86, "Measure"},
      {0x88, "SourceType"},       {0x89, "UnitsPerMeasure"},   {0x8B, "StreamName"},
      {0x8C, "StreamDataLength"}, {0x8F, "ErrorReport"},       {0x91, "VUExtension"},
      {0x93, "VUAttr1"},          {0x94, "VUAttr2"},           {0xA1, "CharAngle"},
      {0xA2, "CharCode"},         {0xA3, "CharDataSize"},      {0xA4, "CharScale"},
      {0xA5, "CharShear"},        {0xA6, "CharSize"},          {0xA7, "FontHeaderLength"},
      {0xA8, "FontName"},         {0xA9, "FontFormat"},        {0xAA, "SymbolSet"},
      {0xAB, "TextData"},         {0xAC, "CharSubModeArray"},  {0xAF, "XSpacingData"},
      {0xB0, "YSpacingData"},     {0xB1, "CharBoldValue"},
  };
  return names;
}

// Integers go through Int and %lld because %g keeps six significant digits and would show 1234567
// as 1.23457e+06. The caller must pass an i that exists in the value.
std::string Number(const Value& v, size_t i) {
  char text[32];
  if (v.type == ElementType::Real32) {
    std::snprintf(text, sizeof text, "%g", v.Get(i));
  } else {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v.Int(i)));
  }
  return text;
}

// Decides whether FormatValue shows an array as quoted text. The elements are compared as numbers:
// the bytes 72 105 become "Hi", while a single 10 among them turns the whole array into a number
// list. An empty array is not text and is shown as [].
bool IsPrintableText(const Value& v) {
  if (v.type != ElementType::UByte || v.elements.empty()) return false;
  for (double e : v.elements) {
    if (e < 0x20 || e > 0x7E) return false;
  }
  return true;
}

// Length of the well-formed UTF-8 sequence of a printable character at
// text[i] (U+00A0 and up, no surrogates), else 0.
size_t PrintableUtf8Length(std::string_view text, size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  size_t n = 0;
  std::uint32_t cp = 0;
  // The lead byte gives the length and the top bits of the code point. C0 and C1 are left out
  // because they could only start overlong forms, F5 and up because they would pass U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, cp = b & 0x07;
  } else {
    return 0;
  }
  // i is below text.size(), so the subtraction cannot wrap. A sequence cut off by the end of the
  // text is refused before its missing bytes are read.
  if (text.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C3 A9, 0x03 shifted by six is 0xC0, and 0x29 makes
    // it 0xE9.
    cp = (cp << 6) | (c & 0x3F);
  }
  // The smallest code point that needs n bytes, indexed by n. E0 80 AF decodes to 0x2F, below
  // 0x800, and is refused as overlong. The 0xA0 bound keeps out the control characters 0x80 to
  // 0x9F, which pass the length test.
  const std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp < 0xA0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Letter case is ignored, and the prefix must end the line or be followed by a space, tab or CR:
// "@pjl SET" passes, "@PJLSET" does not.
bool StartsWithPjl(const std::string& line) {
  static const char kPrefix[] = "@PJL";
  if (line.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    // toupper is undefined for negative values other than EOF, and a plain char may be signed,
    // hence the cast.
    if (std::toupper(static_cast<unsigned char>(line[i])) != kPrefix[i]) return false;
  }
  return line.size() == 4 || line[4] == ' ' || line[4] == '\t' || line[4] == '\r';
}

// Wants ") " at the start, a semicolon somewhere and printable ASCII throughout. The size test
// comes first so that line[0] and line[1] exist.
bool IsStreamHeader(const std::string& line) {
  if (line.size() < 3 || line[0] != ')' || line[1] != ' ' || line.find(';') == std::string::npos) {
    return false;
  }
  for (unsigned char c : line) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

// Keeps printable ASCII and printable UTF-8 and writes the other bytes as \xNN, so a line break or
// tab in the input cannot disturb the line layout of the listing.
std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (const size_t n = PrintableUtf8Length(text, i); n > 0) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    // Holds four characters and the terminating null. Only one byte is consumed, so decoding
    // starts again at the next: C2 85 comes out as \xC2\x85.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    out += hex;
    ++i;
  }
  return out;
}

bool HasOnlyPjlText(const Job& job) {
  for (const std::string& line : job.pjlLines) {
    // Empty lines are accepted; one other line without the prefix is enough for false. The header
    // counts only when the job has a stream.
    if (!line.empty() && !StartsWithPjl(line)) return false;
  }
  return !job.hasStream || IsStreamHeader(job.streamHeader);
}

std::string OperatorName(std::uint8_t code) {
  auto it = Operators().find(code);
  return it == Operators().end() ? std::string() : it->second;
}

std::string AttributeName(std::uint16_t id) {
  auto it = Attributes().find(id);
  return it == Attributes().end() ? std::string() : it->second;
}

std::string FormatValue(const Value& value) {
  switch (value.shape) {
    case Shape::Scalar:
      return Number(value, 0);
    case Shape::XY:
      return "(" + Number(value, 0) + ", " + Number(value, 1) + ")";
    case Shape::Box:
      return "(" + Number(value, 0) + ", " + Number(value, 1) + ", " + Number(value, 2) + ", " +
             Number(value, 3) + ")";
    case Shape::Array:
      break;
  }
  if (IsPrintableText(value)) return "\"" + value.Text() + "\"";
  constexpr size_t kShown = 8;
  std::string out = "[";
  for (size_t i = 0; i < value.elements.size() && i < kShown; ++i) {
    if (i > 0) out += " ";
    out += Number(value, i);
  }
  // Long arrays show eight elements and the full count: 0 to 9 gives "[0 1 2 3 4 5 6 7 ...](10)".
  if (value.elements.size() > kShown) out += " ...";
  out += "]";
  if (value.elements.size() > kShown) out += "(" + std::to_string(value.elements.size()) + ")";
  return out;
}

std::string FormatOperator(const Operator& op) {
  // Has room for 16 hex digits of offset, two spaces, a name of up to 29 characters and the null;
  // snprintf would cut a longer name.
  char head[48];
  const std::string name = OperatorName(op.code);
  if (name.empty()) {
    std::snprintf(head, sizeof head, "%08zx  op 0x%02X", op.offset, op.code);
  } else {
    std::snprintf(head, sizeof head, "%08zx  %s", op.offset, name.c_str());
  }
  std::string line = head;
  for (const Attribute& a : op.attributes) {
    std::string attr = AttributeName(a.id);
    if (attr.empty()) {
      char id[16];
      std::snprintf(id, sizeof id, "attr 0x%02X", a.id);
      attr = id;
    }
    line += " " + attr + "=" + FormatValue(a.value);
  }
  // Data blocks appear by size only, so a block of size 300 adds " data[300]".
  for (const auto& block : op.data) line += " data[" + std::to_string(block.size()) + "]";
  return line;
}

void WriteListing(const Job& job, std::ostream& out) {
  for (size_t i = 0; i < job.pjlLines.size(); ++i) {
    // lineEnds may be shorter than pjlLines; a line without an entry gets no CR LF mark.
    const bool crlf = i < job.lineEnds.size() && job.lineEnds[i] == "\r\n";
    out << "PJL     " << EscapeText(job.pjlLines[i]) << (crlf ? "  (CR LF)" : "") << "\n";
  }
  if (job.hasStream) out << "STREAM  " << EscapeText(job.streamHeader) << "\n";
  for (const Operator& op : job.ops) out << FormatOperator(op) << "\n";
  for (const std::string& line : job.trailingLines) out << "PJL     " << EscapeText(line) << "\n";
  // The PJL total covers the lines before and after the stream, empty ones included.
  out << "-- " << job.pjlLines.size() + job.trailingLines.size() << " PJL lines, "
      << job.ops.size() << " operators, " << job.uelCount << " UEL\n";
}

}  // namespace pclxl
