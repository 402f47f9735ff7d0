#include "host/descriptionreader.h"

#include <cctype>
#include <cstdio>

namespace host {

std::string DescriptionError::Text() const {
  std::string out = file;
  if (line > 0) out += ":" + std::to_string(line) + ":" + std::to_string(column);
  return out + ": " + message;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast matters: std::tolower is undefined for negative values, which bytes above 127 can
    // be where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool DescriptionReader::Load(const std::string& path) {
  // Set before parsing, because FailAt takes the file name from here and not from the parser's
  // source region.
  path_ = path;
  error_.reset();
  try {
    // The parser throws before the assignment happens, so after a failure the table of an earlier
    // load is still in place; go by the result, not by Root().
    root_ = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    return FailAt(e.source(), std::string(e.description()));
  }
  return true;
}

bool DescriptionReader::LoadText(std::string_view text, const std::string& path) {
  path_ = path;
  error_.reset();
  try {
    root_ = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    return FailAt(e.source(), std::string(e.description()));
  }
  return true;
}

// "jobs/a.toml" gives "jobs" and "a.toml" gives "."; "/a.toml" gives an empty text, from which
// ResolvePath still builds "/x" for "x".
std::string DescriptionReader::Directory() const {
  const size_t slash = path_.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path_.substr(0, slash);
}

std::string DescriptionReader::ResolvePath(const std::string& path) const {
  if (!path.empty() && path[0] == '/') return path;
  return Directory() + "/" + path;
}

bool DescriptionReader::FailAt(const toml::source_region& at, const std::string& message) {
  // Later problems are dropped, so a follow-on error cannot hide its cause. The constant false
  // lets callers write "return Fail(...)".
  if (!error_) error_ = DescriptionError{path_, at.begin.line, at.begin.column, message};
  return false;
}

bool DescriptionReader::Fail(const toml::node& at, const std::string& message) {
  return FailAt(at.source(), message);
}

bool DescriptionReader::CheckKeys(const toml::table& table,
                                  std::span<const std::string_view> allowed,
                                  std::string_view where) {
  for (const auto& [key, node] : table) {
    bool known = false;
    for (std::string_view a : allowed) known = known || key.str() == a;
    if (!known) {
      return FailAt(key.source().begin.line > 0 ? key.source() : node.source(),
                    "unknown key '" + std::string(key.str()) + "' in " + std::string(where));
    }
  }
  return true;
}

const toml::node* DescriptionReader::Field(const toml::table& t, std::string_view key,
                                           bool required) {
  const toml::node* n = t.get(key);
  // A missing key has no position of its own, so the enclosing table's is reported.
  if (n == nullptr && required) Fail(t, "missing key '" + std::string(key) + "'");
  return n;
}

std::optional<std::string> DescriptionReader::String(const toml::table& t, std::string_view key,
                                                     bool required) {
  const toml::node* n = Field(t, key, required);
  if (n == nullptr) return std::nullopt;
  if (!n->is_string()) {
    Fail(*n, "'" + std::string(key) + "' must be a text");
    return std::nullopt;
  }
  return std::string(n->as_string()->get());
}

std::optional<std::int64_t> DescriptionReader::Integer(const toml::table& t, std::string_view key,
                                                       std::int64_t min, std::int64_t max,
                                                       bool required) {
  const toml::node* n = Field(t, key, required);
  if (n == nullptr) return std::nullopt;
  if (!n->is_integer()) {
    Fail(*n, "'" + std::string(key) + "' must be an integer");
    return std::nullopt;
  }
  const std::int64_t v = n->as_integer()->get();
  // Both bounds are allowed values: with 1 to 99, 99 passes and 100 is a problem.
  if (v < min || v > max) {
    Fail(*n, "'" + std::string(key) + "' must lie between " + std::to_string(min) + " and " +
                 std::to_string(max) + ", not " + std::to_string(v));
    return std::nullopt;
  }
  return v;
}

std::optional<bool> DescriptionReader::Boolean(const toml::table& t, std::string_view key,
                                               bool required) {
  const toml::node* n = Field(t, key, required);
  if (n == nullptr) return std::nullopt;
  if (!n->is_boolean()) {
    Fail(*n, "'" + std::string(key) + "' must be true or false");
    return std::nullopt;
  }
  return n->as_boolean()->get();
}

std::optional<std::string> DescriptionReader::Choice(
    const toml::table& t, std::string_view key, std::initializer_list<std::string_view> choices,
    bool required) {
  const toml::node* n = Field(t, key, required);
  if (n == nullptr) return std::nullopt;
  std::string list;
  // Builds the list for the message, such as "a, b, c", with no separator before the first choice.
  for (std::string_view c : choices) list += (list.empty() ? "" : ", ") + std::string(c);
  if (n->is_string()) {
    for (std::string_view c : choices) {
      // Returns the listed spelling, so with a choice "Auto" the input "AUTO" gives "Auto" and
      // callers can compare exactly.
      if (SameText(n->as_string()->get(), c)) return std::string(c);
    }
  }
  // Reached both by a text that matches no choice and by a value that is not a text.
  Fail(*n, "'" + std::string(key) + "' must be one of " + list);
  return std::nullopt;
}

const toml::table* DescriptionReader::Table(const toml::table& t, std::string_view key,
                                            bool required) {
  const toml::node* n = Field(t, key, required);
  if (n == nullptr) return nullptr;
  if (!n->is_table()) {
    Fail(*n, "'" + std::string(key) + "' must be a table");
    return nullptr;
  }
  // The pointer leads into the parsed tree and is not owned by the caller; a new successful load
  // invalidates it.
  return n->as_table();
}

const toml::array* DescriptionReader::Array(const toml::table& t, std::string_view key,
                                            bool required) {
  const toml::node* n = Field(t, key, required);
  if (n == nullptr) return nullptr;
  if (!n->is_array()) {
    Fail(*n, "'" + std::string(key) + "' must be an array");
    return nullptr;
  }
  return n->as_array();
}

std::vector<const toml::table*> DescriptionReader::Tables(const toml::table& t,
                                                          std::string_view key, bool required) {
  // An absent optional key, an empty array and a problem all give an empty vector; only ok()
  // reveals the problem.
  std::vector<const toml::table*> out;
  const toml::array* a = Array(t, key, required);
  if (a == nullptr) return out;
  for (const toml::node& e : *a) {
    if (!e.is_table()) {
      Fail(e, "each entry of '" + std::string(key) + "' must be a table");
      // Drops the tables gathered so far, so a caller never gets part of a list.
      return {};
    }
    out.push_back(e.as_table());
  }
  return out;
}

std::optional<std::vector<std::string>> DescriptionReader::Strings(const toml::table& t,
                                                                   std::string_view key,
                                                                   bool required) {
  const toml::array* a = Array(t, key, required);
  if (a == nullptr) return std::nullopt;
  std::vector<std::string> out;
  for (const toml::node& e : *a) {
    if (!e.is_string()) {
      Fail(e, "each entry of '" + std::string(key) + "' must be a text");
      return std::nullopt;
    }
    out.emplace_back(e.as_string()->get());
  }
  return out;
}

// Pairs up digits, with `high` holding the first digit of an open pair and -1 between pairs. "0A
// ff" gives 10 and 255; an empty text gives an empty vector, not nullopt.
std::optional<std::vector<std::uint8_t>> DescriptionReader::HexBytes(const toml::table& t,
                                                                     std::string_view key,
                                                                     bool required) {
  const toml::node* n = Field(t, key, required);
  if (n == nullptr) return std::nullopt;
  const std::string problem = "'" + std::string(key) + "' must be hexadecimal byte pairs";
  if (!n->is_string()) {
    Fail(*n, problem);
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  const std::string& text = n->as_string()->get();
  int high = -1;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t') {
      // A blank inside a pair, as in "A B", leaves the loop with `high` still set, so the check
      // after the loop reports it.
      if (high >= 0) break;
      continue;
    }
    const int digit = std::isxdigit(static_cast<unsigned char>(ch))
                          ? (std::isdigit(static_cast<unsigned char>(ch))
                                 ? ch - '0'
                                 : std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10)
                          : -1;
    if (digit < 0) {
      Fail(*n, problem);
      return std::nullopt;
    }
    if (high < 0) {
      high = digit;
    } else {
      // For "3f", high is 3 and digit is 15, giving 3 * 16 + 15 = 63; the largest result, 255,
      // fits the byte.
      out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  // Also catches an odd number of digits, such as "abc", whose last digit has no partner.
  if (high >= 0) {
    Fail(*n, problem);
    return std::nullopt;
  }
  return out;
}

}  // namespace host
