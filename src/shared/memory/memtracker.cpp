/*
 * Serves tracked allocations and releases, putting a header, and in some modes filled zones or
 * no-access pages, around each block. ReadMemoryTrackingSettings fixes the mode; TrackedAllocate
 * then has an allocator object get raw memory, lays it out through Place, and enters the block in
 * an address index and a live list. TrackedRelease finds the address in that index, undoes both
 * entries, checks the zones and frees by the source noted in the header. One recursive lock guards
 * the list, the index and the running id. The collector starts the report and, when it goes,
 * writes the tear-down report.
 */
#include "shared/memory/memtracker.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/debugapi.h"
#include "platform/kernel/memoryapi.h"
#include "platform/loader/libloader.h"
#include "platform/nls/winnls.h"
#include "platform/registry/winreg.h"
#include "shared/memory/memory.h"
#include "shared/memory/memreport.h"

namespace {

constexpr size_t kFolderBytes = 260;

// One lock for the live list and its index.  Recursive, since the listing
// of live blocks formats (and may ask the loader, which never allocates
// through these entry points) while it holds it.  Never destroyed, so that
// releases after the tear-down stay serialised.
pthread_mutex_t g_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// Holds g_lock for a scope. Scopes nest on one thread: TrackedRelease holds the lock while
// HeaderFromUserPointer takes it again.
class ListLock {
 public:
  ListLock() { pthread_mutex_lock(&g_lock); }
  ~ListLock() { pthread_mutex_unlock(&g_lock); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;
};

// Stored with release order after g_folder, g_failSize and g_heap are set, so a thread that loads
// a settled mode with acquire order sees those values too.
std::atomic<int> g_mode{kTrackingUnread};
// Set only in modes 1 and 3. While it is null, CTrackedAllocator::Allocate takes its memory from
// malloc.
HANDLE g_heap = nullptr;
char g_folder[kFolderBytes + 2] = {};
// Requests of this many bytes or more fail on purpose; 0 turns that off.
DWORD g_failSize = 0;
DWORD g_lastId = 0;
TrackedBlockLinks* g_first = nullptr;
TrackedBlockLinks* g_last = nullptr;
bool g_tornDown = false;
std::atomic<QVMemCollector*> g_collector{nullptr};
// Set by the first collector for good: a tracker that has written its
// tear-down report is never started again by a late first release.
std::atomic<bool> g_collectorStarted{false};
DWORD g_pageSize = 0;
bool g_heapFailureListed = false;
bool g_virtualFailureListed = false;
int g_debuggerPresent = -1;  // -1 until asked

// Keeps the low 32 bits for the header's address fields: 0x7F0012345678 becomes 0x12345678. Such a
// value is for records and comparison; the real pointers are in TrackedBlockLinks.
DWORD Low(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

size_t RoundUpTo16(size_t n) { return (n + 15) / 16 * 16; }

// --- Index of live user blocks -------------------------------------------
// Open addressing over the process heap; key 0 is a free slot, 1 a slot
// whose block was released.

struct IndexSlot {
  uintptr_t key;
  TrackedBlockLinks* links;
};

// Guarded by g_lock. At most half of the slots are in use, released ones included, so a probe
// always ends at a free slot.
IndexSlot* g_slots = nullptr;
size_t g_capacity = 0;  // a power of two
size_t g_used = 0;      // keys and released slots

constexpr uintptr_t kFreeSlot = 0;
constexpr uintptr_t kReleasedSlot = 1;

// User blocks start on a multiple of 16, so the low four bits carry nothing and are shifted out.
// The caller masks the result to the capacity.
size_t SlotOf(uintptr_t key) { return (key >> 4) * 0x9E3779B97F4A7C15ull; }

// Makes the first table of 1024 slots or doubles the present one. Released slots are not carried
// over, so g_used falls back to the number of live keys. When HeapAlloc fails the old table stays
// as it was.
bool Grow() {
  const size_t capacity = g_capacity == 0 ? 1024 : g_capacity * 2;
  auto* slots = static_cast<IndexSlot*>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, capacity * sizeof(IndexSlot)));
  if (slots == nullptr) return false;
  size_t used = 0;
  for (size_t i = 0; i < g_capacity; ++i) {
    if (g_slots[i].key <= kReleasedSlot) continue;
    size_t j = SlotOf(g_slots[i].key) & (capacity - 1);
    while (slots[j].key != kFreeSlot) j = (j + 1) & (capacity - 1);
    slots[j] = g_slots[i];
    ++used;
  }
  if (g_slots != nullptr) HeapFree(GetProcessHeap(), 0, g_slots);
  g_slots = slots;
  g_capacity = capacity;
  g_used = used;
  return true;
}

bool IndexInsert(TrackedBlockLinks* links) {
  // With 1024 slots, 512 entries fit; the next insert sees 513 * 2 = 1026 > 1024 and grows first.
  // A capacity of 0 also lands here, so the mask below never works on an empty table.
  if ((g_used + 1) * 2 > g_capacity && !Grow()) return false;
  const auto key = reinterpret_cast<uintptr_t>(links->user);
  size_t j = SlotOf(key) & (g_capacity - 1);
  while (g_slots[j].key > kReleasedSlot) j = (j + 1) & (g_capacity - 1);
  // A reused released slot was already counted, so only a free slot raises the count.
  if (g_slots[j].key == kFreeSlot) ++g_used;
  g_slots[j] = IndexSlot{key, links};
  return true;
}

// The index goes with the last live block once the tear-down report ran:
// nothing can be given back through it any more, and a module that is
// loaded and unloaded again must not leave one index per load behind.  An
// allocation after that makes a new one.
void IndexFreeWhenDone() {
  if (!g_tornDown || g_first != nullptr || g_slots == nullptr) return;
  HeapFree(GetProcessHeap(), 0, g_slots);
  g_slots = nullptr;
  g_capacity = 0;
  g_used = 0;
}

// Probes past released slots, since a key inserted behind one must stay reachable, and stops at
// the first free slot. Addresses 0 and 1 are refused because they are the slot markers.
IndexSlot* IndexFind(const void* user) {
  const auto key = reinterpret_cast<uintptr_t>(user);
  if (g_capacity == 0 || key <= kReleasedSlot) return nullptr;
  size_t j = SlotOf(key) & (g_capacity - 1);
  for (size_t probes = 0; probes < g_capacity; ++probes, j = (j + 1) & (g_capacity - 1)) {
    if (g_slots[j].key == key) return &g_slots[j];
    if (g_slots[j].key == kFreeSlot) return nullptr;
  }
  return nullptr;
}

// --- Live list -------------------------------------------------------------

void Append(TrackedBlockLinks* links) {
  links->previous = g_last;
  links->next = nullptr;
  // The header repeats the neighbours as 32-bit values for the report record; the walk itself uses
  // the full pointers in the links.
  links->header->previous = g_last != nullptr ? Low(g_last->header) : 0;
  links->header->next = 0;
  if (g_last != nullptr) {
    g_last->next = links;
    g_last->header->next = Low(links->header);
  } else {
    g_first = links;
  }
  g_last = links;
}

// Takes the block out of the list and mends both neighbours' headers. The links lie inside the raw
// allocation, so this must come before the memory is freed.
void Unlink(TrackedBlockLinks* links) {
  if (links->previous != nullptr) {
    links->previous->next = links->next;
    links->previous->header->next = links->next != nullptr ? Low(links->next->header) : 0;
  } else {
    g_first = links->next;
  }
  if (links->next != nullptr) {
    links->next->previous = links->previous;
    links->next->header->previous =
        links->previous != nullptr ? Low(links->previous->header) : 0;
  } else {
    g_last = links->previous;
  }
  links->previous = links->next = nullptr;
  links->header->previous = links->header->next = 0;
}

// --- Debugger --------------------------------------------------------------

bool DebuggerPresent() {
  if (g_debuggerPresent < 0) {
    using IsDebuggerPresentFn = BOOL (*)();
    auto present =
        GetProcAddressAs<IsDebuggerPresentFn>(GetModuleHandleW(u"kernel32.dll"), "IsDebuggerPresent");
    // A missing export counts as no debugger. The answer is kept, so a debugger attached later
    // goes unnoticed.
    g_debuggerPresent = present != nullptr && present() ? 1 : 0;
  }
  return g_debuggerPresent == 1;
}

void BreakIfDebugged() {
  if (DebuggerPresent()) DebugBreak();
}

// --- Settings --------------------------------------------------------------


void ReadReportFolder(HKEY key) {
  BYTE raw[kFolderBytes + 2] = {};
  DWORD type = 0;
  DWORD bytes = kFolderBytes;
  g_folder[0] = 0;
  if (RegQueryValueExW(key, u"TrackMemoryLogLocation", nullptr, &type, raw, &bytes) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || bytes == 0)
    return;
  char folder[kFolderBytes + 2] = {};
  // Text whose first or second byte is zero is taken as UTF-16, as "C:" would be stored 43 00 3A
  // 00; anything else is copied as single-byte text.
  if (raw[0] == 0 || raw[1] == 0) {
    // UTF-16 text: at most 130 units fit the 260 bytes read.
    WCHAR wide[kFolderBytes / 2 + 1] = {};
    std::memcpy(wide, raw, bytes / 2 * 2);
    if (WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, wide, -1, folder, kFolderBytes, nullptr,
                            nullptr) == 0)
      return;
  } else {
    std::memcpy(folder, raw, bytes);
  }
  folder[kFolderBytes - 1] = 0;
  const size_t length = std::strlen(folder);
  if (length == 0) return;
  // The length is at most 259, so the backslash and the new terminator land at 259 and 260 at the
  // latest, inside the 262-byte buffer.
  folder[length] = '\\';
  folder[length + 1] = 0;
  // Only a missing parent directory switches to the temp folder. Other failures, such as a folder
  // that already exists, keep the configured path.
  if (!CreateDirectoryA(folder, nullptr) && GetLastError() == ERROR_PATH_NOT_FOUND) {
    const DWORD temp = GetTempPathA(kFolderBytes - 1, folder);
    if (temp == 0 || temp >= kFolderBytes - 1) folder[0] = 0;
  }
  std::memcpy(g_folder, folder, sizeof(folder));
}

