// Ports of each server: PORT_INFO_1 and PORT_INFO_2.
#include "platform/spooler/infoblock.h"
#include "platform/spooler/spoolerstate.h"

namespace {

using spooler_testing::PortDef;

void Fill1(InfoBlock& b, const PortDef* p, PORT_INFO_1W& r) { r.pName = b.Text(p->name); }

void Fill2(InfoBlock& b, const PortDef* p, PORT_INFO_2W& r) {
  r.pPortName = b.Text(p->name);
  r.pMonitorName = b.Text(p->monitor);
  r.pDescription = b.Text(p->description);
  r.fPortType = p->type;
  r.Reserved = 0;
}

}  // namespace

extern "C" BOOL EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                           LPDWORD pcReturned) {
  using spooler_state::Fail;
  if (pcbNeeded == nullptr || pcReturned == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  // The level is checked before the lock and the scripted failure, so a wrong level does not reach
  // TakeFailure.
  if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
  // A null name stands for the empty server name. The folded form is used for the comparison below
  // and is also what TakeFailure receives.
  const std::u16string server = keypath::Fold(pName != nullptr ? pName : u"");
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  DWORD error;
  if (spooler_state::TakeFailure(s, spooler_testing::Call::kEnumPorts, server, Level, &error)) {
    return Fail(error);
  }
  std::vector<const PortDef*> list;
  // The ports of all servers share one list, so they are filtered here and come out in stored
  // order. A server without ports gives a successful answer of 0 entries.
  for (const auto& p : s.ports) {
    if (keypath::Fold(p.server) == server) list.push_back(&p);
  }
  // Two calls are needed because the record type is a template argument and sets the size of each
  // record.
  if (Level == 1)
    return AnswerInfoBlock<PORT_INFO_1W>(list, Fill1, pPorts, cbBuf, pcbNeeded, pcReturned);
  return AnswerInfoBlock<PORT_INFO_2W>(list, Fill2, pPorts, cbBuf, pcbNeeded, pcReturned);
}

namespace spooler_testing {

void AddPort(const PortDef& port) {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& p : s.ports) {
    // Server and name together identify a port, both compared folded. A match is overwritten in
    // place and keeps its position; the same name on another server is a separate port.
    if (keypath::Fold(p.server) == keypath::Fold(port.server) &&
        keypath::Fold(p.name) == keypath::Fold(port.name)) {
      p = port;
      return;
    }
  }
  s.ports.push_back(port);
}

}  // namespace spooler_testing
