// DeviceCapabilitiesW, answered from each printer's table.
#include <cstring>

#include "platform/base/wstr.h"
#include "platform/spooler/spoolerstate.h"

namespace {

// Copies the items as raw T values, whatever the LPWSTR type suggests, and answers their count.
// The call carries no buffer size, so output must have room for all items; a caller learns the
// count by passing null first.
template <typename T>
int AnswerArray(const std::vector<T>& items, LPWSTR output) {
  if (output != nullptr && !items.empty()) {
    std::memcpy(output, items.data(), items.size() * sizeof(T));
  }
  return static_cast<int>(items.size());
}

// Names in fixed slots of `slot` characters, each cut to fit with its
// terminator.
int AnswerNames(const std::vector<std::u16string>& names, size_t slot, LPWSTR output) {
  if (output != nullptr) {
    for (size_t i = 0; i < names.size(); ++i) {
      WCHAR* at = output + i * slot;
      // Clears the whole slot, so nothing old remains behind a short name. With a slot of 64 the
      // second name starts at character 64, however short the first one is.
      std::memset(at, 0, slot * sizeof(WCHAR));
      wstr::Copy(at, slot, names[i].c_str());
    }
  }
  return static_cast<int>(names.size());
}

// The failure value is -1 because 0 is a valid answer, the count of an empty list.
int FailWith(DWORD error) {
  SetLastError(error);
  return -1;
}

}  // namespace

extern "C" int DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR /*pPort*/, WORD fwCapability,
                                   LPWSTR pOutput, const DEVMODEW* /*pDevMode*/) {
  if (pDevice == nullptr) return FailWith(ERROR_INVALID_PRINTER_NAME);
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.printers.find(keypath::Fold(pDevice));
  if (it == s.printers.end()) return FailWith(ERROR_INVALID_PRINTER_NAME);
  DWORD error;
  if (spooler_state::TakeFailure(s, spooler_testing::Call::kDeviceCapabilities, it->second.def.name,
                                 fwCapability, &error)) {
    return FailWith(error);
  }
  const spooler_testing::DeviceCaps& caps = it->second.def.caps;
  // A preset count answers only calls without a buffer. It takes precedence over the real list
  // size and also covers capabilities that the switch below would refuse.
  if (pOutput == nullptr) {
    auto answer = caps.countAnswers.find(fwCapability);
    if (answer != caps.countAnswers.end()) return answer->second;
  }
  switch (fwCapability) {
    case DC_PAPERS:
      return AnswerArray(caps.papers, pOutput);
    case DC_PAPERSIZE:
      return AnswerArray(caps.paperSizes, pOutput);
    case DC_BINS:
      return AnswerArray(caps.bins, pOutput);
    case DC_MEDIATYPES:
      return AnswerArray(caps.mediaTypes, pOutput);
    case DC_PAPERNAMES:
      return AnswerNames(caps.paperNames, CCHPAPERNAME, pOutput);
    case DC_MEDIATYPENAMES:
      return AnswerNames(caps.mediaTypeNames, CCHPAPERNAME, pOutput);
    case DC_BINNAMES:
      return AnswerNames(caps.binNames, CCHBINNAME, pOutput);
    default:
      return FailWith(ERROR_NOT_SUPPORTED);
  }
}
