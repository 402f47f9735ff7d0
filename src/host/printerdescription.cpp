/*
 * Turns a loaded TOML printer description into a PrinterDescription, or leaves an error in the
 * DescriptionReader and answers nullopt. ReadPrinterDescription takes the printer table first,
 * then printer data and registry values, the two option tables and the commands, and last checks
 * the resolutions across them. The helpers share the one reader: many reads put in a fallback
 * value and go on, so r.ok() has to be asked before a result is trusted. ResolutionOfCommand ties
 * a command to the resolution it sets, both for the last check and for OfferedResolutions.
 */
#include "host/printerdescription.h"

#include <algorithm>

#include "core/xlrender/cmdcb.h"
#include "platform/base/paths.h"

namespace host {
namespace {

constexpr std::string_view kTopKeys[] = {"printer", "printer_data", "registry",
                                         "features", "capabilities", "command"};
constexpr std::string_view kPrinterKeys[] = {"name", "port", "port_kind", "driver",
                                             "driver_folder", "dependent_files", "model",
                                             "print_processor", "resolution"};
constexpr std::string_view kPrinterDataKeys[] = {"key", "name", "value"};
constexpr std::string_view kRegistryKeys[] = {"root", "key", "name", "value"};
constexpr std::string_view kBinaryValueKeys[] = {"binary"};
constexpr std::string_view kCommandKeys[] = {"at", "name", "callback", "bytes", "text", "begin_page",
                                             "feature", "option"};

// Every table of a printer description with its keys; docs/descriptions.md
// describes the same tables and keys, and a test holds the two together.
constexpr DescriptionTable kTables[] = {
    {"", kTopKeys},
    {"printer", kPrinterKeys},
    {"printer_data", kPrinterDataKeys},
    {"printer_data.value", kBinaryValueKeys},
    {"registry", kRegistryKeys},
    {"registry.value", kBinaryValueKeys},
    {"features", {}, true},
    {"capabilities", {}, true},
    {"command", kCommandKeys},
};

// A printer-data or registry value: a text, an integer (REG_DWORD), an
// array of texts (REG_MULTI_SZ), or a table { binary = "hex" }.
std::optional<TypedValue> ReadTypedValue(DescriptionReader& r, const toml::table& entry) {
  const toml::node* n = entry.get("value");
  if (n == nullptr) {
    r.Fail(entry, "missing key 'value'");
    return std::nullopt;
  }
  if (n->is_string()) return typedvalue::Text(paths::Utf16(std::string(n->as_string()->get())));
  if (n->is_integer()) {
    const std::int64_t v = n->as_integer()->get();
    // TOML integers are signed 64-bit, so the range is checked before the cast: 4294967295 passes,
    // while -1 and 4294967296 are refused. Without the check the cast would quietly turn
    // 4294967296 into 0.
    if (v < 0 || v > 0xFFFFFFFFll) {
      r.Fail(*n, "'value' must fit in 32 bits unsigned");
      return std::nullopt;
    }
    return typedvalue::Dword(static_cast<DWORD>(v));
  }
  if (n->is_array()) {
    TypedValue v{REG_MULTI_SZ, {}};
    for (const toml::node& e : *n->as_array()) {
      if (!e.is_string()) {
        r.Fail(e, "each entry of a text list must be a text");
        return std::nullopt;
      }
      typedvalue::AppendText(v.data, paths::Utf16(std::string(e.as_string()->get())));
    }
    // Two zeros close the list after its last text. An empty array gives these two alone.
    v.data.push_back(0);
    v.data.push_back(0);
    return v;
  }
  if (n->is_table()) {
    const toml::table& t = *n->as_table();
    if (!r.CheckKeys(t, kBinaryValueKeys, "a binary value")) return std::nullopt;
    auto bytes = r.HexBytes(t, "binary", true);
    if (!bytes) return std::nullopt;
    return typedvalue::Binary(*bytes);
  }
  r.Fail(*n, "'value' must be a text, an integer, a list of texts or { binary = \"hex\" }");
  return std::nullopt;
}

bool ReadCommands(DescriptionReader& r, const toml::table& root, PrinterDescription& p) {
  for (const toml::table* c : r.Tables(root, "command", false)) {
    if (!r.CheckKeys(*c, kCommandKeys, "a command")) {
      return false;
    }
    GpdCommand cmd;
    auto at = r.Choice(*c, "at", {"StartDoc", "StartPage", "EndDoc"}, true);
    if (!at) return false;
    // Choice has already limited the text to the three listed, so the last branch can only be
    // "EndDoc". A new command point needs both a list entry and a branch here.
    cmd.at = *at == "StartDoc"    ? CommandPoint::kStartDoc
             : *at == "StartPage" ? CommandPoint::kStartPage
                                  : CommandPoint::kEndDoc;
    cmd.name = r.String(*c, "name", false).value_or("");
    auto id = r.Integer(*c, "callback", 1, 0xFFFF, false);
    auto bytes = r.HexBytes(*c, "bytes", false);
    if (auto text = r.String(*c, "text", false)) {
      // Literal text is only another way to write bytes, so from here on 'text' and 'bytes' are
      // one kind, and giving both is refused before one could overwrite the other.
      if (bytes) return r.Fail(*c, "a command has 'bytes' or 'text', not both");
      bytes = std::vector<std::uint8_t>(text->begin(), text->end());
    }
    auto beginPage = r.Boolean(*c, "begin_page", false);
    // An optional key that is wrong also reads as absent, so errors are caught here, before the
    // count below could report a misleading second one.
    if (!r.ok()) return false;
    // 'begin_page = false' counts as not given. A callback together with bytes makes 2 and a
    // command with only a name makes 0, and both are refused. SendCommands relies on this, as it
    // acts on one kind per command.
    const int kinds = (id ? 1 : 0) + (bytes ? 1 : 0) + (beginPage.value_or(false) ? 1 : 0);
    if (kinds != 1) {
      return r.Fail(*c, "a command has exactly one of 'callback', 'bytes' (or 'text') and 'begin_page = true'");
    }
    if (id) cmd.callbackId = static_cast<std::uint32_t>(*id);
    if (bytes) cmd.bytes = *bytes;
    cmd.beginPage = beginPage.value_or(false);
    if (cmd.beginPage && cmd.at != CommandPoint::kStartPage) {
      return r.Fail(*c, "'begin_page' belongs to a StartPage command");
    }
    cmd.feature = r.String(*c, "feature", false).value_or("");
    cmd.option = r.String(*c, "option", false).value_or("");
    if (!r.ok()) return false;
    // A missing key reads as an empty text, so a feature without its option, or an option without
    // its feature, shows up as a difference here.
    if (cmd.feature.empty() != cmd.option.empty()) {
      return r.Fail(*c, "a command of an option has both 'feature' and 'option', neither empty");
    }
    // Commands keep the order of the file. SendCommands sends them in this order, and the
    // resolution check uses a command's index to find its table for the error message.
    p.commands.push_back(std::move(cmd));
  }
  return r.ok();
}

}  // namespace

std::span<const DescriptionTable> PrinterDescriptionTables() { return kTables; }

std::optional<std::uint32_t> ResolutionOfCommand(const GpdCommand& command) {
  if (!command.callbackId) return std::nullopt;
  // The plug-in's command callback knows which ids write which resolution.
  const WORD dpi = ResolutionOfCallbackId(*command.callbackId);
  // ResolutionOfCallbackId answers 0 for an id that sets no resolution.
  if (dpi == 0) return std::nullopt;
  return dpi;
}

std::vector<std::uint32_t> PrinterDescription::OfferedResolutions() const {
  std::vector<std::uint32_t> out;
  for (const GpdCommand& c : commands) {
    if (auto dpi = ResolutionOfCommand(c)) out.push_back(*dpi);
  }
  std::sort(out.begin(), out.end());
  // std::unique drops only neighbouring duplicates, which is why the sort comes first: 1200, 600,
  // 600 becomes 600, 600, 1200 and then 600, 1200.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Appends one GpdOption per entry to what `out` already holds. On a failure the entries read
// before the bad one stay in `out`, so the caller must drop it, as ReadPrinterDescription does
// with its whole result.
bool ReadOptionTable(DescriptionReader& r, const toml::table& table, std::string_view key,
                     std::vector<GpdOption>* out) {
  const toml::table* t = r.Table(table, key, false);
  // An absent table is no error and adds nothing; r.ok() tells that case from a failed read, which
  // also gives a null pointer.
  if (t == nullptr) return r.ok();
  for (const auto& [name, node] : *t) {
    if (!node.is_string()) {
      return r.Fail(node, "the option of feature '" + std::string(name.str()) + "' must be a text");
    }
    out->push_back({std::string(name.str()), std::string(node.as_string()->get())});
  }
  return true;
}

std::optional<PrinterDescription> ReadPrinterDescription(DescriptionReader& r) {
  const toml::table& root = r.Root();
  if (!r.CheckKeys(root, kTopKeys, "the printer description")) {
    return std::nullopt;
  }
  const toml::table* pt = r.Table(root, "printer", true);
  if (pt == nullptr) return std::nullopt;
  if (!r.CheckKeys(*pt, kPrinterKeys, "[printer]")) {
    return std::nullopt;
  }
  PrinterDescription p;
  // A failed read leaves an empty text and the reading goes on; the r.ok() check after the
  // resolution ends it for all of these keys together.
  p.name = r.String(*pt, "name", true).value_or("");
  p.port = r.String(*pt, "port", true).value_or("");
  const auto kind = r.Choice(*pt, "port_kind", {"network", "usb", "local", "file"}, false);
  if (kind) {
    p.portKind = *kind == "network" ? PortKind::kNetwork
                 : *kind == "usb"   ? PortKind::kUsb
                 : *kind == "local" ? PortKind::kLocal
                                    : PortKind::kFile;
  }
  p.driverName = r.String(*pt, "driver", true).value_or("");
  p.driverFolder = r.String(*pt, "driver_folder", true).value_or("");
  p.dependentFiles = r.Strings(*pt, "dependent_files", false).value_or(std::vector<std::string>{});
  // The model falls back to the driver's name, so the driver must be read before it.
  p.modelName = r.String(*pt, "model", false).value_or(p.driverName);
  // Passing the member as its own fallback keeps the default from the struct when the key is
  // absent.
  p.printProcessor = r.String(*pt, "print_processor", false).value_or(p.printProcessor);
  const auto res = r.Integer(*pt, "resolution", 0, 0xFFFF, false);
  if (res) {
    if (*res != 300 && *res != 600 && *res != 1200) {
      r.Fail(*pt->get("resolution"), "'resolution' must be 300, 600 or 1200");
    }
    // Also reached after a refused value such as 450, but the r.ok() check just below then
    // discards the whole description. Without the key the struct's default of 600 stays.
    p.resolution = static_cast<std::uint32_t>(*res);
  }
  if (!r.ok()) return std::nullopt;
  // A missing name has already failed above, so the key exists here and its node can carry the
  // error.
  if (p.name.empty()) {
    r.Fail(*pt->get("name"), "'name' must not be empty");
    return std::nullopt;
  }

  for (const toml::table* d : r.Tables(root, "printer_data", false)) {
    if (!r.CheckKeys(*d, kPrinterDataKeys, "a printer-data value")) return std::nullopt;
    PrinterDataValue v;
    // Without 'key' the value stays under the struct's default key.
    if (auto key = r.String(*d, "key", false)) v.key = paths::Utf16(*key);
    v.name = paths::Utf16(r.String(*d, "name", true).value_or(""));
    auto value = ReadTypedValue(r, *d);
    if (!value) return std::nullopt;
    v.value = *value;
    p.printerData.push_back(std::move(v));
  }
  for (const toml::table* g : r.Tables(root, "registry", false)) {
    if (!r.CheckKeys(*g, kRegistryKeys, "a registry value")) return std::nullopt;
    RegistryValue v;
    auto rootName = r.Choice(*g, "root", {"HKLM", "HKCU"}, true);
    // The fallback only keeps the comparison valid when 'root' is missing or wrong; the error is
    // already recorded and the r.ok() check after the commands refuses the description.
    v.root = rootName.value_or("HKLM") == "HKLM" ? RegistryRoot::kLocalMachine
                                                 : RegistryRoot::kCurrentUser;
    v.key = paths::Utf16(r.String(*g, "key", true).value_or(""));
    v.name = paths::Utf16(r.String(*g, "name", false).value_or(""));
    auto value = ReadTypedValue(r, *g);
    if (!value) return std::nullopt;
    v.value = *value;
    p.registry.push_back(std::move(v));
  }
  if (!ReadOptionTable(r, root, "features", &p.features) ||
      !ReadOptionTable(r, root, "capabilities", &p.capabilities)) {
    return std::nullopt;
  }
  if (!ReadCommands(r, root, p)) return std::nullopt;
  if (!r.ok()) return std::nullopt;
  // Unidrv sends the one resolution command of the job's resolution, so
  // each resolution has one, and the printer's own resolution is offered.
  std::vector<std::uint32_t> seen;
  // Needed only to point an error at the table of the offending command.
  const toml::array* commands = root.get_as<toml::array>("command");
  for (size_t i = 0; i < p.commands.size(); ++i) {
    auto dpi = ResolutionOfCommand(p.commands[i]);
    if (!dpi) continue;
    // The command's point and feature don't matter here: two commands for 600 dpi clash even if
    // one is sent at StartDoc and the other at StartPage.
    if (std::find(seen.begin(), seen.end(), *dpi) != seen.end()) {
      r.Fail(commands != nullptr && i < commands->size() ? *commands->get(i) : root,
             "a second resolution command for " + std::to_string(*dpi) + " dpi");
      return std::nullopt;
    }
    seen.push_back(*dpi);
  }
  // A description with no resolution command passes with whatever resolution it has. Otherwise the
  // default counts too: a lone 1200 dpi command and no 'resolution' key fails, as 600 is not
  // offered, and the error then points at the printer table.
  if (!seen.empty() && std::find(seen.begin(), seen.end(), p.resolution) == seen.end()) {
    r.Fail(pt->contains("resolution") ? *pt->get("resolution") : static_cast<const toml::node&>(*pt),
           "the printer's resolution " + std::to_string(p.resolution) +
               " dpi has no resolution command");
    return std::nullopt;
  }
  return p;
}

}  // namespace host