// --- Placement ---------------------------------------------------------------

void FirstFailure(bool* listed) {
  if (*listed) return;
  *listed = true;
  DumpLiveAllocations();
}

// Looks for changed fill bytes on both sides and reports once, after both scans, so one record can
// carry both flags. It needs the block still allocated, as header, links and zones all lie inside
// it.
void CheckGuardZones(TrackedBlockHeader* header, TrackedBlockLinks* links) {
  const BYTE* pre = header->preZone;
  for (DWORD i = 0; i < header->preZoneLength && i < kZoneLength; ++i) {
    if (pre[i] != kZoneFill) {
      header->underrun = 1;
      BreakIfDebugged();
      break;
    }
  }
  // Starts right behind the requested size, not at the next multiple of 16, so even a write one
  // byte too far is seen.
  const BYTE* post = links->user + header->size;
  for (DWORD i = 0; i < header->postZoneLength; ++i) {
    if (post[i] != kZoneFill) {
      header->overrun = 1;
      BreakIfDebugged();
      break;
    }
  }
  if (header->underrun != 0 || header->overrun != 0) ReportAllocation(header, kReportAccessViolation);
}

// Goes by the source in the header, not by the mode, because a guard-page request may have fallen
// back to malloc. The links die with the raw block and must not be used afterwards.
void FreeBySource(TrackedBlockLinks* links, DWORD source) {
  switch (source) {
    case kBlockSourceProcessHeap:
      HeapFree(GetProcessHeap(), 0, links->raw);
      break;
    case kBlockSourceRuntimeHeap:
      std::free(links->raw);
      break;
    case kBlockSourceVirtualMemory:
      if (!VirtualFree(links->raw, 0, MEM_RELEASE)) DumpLiveAllocations();
      break;
    default:
      BreakIfDebugged();
      break;
  }
}

}  // namespace

