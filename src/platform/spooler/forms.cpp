// Forms of each server: FORM_INFO_1.
#include "platform/spooler/infoblock.h"
#include "platform/spooler/spoolerstate.h"

namespace {

using spooler_testing::FormDef;

// Only the name lies behind the record; size and area are plain values inside it.
void Fill1(InfoBlock& b, const FormDef* f, FORM_INFO_1W& r) {
  r.Flags = f->flags;
  r.pName = b.Text(f->name);
  r.Size = f->size;
  r.ImageableArea = f->imageableArea;
}

}  // namespace

extern "C" BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf,
                           LPDWORD pcbNeeded, LPDWORD pcReturned) {
  using spooler_state::Fail;
  if (pcbNeeded == nullptr || pcReturned == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto* printer = spooler_state::FindPrinter(s, hPrinter);
  if (printer == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  DWORD error;
  if (spooler_state::TakeFailure(s, spooler_testing::Call::kEnumForms, printer->def.name, Level,
                                 &error)) {
    return Fail(error);
  }
  // Pointers into the stored forms, valid because the lock is held until the answer is written.
  std::vector<const FormDef*> list;
  auto it = s.forms.find(keypath::Fold(printer->def.server));
  // A server without forms is not an error: the list stays empty, the needed size is 0, and the
  // call succeeds with 0 forms even without a buffer.
  if (it != s.forms.end()) {
    for (const auto& f : it->second) list.push_back(&f);
  }
  return AnswerInfoBlock<FORM_INFO_1W>(list, Fill1, pForm, cbBuf, pcbNeeded, pcReturned);
}

namespace spooler_testing {

void SetForms(const std::u16string& server, const std::vector<FormDef>& forms) {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Replaces the server's whole list. The name is folded as in EnumFormsW, so both reach the same
  // entry.
  s.forms[keypath::Fold(server)] = forms;
}

}  // namespace spooler_testing
