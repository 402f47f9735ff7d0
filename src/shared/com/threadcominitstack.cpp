/*
 * Keeps a stack of COM initialisation answers so that each Uninitialize undoes the matching one.
 * Both entry points make the COM call first and pass its answer to Record, which pushes it or,
 * failing that, counts it in m_unrecorded. Uninitialize draws on that count first, because those
 * entries are newer than the ones on the stack. Nothing here locks, so a record serves one thread.
 */
#include "shared/com/threadcominitstack.h"

#include <cstring>

#include "platform/base/winerror.h"
#include "platform/com/combase.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/threading.h"
#include "platform/sysinfo/sysinfo.h"

namespace {
// What a popped item holds, so that a stale read stands out.
constexpr DWORD kPoppedFill = 0xBAADF00D;
}  // namespace

CThreadComInitStack::CThreadComInitStack(Growth growth) : m_growth(growth) {}

CThreadComInitStack::~CThreadComInitStack() {
  // Entries still recorded are dropped without CoUninitialize.
  GlobalFree(m_items);
}

HRESULT CThreadComInitStack::Initialize() { return Record(CoInitialize(nullptr)); }

HRESULT CThreadComInitStack::InitializeEx(LPVOID reserved, DWORD flags) {
  return Record(CoInitializeEx(reserved, flags));
}

HRESULT CThreadComInitStack::Record(HRESULT result) {
  if (m_unrecorded == 0 && Push(GetCurrentThreadId(), result)) return result;
  ++m_unrecorded;
  if (SUCCEEDED(result)) {
    CoUninitialize();
    return E_OUTOFMEMORY;
  }
  // A failed answer has nothing to undo, but it is counted all the same because the caller still
  // makes its matching Uninitialize.
  return result;
}

BOOL CThreadComInitStack::Push(DWORD /*threadId*/, HRESULT result) {
  if (m_count >= m_capacity) {
    if (m_growth == Growth::Fixed || m_capacity > 0xFFFFFFFFu / sizeof(Item) - kGrowItems)
      return FALSE;
    const UINT capacity = m_capacity + kGrowItems;
    auto* items = static_cast<Item*>(GlobalAlloc(GPTR, capacity * sizeof(Item)));
    if (items == nullptr) return FALSE;
    if (m_items != nullptr) {
      std::memcpy(items, m_items, m_count * sizeof(Item));
      GlobalFree(m_items);
    }
    m_items = items;
    m_capacity = capacity;
  }
  m_items[m_count++] = Item{result, 0, GetTickCount()};
  return TRUE;
}

BOOL CThreadComInitStack::Uninitialize() {
  if (m_unrecorded > 0) {
    // Undone when it was made.
    --m_unrecorded;
    return TRUE;
  }
  if (m_count == 0) return FALSE;
  Item& newest = m_items[m_count - 1];
  if (SUCCEEDED(newest.result) && newest.released == 0) {
    newest.released = 1;
    CoUninitialize();
  }
  // Read as an HRESULT the fill is negative, so a popped item also counts as failed.
  newest.result = static_cast<HRESULT>(kPoppedFill);
  newest.tick = kPoppedFill;
  newest.released = 1;
  --m_count;
  return TRUE;
}