// --- Allocators ----------------------------------------------------------------

void* CTrackedAllocator::Place(BYTE* raw, size_t rawLength, BYTE* limit, DWORD size, bool zones,
                               DWORD source) {
  // Works backwards from the limit. For 100 bytes with zones, a 16-aligned raw block of 1008 bytes
  // gives limit 624, end 524, user 512 and slack 12. The rear zone is then 384 + 12 = 396 bytes
  // and ends exactly at 1008.
  BYTE* end = limit - size;
  BYTE* user = reinterpret_cast<BYTE*>(reinterpret_cast<uintptr_t>(end) / 16 * 16);
  const size_t slack = static_cast<size_t>(end - user);
  BYTE* headerAt = user - sizeof(TrackedBlockHeader);
  BYTE* linksAt = headerAt - sizeof(TrackedBlockLinks);
  // Header and links take 504 bytes in front of the user block and must not start before the raw
  // allocation; in the example above they start at offset 8.
  if (linksAt < raw || reinterpret_cast<uintptr_t>(linksAt) % alignof(TrackedBlockLinks) != 0) {
    BreakIfDebugged();
    return nullptr;
  }
  auto* header = reinterpret_cast<TrackedBlockHeader*>(headerAt);
  std::memset(header, 0, sizeof(*header));
  header->magic = kHeaderMagic;
  header->preZoneLength = kZoneLength;
  // Without zones postZoneLength stays 0, which is how TrackedRelease knows to skip the check;
  // preZoneLength is set either way.
  if (zones) {
    header->postZoneLength = static_cast<DWORD>(kZoneLength + slack);
    header->postZone = Low(user + size);
    std::memset(header->preZone, kZoneFill, kZoneLength);
    std::memset(user + size, kZoneFill, header->postZoneLength);
  }
  header->userBlock = Low(user);
  header->rawBlock = Low(raw);
  // Needs g_lock held, which TrackedAllocate sees to.
  header->id = ++g_lastId;
  header->size = size;
  header->source = source;
  auto* links = reinterpret_cast<TrackedBlockLinks*>(linksAt);
  *links = TrackedBlockLinks{nullptr, nullptr, raw, user, rawLength, header};
  header_ = header;
  links_ = links;
  return user;
}

