// One INI file in memory, line by line, as the profile functions read and
// edit it.  Internal to the platform library.
//
// Sections ("[name]") and keys ("key=value") compare without regard to
// ASCII case; blanks around names and values are ignored; a value between
// matching quotes loses them; lines whose first non-blank is ';' are
// comments.  The first of several equal sections or keys is the one that
// counts.  Edits keep every other line as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/windef.h"

namespace inifile {

class IniFile {
 public:
  enum class Encoding { Ansi, Utf8Bom, Utf16Le };

  // Decodes the file's bytes: a UTF-16LE or UTF-8 byte-order mark selects
  // that encoding, anything else is ANSI.
  static IniFile Parse(const std::string& bytes);
  std::string Serialize() const;

  // Names in file order; an empty name is left out, as it would end a
  // list of terminated names early.
  std::vector<std::u16string> SectionNames() const;
  // Empty when the section does not exist.
  std::vector<std::u16string> KeyNames(const std::u16string& section) const;
  std::optional<std::u16string> Value(const std::u16string& section,
                                      const std::u16string& key) const;
  bool HasSection(const std::u16string& section) const;

  void Set(const std::u16string& section, const std::u16string& key, const std::u16string& value);
  // Both answer whether anything was removed.
  bool DeleteKey(const std::u16string& section, const std::u16string& key);
  bool DeleteSection(const std::u16string& section);

 private:
  struct Line {
    enum class Kind { Other, Section, Key } kind = Kind::Other;
    std::u16string text;
    std::u16string name;  // section or key name
    std::u16string value;
  };
  static Line Classify(std::u16string text);
  // Index of the first header of `section`, or npos.
  size_t FindSection(const std::u16string& section) const;
  // One past the last line of the section that starts at `header`.
  size_t SectionEnd(size_t header) const;
  size_t FindKey(size_t header, const std::u16string& key) const;

  Encoding encoding_ = Encoding::Ansi;
  std::vector<Line> lines_;
};

}  // namespace inifile
