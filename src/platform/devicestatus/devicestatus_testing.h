// Scene-setting for the stand-in device-status servers: each printer's
// device (its values by object identifier, the answers of the probe, the
// calls that fail), the log of every call the servers received, and the
// objects still alive.
//
// The device is found by printer name (compared without regard to ASCII
// case): the probe by the name it is given, a connection by the name it was
// opened with, a request by the connection it was last read or written
// through.  A printer without a scripted device fails the probe and Open.
#pragma once

#include <climits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/windef.h"
#include "platform/devicestatus/devicestatus.h"

namespace devicestatus_testing {

// The object identifier of the console localization (the language the
// device's console and answers use); its value's first byte is the
// language number.
constexpr char16_t kConsoleLocalization[] = u"1.3.6.1.2.1.43.5.1.1.10.1";

struct DeviceValue {
  BYTE type = 0;
  std::vector<BYTE> data;
};

// A call of the servers that answers `result` instead of doing its work:
// `method` is the name as the log writes it ("Open", "Get", "GetValue",
// ...); the first `skip` matching calls pass, then `times` fail.
struct MethodFailure {
  std::string method;
  HRESULT result;
  unsigned skip = 0;
  unsigned times = UINT_MAX;
};

struct Device {
  HRESULT probeResult = S_OK;
  LONG probeValue = 1;
  LONG probeSecondValue = 0;
  // Identifiers that the device answers; any other is left unanswered.
  std::map<std::u16string, DeviceValue> values;
  std::vector<MethodFailure> failures;
};

// Puts the probe, connection and request classes into the class table
// behind CoCreateInstance.
QV_PLATFORM_API void RegisterDeviceStatusClasses();

// Forgets every device, the log and the console languages seen (live
// objects stay valid).
QV_PLATFORM_API void Reset();
QV_PLATFORM_API void SetDevice(const std::u16string& printer, const Device& device);
// The device's value now (after the writes of Set), if it has one.
QV_PLATFORM_API std::optional<DeviceValue> ValueOf(const std::u16string& printer,
                                                   const std::u16string& identifier);

// Every call in order, e.g. "Probe(QV Office, IP_10.1.2.3)", "Open(QV Office)",
// "Configure(0, 0, 1, -1, -1, -1, -1)", "Clear", "Add(0, 1.3.6.1)", "Get",
// "GetStatus(0)", "GetValue(0)", "SetValue(0, 2, 01 00 00 00)", "Set",
// "Close".  A call that failed by script is logged with " failed".
QV_PLATFORM_API std::vector<std::string> CallLog();
// The console language (first byte of the console localization value, 1
// when it has none) of the device at each Get that read some other item.
QV_PLATFORM_API std::vector<BYTE> LanguagesSeen(const std::u16string& printer);

// Probe, connection and request objects alive.
QV_PLATFORM_API long LiveObjectCount();

}  // namespace devicestatus_testing