void* CTrackedAllocator::Allocate(DWORD size, HANDLE heap) {
  if (size == 0) return nullptr;
  const bool zones = mode_ == kTrackingHeapZones || mode_ == kTrackingRuntimeZones;
  // Widened to size_t before adding, so a size near the DWORD limit does not wrap. The 16 extra
  // bytes in the total leave room for rounding the user address down: 100 bytes with zones need
  // 988, rounded to 992, plus 16 is 1008.
  const size_t need = size_t{size} + sizeof(TrackedBlockHeader) + sizeof(TrackedBlockLinks) +
                      (zones ? kZoneLength : 0);
  const size_t total = RoundUpTo16(need) + 16;
  BYTE* raw = nullptr;
  DWORD source = kBlockSourceRuntimeHeap;
  if ((mode_ == kTrackingHeap || mode_ == kTrackingHeapZones) && heap != nullptr) {
    // Process-heap blocks come zero-filled; malloc blocks do not.
    raw = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, total));
    source = kBlockSourceProcessHeap;
  } else {
    raw = static_cast<BYTE*>(std::malloc(total));
  }
  if (raw == nullptr) {
    FirstFailure(&g_heapFailureListed);
    return nullptr;
  }
  void* user = Place(raw, total, raw + total - (zones ? kZoneLength : 0), size, zones, source);
  if (user == nullptr) {
    if (source == kBlockSourceProcessHeap)
      HeapFree(heap, 0, raw);
    else
      std::free(raw);
  }
  return user;
}

