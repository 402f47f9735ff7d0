// Reading of the host's TOML descriptions (printer and job): the file is
// parsed whole, and every field is taken through one of the typed readers
// below, which check the type and range and remember the first problem with
// the file, line and column where it lies.  Unknown keys are problems too,
// so that a misspelt setting never goes unnoticed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace host {

// One table of a description as its reader checks it.  `path` names the
// table as a TOML header would ("" is the top level, then "printer",
// "page.draw", "page.draw.raster"); `keys` are the keys it takes.  An open
// table takes any name (the GPD options of "features") and lists no keys.
struct DescriptionTable {
  std::string_view path;
  std::span<const std::string_view> keys;
  bool open = false;
};

struct DescriptionError {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::string message;

  // "file:line:column: message"
  std::string Text() const;
};

class DescriptionReader {
 public:
  // Parses the file; false (with the error) when it cannot be read or is not
  // valid TOML.
  bool Load(const std::string& path);
  // Parses text as if it came from `path` (for tests and built-in samples).
  bool LoadText(std::string_view text, const std::string& path);

  const toml::table& Root() const { return root_; }
  const std::string& Path() const { return path_; }
  // The folder of the file, for paths written relative to it.
  std::string Directory() const;
  // A path from the description: absolute as written, else relative to the
  // description's folder.
  std::string ResolvePath(const std::string& path) const;

  bool ok() const { return !error_.has_value(); }
  const DescriptionError& Error() const { return *error_; }

  // Records a problem at a node (the first one wins); always false.
  bool Fail(const toml::node& at, const std::string& message);
  bool FailAt(const toml::source_region& at, const std::string& message);

  // Keys of `table` outside `allowed` are problems.
  bool CheckKeys(const toml::table& table, std::span<const std::string_view> allowed,
                 std::string_view where);

  // Typed fields.  Absent optional fields answer nullopt without a problem;
  // absent required fields, wrong types and values out of range answer
  // nullopt with a problem recorded.
  std::optional<std::string> String(const toml::table& t, std::string_view key, bool required);
  std::optional<std::int64_t> Integer(const toml::table& t, std::string_view key,
                                      std::int64_t min, std::int64_t max, bool required);
  std::optional<bool> Boolean(const toml::table& t, std::string_view key, bool required);
  // One of `choices`, compared without regard to ASCII case; the answer is
  // the choice as listed.
  std::optional<std::string> Choice(const toml::table& t, std::string_view key,
                                    std::initializer_list<std::string_view> choices,
                                    bool required);
  const toml::table* Table(const toml::table& t, std::string_view key, bool required);
  const toml::array* Array(const toml::table& t, std::string_view key, bool required);
  // An array of tables (each element checked to be a table).
  std::vector<const toml::table*> Tables(const toml::table& t, std::string_view key,
                                         bool required);
  std::optional<std::vector<std::string>> Strings(const toml::table& t, std::string_view key,
                                                  bool required);
  // Bytes written as hexadecimal pairs, blanks between them allowed.
  std::optional<std::vector<std::uint8_t>> HexBytes(const toml::table& t, std::string_view key,
                                                    bool required);

 private:
  const toml::node* Field(const toml::table& t, std::string_view key, bool required);

  std::string path_;
  toml::table root_;
  std::optional<DescriptionError> error_;
};

// ASCII case-insensitive equality.
bool SameText(std::string_view a, std::string_view b);

}  // namespace host
