// Print processors of each server and the datatypes they accept.
#include "platform/spooler/infoblock.h"
#include "platform/spooler/spoolerstate.h"

namespace {

// Takes a pointer because the list given to AnswerInfoBlock holds pointers to the stored names.
void Fill1(InfoBlock& b, const std::u16string* datatype, DATATYPES_INFO_1W& r) {
  r.pName = b.Text(*datatype);
}

}  // namespace

extern "C" BOOL EnumPrintProcessorDatatypesW(LPWSTR pName, LPWSTR pPrintProcessorName, DWORD Level,
                                             LPBYTE pDatatypes, DWORD cbBuf, LPDWORD pcbNeeded,
                                             LPDWORD pcReturned) {
  using spooler_state::Fail;
  if (pcbNeeded == nullptr || pcReturned == nullptr || pPrintProcessorName == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  *pcReturned = 0;
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  // NULL and empty both mean this machine, and both give the same table key.
  const std::u16string server = pName != nullptr ? pName : u"";
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  DWORD error;
  // Comes before the lookup, so a failure can be scripted even for a print processor that was
  // never set up.
  if (spooler_state::TakeFailure(s, spooler_testing::Call::kEnumPrintProcessorDatatypes, server,
                                 Level, &error)) {
    return Fail(error);
  }
  auto it = s.datatypes.find(spooler_state::PairKey(server, pPrintProcessorName));
  // Only a pair that was never set is unknown. A print processor set with an empty list passes
  // this test and is answered with no records.
  if (it == s.datatypes.end()) return Fail(ERROR_UNKNOWN_PRINTPROCESSOR);
  std::vector<const std::u16string*> list;
  // These point into the state's table, so the lock has to stay held until the answer has been
  // written.
  for (const auto& d : it->second) list.push_back(&d);
  return AnswerInfoBlock<DATATYPES_INFO_1W>(list, Fill1, pDatatypes, cbBuf, pcbNeeded, pcReturned);
}

namespace spooler_testing {

void SetPrintProcessorDatatypes(const std::u16string& server, const std::u16string& printProcessor,
                                const std::vector<std::u16string>& datatypes) {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Replaces the whole list for the pair rather than adding to it. Both names are folded in the
  // key, so later calls may spell them in any ASCII case.
  s.datatypes[spooler_state::PairKey(server, printProcessor)] = datatypes;
}

}  // namespace spooler_testing