void* CGuardPageAllocator::Allocate(DWORD size, HANDLE heap) {
  if (mode_ != kTrackingGuardPages) return nullptr;
  if (g_pageSize == 0) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    g_pageSize = info.dwPageSize;
  }
  if (g_pageSize == 0 || size == 0) return nullptr;
  const size_t page = g_pageSize;
  const size_t body = RoundUpTo16(size_t{size} + sizeof(TrackedBlockHeader) +
                                  sizeof(TrackedBlockLinks) + kZoneLength) +
                      16;
  // Whole pages, at least one. With 4096-byte pages a 100-byte request has a body of 1008 and a
  // span of 4096, so three pages are reserved and only the middle one becomes accessible.
  const size_t span = (body / page + 1) * page;
  auto* base = static_cast<BYTE*>(VirtualAlloc(nullptr, span + 2 * page, MEM_COMMIT | MEM_RESERVE,
                                               PAGE_NOACCESS));
  DWORD old = 0;
  if (base == nullptr || !VirtualProtect(base + page, span, PAGE_READWRITE, &old)) {
    FirstFailure(&g_virtualFailureListed);
    if (base != nullptr && !VirtualFree(base, 0, MEM_RELEASE)) BreakIfDebugged();
    // A plain C run-time block without zones takes its place.
    CTrackedAllocator fallback(kTrackingHeap);
    void* user = fallback.Allocate(size, nullptr);
    // AllocateForCallSite and TrackedAllocate read header and links from this object, so the
    // fallback's must be copied over.
    header_ = fallback.CurrentHeader();
    links_ = fallback.CurrentLinks();
    return user;
  }
  (void)heap;
  // The limit leaves one zone before the rear no-access page. The zone plus slack ends at that
  // page, so a write beyond the zone faults at once, while a shorter overrun shows only at
  // release.
  return Place(base, span + 2 * page, base + page + span - kZoneLength, size, true,
               kBlockSourceVirtualMemory);
}

void* CTrackedAllocator::AllocateForCallSite(DWORD size, DWORD callSiteLow, DWORD callSiteHigh,
                                             HANDLE heap) {
  void* user = Allocate(size, heap);
  if (user != nullptr) {
    header_->callSiteLow = callSiteLow;
    header_->callSiteHigh = callSiteHigh;
  }
  return user;
}

// Asks the index before touching any header, so an unknown address yields nullptr without being
// read. The result stays valid only while the block is live; TrackedRelease holds the lock around
// the call for that reason.
TrackedBlockHeader* CTrackedAllocator::HeaderFromUserPointer(const void* user) {
  ListLock lock;
  header_ = nullptr;
  links_ = nullptr;
  IndexSlot* slot = IndexFind(user);
  if (slot == nullptr) return nullptr;
  TrackedBlockLinks* links = slot->links;
  if (links->user != user || links->header->userBlock != Low(user)) return nullptr;
  links_ = links;
  header_ = links->header;
  return header_;
}

// --- Settings and the two functions ---------------------------------------------

BOOL ReadMemoryTrackingSettings() {
  int mode = g_mode.load(std::memory_order_acquire);
  if (mode == kTrackingUnread) {
    ListLock lock;
    mode = g_mode.load(std::memory_order_relaxed);
    if (mode == kTrackingUnread) {
      // The first read fixes the mode for the process: blocks of one road
      // are never given back through the other.
      mode = kTrackingOff;
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, memtracker::kSettingsKey, 0, KEY_READ, &key) ==
          ERROR_SUCCESS) {
        DWORD value = 0;
        if (memtracker::ReadSettingDword(key, u"TrackMemoryAllocation", &value) && value != 0) {
          // Any other nonzero value, 1 or 7 for instance, selects the plain process heap.
          mode = value == 2 ? kTrackingGuardPages
                 : value == 3 ? kTrackingHeapZones
                 : value == 4 ? kTrackingRuntimeZones
                              : kTrackingHeap;
          ReadReportFolder(key);
          DWORD fail = 0;
          if (memtracker::ReadSettingDword(key, u"TrackMemoryFailSize", &fail)) g_failSize = fail;
        }
        RegCloseKey(key);
      }
      if ((mode == kTrackingHeap || mode == kTrackingHeapZones) && g_heap == nullptr)
        g_heap = GetProcessHeap();
      g_mode.store(mode, std::memory_order_release);
    }
  }
  return mode >= kTrackingHeap ? TRUE : FALSE;
}

void* TrackedAllocate(DWORD size, DWORD family, DWORD callSiteLow, DWORD callSiteHigh,
                      DWORD* allocationId) {
  // With a limit of 1000, a request of 999 bytes goes on and one of 1000 gets nullptr, without
  // using up an id.
  if (g_failSize != 0 && size >= g_failSize) return nullptr;
  const int mode = g_mode.load(std::memory_order_acquire);
  CGuardPageAllocator guarded(mode);
  CTrackedAllocator plain(mode);
  CTrackedAllocator& allocator = mode == kTrackingGuardPages ? guarded : plain;
  ListLock lock;  // the running id and the list change together
  void* user = allocator.AllocateForCallSite(size, callSiteLow, callSiteHigh, g_heap);
  if (user == nullptr) return nullptr;
  TrackedBlockLinks* links = allocator.CurrentLinks();
  links->header->family = family;
  // Indexed before it joins the list, so a failure here only has to free the memory.
  if (!IndexInsert(links)) {
    // Without a place in the index the block could never be given back.
    FreeBySource(links, links->header->source);
    FirstFailure(&g_heapFailureListed);
    return nullptr;
  }
  if (allocationId != nullptr) *allocationId = links->header->id;
  Append(links);
  return user;
}

