/*
 * Turns the bytes of an INI file into a vector of classified lines and back. Parse picks the
 * encoding from the byte-order mark, splits the text at line breaks and has Classify name each
 * line; Serialize joins the stored texts and encodes them the way they were read. Lookups scan
 * lines_ in order, first for a section header and then for a key before the next header, and hand
 * around indexes into that vector. Edits replace, insert or erase whole lines, so an index found
 * before an insertion or erasure must not be used after it.
 */
#include "platform/profile/inifile.h"

#include "platform/base/paths.h"
#include "platform/base/wstr.h"
#include "platform/kernel/ansitext.h"

namespace inifile {
namespace {

constexpr size_t npos = std::u16string::npos;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string Trim(const std::u16string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool SameName(const std::u16string& a, const std::u16string& b) {
  // The sizes are compared first because the comparison itself gets bare pointers without lengths.
  return a.size() == b.size() && wstr::CompareNoCaseAscii(a.c_str(), b.c_str()) == 0;
}

std::u16string Decode(const std::string& bytes, IniFile::Encoding* encoding) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    *encoding = IniFile::Encoding::Utf16Le;
    std::u16string text;
    // Takes two bytes at a time, low byte first; an odd last byte is dropped, so FF FE 41 00 42
    // gives just "A". The casts to unsigned char keep bytes from 0x80 up from being sign-extended
    // into the other half.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    *encoding = IniFile::Encoding::Utf8Bom;
    return paths::Utf16(bytes.substr(3));
  }
  *encoding = IniFile::Encoding::Ansi;
  return ansitext::ToWide(bytes);
}

std::string Encode(const std::u16string& text, IniFile::Encoding encoding) {
  switch (encoding) {
    case IniFile::Encoding::Utf16Le: {
      // The mark is written back so that the next Parse picks the same encoding again.
      std::string bytes = "\xFF\xFE";
      for (char16_t u : text) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
      }
      return bytes;
    }
    case IniFile::Encoding::Utf8Bom:
      return "\xEF\xBB\xBF" + paths::Utf8(text);
    case IniFile::Encoding::Ansi:
      break;
  }
  return ansitext::FromWide(text);
}

}  // namespace

IniFile::Line IniFile::Classify(std::u16string text) {
  Line line;
  const std::u16string trimmed = Trim(text);
  if (!trimmed.empty() && trimmed[0] == u'[') {
    line.kind = Line::Kind::Section;
    const size_t close = trimmed.find(u']');
    // For "[ab]" close is 3, so two characters are taken from index 1. Text after the bracket is
    // ignored, and without a bracket the rest of the line is the name.
    line.name = Trim(trimmed.substr(1, close == npos ? npos : close - 1));
  } else if (!trimmed.empty() && trimmed[0] != u';') {
    line.kind = Line::Kind::Key;
    const size_t eq = trimmed.find(u'=');
    // Without '=' eq is npos, so the whole line becomes the name and the value stays empty.
    line.name = Trim(trimmed.substr(0, eq));
    if (eq != npos) {
      std::u16string value = Trim(trimmed.substr(eq + 1));
      // The length test keeps a lone quote, which would otherwise match itself as both ends.
      // Blanks inside the quotes survive because trimming came before: "  x " in quotes keeps its
      // spaces.
      if (value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
      line.value = value;
    }
  }
  // The text is kept untrimmed, so that Serialize writes an unedited line with its own spacing.
  line.text = std::move(text);
  return line;
}

IniFile IniFile::Parse(const std::string& bytes) {
  IniFile file;
  const std::u16string text = Decode(bytes, &file.encoding_);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == npos) end = text.size();
    file.lines_.push_back(Classify(text.substr(start, end - start)));
    // CR LF counts as one break, while a lone CR or LF is a break too. A break at the very end
    // adds no empty line, because start then equals the size and the loop stops.
    if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
      ++end;
    start = end + 1;
  }
  return file;
}

std::string IniFile::Serialize() const {
  std::u16string text;
  // Each line ends in CR LF whatever it ended in before, the last one included: "a\nb" comes back
  // as "a\r\nb\r\n".
  for (const Line& line : lines_) text += line.text + u"\r\n";
  return Encode(text, encoding_);
}

size_t IniFile::FindSection(const std::u16string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::Kind::Section && SameName(lines_[i].name, section)) return i;
  return npos;
}

size_t IniFile::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != Line::Kind::Section) ++i;
  return i;
}

size_t IniFile::FindKey(size_t header, const std::u16string& key) const {
  const size_t end = SectionEnd(header);
  // The scan starts below a header, so keys above the first section of the file are never found.
  for (size_t i = header + 1; i < end; ++i)
    if (lines_[i].kind == Line::Kind::Key && SameName(lines_[i].name, key)) return i;
  return npos;
}

std::vector<std::u16string> IniFile::SectionNames() const {
  std::vector<std::u16string> names;
  for (const Line& line : lines_)
    if (line.kind == Line::Kind::Section && !line.name.empty()) names.push_back(line.name);
  return names;
}

std::vector<std::u16string> IniFile::KeyNames(const std::u16string& section) const {
  std::vector<std::u16string> names;
  const size_t header = FindSection(section);
  if (header == npos) return names;
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i)
    if (lines_[i].kind == Line::Kind::Key && !lines_[i].name.empty())
      names.push_back(lines_[i].name);
  return names;
}

std::optional<std::u16string> IniFile::Value(const std::u16string& section,
                                             const std::u16string& key) const {
  const size_t header = FindSection(section);
  if (header == npos) return std::nullopt;
  const size_t i = FindKey(header, key);
  if (i == npos) return std::nullopt;
  // A key without a value answers an empty string; nullopt is kept for a missing section or key.
  return lines_[i].value;
}

bool IniFile::HasSection(const std::u16string& section) const {
  return FindSection(section) != npos;
}

void IniFile::Set(const std::u16string& section, const std::u16string& key,
                  const std::u16string& value) {
  size_t header = FindSection(section);
  if (header == npos) {
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(Classify(u""));
    lines_.push_back(Classify(u"[" + section + u"]"));
    header = lines_.size() - 1;
  }
  const size_t existing = FindKey(header, key);
  if (existing != npos) {
    // Keeps the spelling already in the file: setting "KEY" to 2 over "key = 1" leaves "key=2".
    lines_[existing] = Classify(lines_[existing].name + u"=" + value);
    return;
  }
  // After the section's last non-blank line, so blank separators stay last.
  size_t at = SectionEnd(header);
  while (at > header + 1 && Trim(lines_[at - 1].text).empty()) --at;
  // With the lines [a], x=1, a blank and [b], the section ends at 3, at steps back to 2, and the
  // new key goes in above the blank.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Classify(key + u"=" + value));
}

bool IniFile::DeleteKey(const std::u16string& section, const std::u16string& key) {
  const size_t header = FindSection(section);
  if (header == npos) return false;
  const size_t i = FindKey(header, key);
  if (i == npos) return false;
  // Removes the first match only; a later duplicate in the section becomes the one that counts.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

bool IniFile::DeleteSection(const std::u16string& section) {
  const size_t header = FindSection(section);
  if (header == npos) return false;
  // Comments and blank lines up to the next header go with the section.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
               lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
  return true;
}

}  // namespace inifile
