/*
 * Holds one process-wide table set, reached through TheState, and the lookups that work on it. The
 * functions taking a State& do not lock, so their caller holds the mutex, as the spooler_testing
 * functions here do before they touch a table. Names are folded before they become keys or are
 * compared. InjectFailure queues rules that TakeFailure later matches and uses up.
 */
#include "platform/spooler/spoolerstate.h"

namespace spooler_state {

namespace {
const char16_t kDefaultEnvironment[] = u"Windows x64";
}

State::State() { Clear(); }

// Leaves nextHandle and nextSequence alone, so a reset does not rewind either counter.
void State::Clear() {
  printers.clear();
  printerData.clear();
  jobs.clear();
  drivers.clear();
  ports.clear();
  forms.clear();
  datatypes.clear();
  driverDirectories.clear();
  defaultEnvironment = kDefaultEnvironment;
  driverDirectories[PairKey(u"", u"Windows x64")] = u"C:\\Windows\\System32\\spool\\drivers\\x64";
  driverDirectories[PairKey(u"", u"Windows NT x86")] =
      u"C:\\Windows\\System32\\spool\\drivers\\W32X86";
  failures.clear();
  deniedAccess.clear();
  handles.clear();
  recordCalls = false;
  openLog.clear();
  dataReadLog.clear();
  closeCount = 0;
}

State& TheState() {
  static State* state = new State;  // outlives every module's static destructors
  return *state;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::u16string PairKey(const std::u16string& a, const std::u16string& b) {
  // The separator keeps pairs apart: without it ("ab", "c") and ("a", "bc") would share a key.
  return keypath::Fold(a) + u"\n" + keypath::Fold(b);
}

std::u16string Environment(const State& s, const WCHAR* environment) {
  if (environment == nullptr || environment[0] == 0) return s.defaultEnvironment;
  return environment;
}

Printer* FindPrinter(State& s, HANDLE handle, PrinterHandle** record) {
  auto h = s.handles.find(reinterpret_cast<ULONG_PTR>(handle));
  if (h == s.handles.end() || !h->second.open) return nullptr;
  auto p = s.printers.find(h->second.printer);
  if (p == s.printers.end()) return nullptr;
  // Written only on success; on a null return the caller's pointer is unchanged.
  if (record != nullptr) *record = &h->second;
  return &p->second;
}

std::shared_ptr<KeyNode> PrinterDataRoot(State& s, const std::u16string& printer) {
  auto& root = s.printerData[keypath::Fold(printer)];
  if (!root) root = std::make_shared<KeyNode>();
  return root;
}

namespace {
bool Matches(const std::u16string& pattern, const std::u16string& text) {
  return pattern.empty() || keypath::Fold(pattern) == keypath::Fold(text);
}
}  // namespace

bool TakeFailure(State& s, spooler_testing::Call call, const std::u16string& target, DWORD selector,
                 DWORD* error, const std::u16string& key, const std::u16string& value) {
  for (auto it = s.failures.begin(); it != s.failures.end(); ++it) {
    if (it->call != call || !Matches(it->target, target) || !Matches(it->key, key) ||
        !Matches(it->value, value) ||
        (it->selector != spooler_testing::kAnySelector && it->selector != selector)) {
      continue;
    }
    // The first matching rule decides, even while skipping; later rules are not consulted. With
    // skip 2 and times 1, two calls pass, the third fails and the rule is erased.
    if (it->skip > 0) {
      --it->skip;
      return false;
    }
    *error = it->error;
    // Erasing invalidates the iterator, so the loop must return straight after.
    if (it->times != spooler_testing::kEveryCall && --it->times == 0) s.failures.erase(it);
    return true;
  }
  return false;
}

}  // namespace spooler_state

namespace spooler_testing {

void Reset() {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.Clear();
}

void RecordCalls(bool on) {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.recordCalls = on;
}

void InjectFailure(const Failure& failure) {
  // TakeFailure decrements before testing for zero, so a finite count must start above it.
  if (failure.times == 0) return;
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.failures.push_back(failure);
}

}  // namespace spooler_testing