BOOL TrackedRelease(void** block, DWORD family) {
  if (block == nullptr || *block == nullptr) return FALSE;
  CTrackedAllocator allocator(g_mode.load(std::memory_order_acquire));
  ListLock lock;
  TrackedBlockHeader* header = allocator.HeaderFromUserPointer(*block);
  if (header == nullptr || header->family != family) {
    // Not a live tracked block, or given back through the other family:
    // it stays as it is (a live one is reported as a leak later).
    BreakIfDebugged();
    ReportInvalidRelease(*block, family, header != nullptr);
    return FALSE;
  }
  TrackedBlockLinks* links = allocator.CurrentLinks();
  // Marked as released rather than free, since a free slot would cut the probe path to keys stored
  // behind it.
  IndexFind(*block)->key = kReleasedSlot;
  Unlink(links);
  // Comes after Unlink, so that an empty list means this was the last block, and before the free,
  // since the report still reads the header.
  if (g_tornDown) ReportReleaseAfterTearDown(header, g_first == nullptr);
  if (header->postZoneLength != 0) CheckGuardZones(header, links);
  FreeBySource(links, header->source);
  IndexFreeWhenDone();
  return FALSE;
}

// --- Collector ---------------------------------------------------------------------

QVMemCollector::QVMemCollector() {
  if (ReadMemoryTrackingSettings()) StartAllocationReport();
  {
    ListLock lock;
    g_tornDown = false;
  }
  DisarmReleasesAfterTearDown();
  g_collector.store(this);
  g_collectorStarted.store(true);
}

QVMemCollector::~QVMemCollector() { Report(); }

// The live blocks are reported first, then the tracker is marked as torn down, so that later
// releases are recorded one by one.
void QVMemCollector::Report() {
  if (ReadMemoryTrackingSettings()) ReportTearDown();
  memtracker::MarkTornDown();
  g_collector.store(nullptr);
}

QVMemCollector* CurrentMemCollector() { return g_collector.load(); }
bool MemCollectorStarted() { return g_collectorStarted.load(); }

namespace memtracker {

// The settings are read with the registry's own call into a DWORD on the
// stack: the sized readers allocate through the entry points that the
// tracker is about to serve.
bool ReadSettingDword(HKEY key, const WCHAR* name, DWORD* value) {
  DWORD type = 0;
  DWORD bytes = sizeof(DWORD);
  DWORD read = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &bytes) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || bytes != sizeof(DWORD))
    return false;
  *value = read;
  return true;
}

int Mode() { return g_mode.load(); }
const char* ReportFolder() { return g_folder; }
DWORD LastAllocationId() { return g_lastId; }

bool TornDown() {
  ListLock lock;
  return g_tornDown;
}

void ForEachLiveBlock(bool (*visit)(TrackedBlockHeader* header, void* context), void* context) {
  ListLock lock;
  for (TrackedBlockLinks* l = g_first; l != nullptr;) {
    // Fetched before the visit, so the visitor may release the block it was given.
    TrackedBlockLinks* next = l->next;
    if (!visit(l->header, context)) break;
    l = next;
  }
}

TrackedBlockHeader* FirstLiveBlock() {
  ListLock lock;
  return g_first != nullptr ? g_first->header : nullptr;
}

// The leading :: reaches the file's own helper; without it the function would call itself.
void BreakIfDebugged() { ::BreakIfDebugged(); }

// Does nothing while tracking is off. With no live blocks left the index is freed here; otherwise
// the last TrackedRelease does it.
void MarkTornDown() {
  ListLock lock;
  if (ReadMemoryTrackingSettings()) {
    g_tornDown = true;
    ArmReleasesAfterTearDown();
    IndexFreeWhenDone();
  }
}

}  // namespace memtracker
