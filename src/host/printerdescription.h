// The printer a job goes to, as the host sets it up for the stand-in spooler,
// registry and Unidrv: its name and port, the driver with its folder and
// dependent files, printer data and registry values, the GPD's current
// options, the GPD commands with their callback ids or literal bytes, and the
// resolution.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/descriptionreader.h"
#include "platform/registry/typedvalue.h"

namespace host {

// When Unidrv sends a GPD command.
enum class CommandPoint { kStartDoc, kStartPage, kEndDoc };

struct GpdCommand {
  CommandPoint at = CommandPoint::kStartDoc;
  std::string name;
  // A command with a callback id goes to the plug-in's CommandCallback;
  // otherwise Unidrv writes its bytes itself.
  std::optional<std::uint32_t> callbackId;
  std::vector<std::uint8_t> bytes;
  // The page's BeginPage: Unidrv writes the media attributes of the job's
  // paper and tray and the operator.
  bool beginPage = false;
  // A command of one option of a GPD feature (the colour mode's "Mono", say)
  // is sent only while that option is the feature's current one.
  std::string feature;
  std::string option;
};

// The resolution that a resolution command sets, by its callback id (the
// plug-in's command callback writes the PJL resolution and the session's
// units for these ids); nullopt for any other command.
std::optional<std::uint32_t> ResolutionOfCommand(const GpdCommand& command);

struct PrinterDataValue {
  std::u16string key = u"PrinterDriverData";
  std::u16string name;
  TypedValue value;
};

enum class RegistryRoot { kLocalMachine, kCurrentUser };

struct RegistryValue {
  RegistryRoot root = RegistryRoot::kLocalMachine;
  std::u16string key;
  std::u16string name;
  TypedValue value;
};

struct GpdOption {
  std::string feature;
  std::string option;
};

enum class PortKind { kNetwork, kUsb, kLocal, kFile };

struct PrinterDescription {
  std::string name;
  std::string port;
  PortKind portKind = PortKind::kNetwork;
  std::string driverName;
  std::string driverFolder;  // Windows path of the driver files
  std::vector<std::string> dependentFiles;
  std::string modelName;
  // The printer's print processor; the driver's own one ("QVKPP507") lets
  // the plug-in run its per-page features on EMF jobs.
  std::string printProcessor = "winprint";
  std::uint32_t resolution = 600;
  std::vector<PrinterDataValue> printerData;
  std::vector<RegistryValue> registry;
  std::vector<GpdOption> features;
  // The device's job capabilities as the printer reported them (printer
  // data under "PrinterDriverData\JCTData"): image pass-through, colour
  // enhancement and the like, "enabled" or "disabled".
  std::vector<GpdOption> capabilities;
  std::vector<GpdCommand> commands;

  // The resolutions that the resolution commands offer, ascending; empty
  // when the description has no resolution command.
  std::vector<std::uint32_t> OfferedResolutions() const;
};

// The printer-data key of the device's job capabilities.
inline constexpr char16_t kCapabilitiesKey[] = u"PrinterDriverData\\JCTData";

// Reads a table of texts (feature -> option) into `out`.
bool ReadOptionTable(DescriptionReader& reader, const toml::table& table, std::string_view key,
                     std::vector<GpdOption>* out);

// The tables of a printer description and the keys each takes, as the
// reader checks them.
std::span<const DescriptionTable> PrinterDescriptionTables();

// Reads a printer description from a loaded file; nullopt with the
// reader's error when anything is wrong.
std::optional<PrinterDescription> ReadPrinterDescription(DescriptionReader& reader);

// The sample printer the host uses when no printer is given.
extern const char kSamplePrinterToml[];

}  // namespace host
