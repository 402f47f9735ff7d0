// One thread's record of its COM initialisations.
//
// Initialize / InitializeEx push the answer of CoInitialize /
// CoInitializeEx; Uninitialize pops the newest entry and calls
// CoUninitialize only when that initialisation succeeded.  So every
// successful initialisation is balanced by exactly one CoUninitialize on
// its thread, and a failed one (RPC_E_CHANGED_MODE on a thread already in
// the other apartment) by none.
//
// When the record cannot grow, a successful initialisation is undone at
// once and answered E_OUTOFMEMORY; the entry is still counted, so the
// caller's matching Uninitialize consumes it without a call and never
// balances an outer caller's initialisation.  Until those entries are
// consumed, newer initialisations are counted the same way, which keeps
// the record in call order.
#pragma once

#include "platform/base/windef.h"

class CThreadComInitStack {
 public:
  enum class Growth { Grows, Fixed };

  // A Fixed record allocates nothing: every initialisation it sees is
  // undone and counted as above.
  explicit CThreadComInitStack(Growth growth = Growth::Grows);
  virtual ~CThreadComInitStack();
  CThreadComInitStack(const CThreadComInitStack&) = delete;
  CThreadComInitStack& operator=(const CThreadComInitStack&) = delete;

  HRESULT Initialize();
  HRESULT InitializeEx(LPVOID reserved, DWORD flags);
  // FALSE when nothing is recorded; otherwise balances the newest entry.
  BOOL Uninitialize();

  // Records one answer; FALSE when the item array cannot be had.  The
  // thread id is not stored.
  BOOL Push(DWORD threadId, HRESULT result);

  // Initialisations recorded and not yet balanced.
  UINT Depth() const { return m_count + m_unrecorded; }

  static constexpr UINT kGrowItems = 64;

 private:
  struct Item {
    HRESULT result;
    BYTE released;  // 1 once CoUninitialize ran for it or it was popped
    DWORD tick;     // GetTickCount at the push
  };

  HRESULT Record(HRESULT result);

  UINT m_count = 0;
  Item* m_items = nullptr;  // GlobalAlloc'd, NULL until the first push
  UINT m_capacity = 0;
  UINT m_unrecorded = 0;  // newest entries that did not fit
  Growth m_growth;
};
