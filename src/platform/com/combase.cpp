/*
 * Tracks which COM apartment each thread is in and creates objects from a process-wide class
 * table. CoInitializeEx joins an apartment or deepens the stay, CoUninitialize takes back one
 * level, and CoCreateInstance needs the thread to be inside one. It then runs the function that
 * com_testing::RegisterClass stored for the class. Thread state needs no lock, the table is
 * guarded by g_classMutex, and the process counters are atomics.
 */
#include "platform/com/combase.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/com/com_testing.h"

namespace {

using com_testing::Apartment;

// depth is 0 exactly while apartment is None; CoInitializeEx and CoUninitialize change the two
// together.
thread_local com_testing::ThreadState t_state;

std::atomic<unsigned> g_liveApartments{0};
std::atomic<unsigned> g_initializeCalls{0};
std::atomic<unsigned> g_uninitializeCalls{0};
std::atomic<unsigned> g_unbalancedUninitializeCalls{0};

struct ClassEntry {
  CLSID clsid;
  com_testing::CreateFunction create;
  unsigned created;
};

std::mutex g_classMutex;
std::vector<ClassEntry>& Classes() {
  static std::vector<ClassEntry> classes;
  return classes;
}

// The caller holds g_classMutex. The pointer may dangle once the table changes, so it must not
// outlive the lock.
ClassEntry* FindClass(REFCLSID clsid) {
  for (ClassEntry& e : Classes())
    if (e.clsid == clsid) return &e;
  return nullptr;
}

}  // namespace

extern "C" {

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID reserved, DWORD flags) {
  // Counted before the arguments are checked, so refused calls are included and the call counters
  // alone do not give the depth.
  ++t_state.initializeCalls;
  g_initializeCalls.fetch_add(1, std::memory_order_relaxed);
  if (reserved != nullptr) return E_INVALIDARG;
  Apartment wanted;
  // flags must equal one of the two values; further bits combined with them are refused.
  if (flags == COINIT_APARTMENTTHREADED)
    wanted = Apartment::SingleThreaded;
  else if (flags == COINIT_MULTITHREADED)
    wanted = Apartment::MultiThreaded;
  else
    return E_INVALIDARG;
  if (t_state.apartment == Apartment::None) {
    t_state.apartment = wanted;
    t_state.depth = 1;
    g_liveApartments.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
  }
  // A refusal leaves depth alone and must not be paired with CoUninitialize, whereas the S_FALSE
  // below adds a level that must be.
  if (t_state.apartment != wanted) return RPC_E_CHANGED_MODE;
  ++t_state.depth;
  return S_FALSE;
}

void CoUninitialize() {
  ++t_state.uninitializeCalls;
  g_uninitializeCalls.fetch_add(1, std::memory_order_relaxed);
  if (t_state.depth == 0) {
    ++t_state.unbalancedUninitializeCalls;
    g_unbalancedUninitializeCalls.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (--t_state.depth == 0) {
    t_state.apartment = Apartment::None;
    g_liveApartments.fetch_sub(1, std::memory_order_relaxed);
  }
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD /*clsctx*/, REFIID iid,
                         void** ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (t_state.apartment == Apartment::None) return CO_E_NOTINITIALIZED;
  com_testing::CreateFunction create = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_classMutex);
    // Copies the function pointer out, because the entry may move or vanish once the lock is
    // released.
    if (ClassEntry* e = FindClass(clsid)) create = e->create;
  }
  if (create == nullptr) return REGDB_E_CLASSNOTREG;
  // The create function runs outside the lock: it may create objects itself.
  const HRESULT hr = create(outer, iid, ppv);
  if (FAILED(hr)) {
    *ppv = nullptr;
    return hr;
  }
  std::lock_guard<std::mutex> lock(g_classMutex);
  // Looked up again, since the class may have been unregistered meanwhile, in which case nothing
  // is counted. Failed creations do not get here.
  if (ClassEntry* e = FindClass(clsid)) ++e->created;
  return hr;
}
}

namespace com_testing {

void RegisterClass(REFCLSID clsid, CreateFunction create) {
  std::lock_guard<std::mutex> lock(g_classMutex);
  if (ClassEntry* e = FindClass(clsid)) {
    *e = ClassEntry{clsid, create, 0};
    return;
  }
  Classes().push_back(ClassEntry{clsid, create, 0});
}

void UnregisterClass(REFCLSID clsid) {
  std::lock_guard<std::mutex> lock(g_classMutex);
  auto& classes = Classes();
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    if (it->clsid == clsid) {
      classes.erase(it);
      return;
    }
  }
}

unsigned CreateCount(REFCLSID clsid) {
  std::lock_guard<std::mutex> lock(g_classMutex);
  const ClassEntry* e = FindClass(clsid);
  return e != nullptr ? e->created : 0;
}

ThreadState CurrentThreadState() { return t_state; }

// The counters are loaded one by one, so while other threads are making calls the values may not
// belong to a single moment.
ProcessState CurrentProcessState() {
  ProcessState s;
  s.liveApartments = g_liveApartments.load();
  s.initializeCalls = g_initializeCalls.load();
  s.uninitializeCalls = g_uninitializeCalls.load();
  s.unbalancedUninitializeCalls = g_unbalancedUninitializeCalls.load();
  return s;
}

void Reset() {
  {
    std::lock_guard<std::mutex> lock(g_classMutex);
    Classes().clear();
  }
  // The per-thread counters in t_state are not cleared, so afterwards a thread's own counts can
  // exceed the process totals.
  g_initializeCalls.store(0);
  g_uninitializeCalls.store(0);
  g_unbalancedUninitializeCalls.store(0);
}

}  // namespace com_testing
