// The allocation tracker: a diagnostic mode of the allocation entry points,
// switched on for the life of the process by the machine-wide value
// HKLM "SOFTWARE\Quorvel-Tandris\QVProfiler" `TrackMemoryAllocation`.
//
// Every tracked block carries a 456-byte header in front of it (who asked,
// how much, which family, a running id) and, in the guarded modes, zones of
// 0xD0 bytes (or a no-access page) around it; live blocks are kept in a list
// that the allocation report lists as leaks when the module unloads.
//
// The tracker allocates nothing through the entry points it serves: its
// objects live on the stack or in static storage, its index of live blocks
// on the process heap; the index goes with the last live block once the
// tear-down report ran.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"
#include "platform/registry/winreg.h"

// Tracking modes.
constexpr int kTrackingUnread = -1;
constexpr int kTrackingOff = 0;
constexpr int kTrackingHeap = 1;         // process heap, no zones
constexpr int kTrackingGuardPages = 2;   // virtual memory, no-access pages
constexpr int kTrackingHeapZones = 3;    // process heap with zones
constexpr int kTrackingRuntimeZones = 4; // C run-time heap with zones

// Where a tracked block's raw allocation came from.
constexpr DWORD kBlockSourceProcessHeap = 0;
constexpr DWORD kBlockSourceRuntimeHeap = 1;
constexpr DWORD kBlockSourceVirtualMemory = 2;

constexpr DWORD kZoneLength = 384;
constexpr BYTE kZoneFill = 0xD0;
constexpr BYTE kHeaderMagic = 0xAA;

// The block header, which is also the record of the ".mlk" report file:
// little-endian, addresses as 32-bit values (their low halves on a 64-bit
// machine).
struct TrackedBlockHeader {
  BYTE magic;
  BYTE reserved1[3];
  DWORD previous;
  DWORD next;
  DWORD id;
  DWORD size;
  DWORD family;
  DWORD callSiteLow;
  DWORD callSiteHigh;
  BYTE reserved2[8];
  BYTE releasedAfterTearDown;
  BYTE reserved3[3];
  DWORD userBlock;
  DWORD rawBlock;
  DWORD source;
  BYTE underrun;
  BYTE overrun;
  BYTE reserved4[2];
  DWORD postZoneLength;
  DWORD postZone;
  DWORD preZoneLength;
  BYTE preZone[kZoneLength];
};
static_assert(sizeof(TrackedBlockHeader) == 456);
static_assert(offsetof(TrackedBlockHeader, previous) == 4);
static_assert(offsetof(TrackedBlockHeader, id) == 12);
static_assert(offsetof(TrackedBlockHeader, callSiteLow) == 24);
static_assert(offsetof(TrackedBlockHeader, releasedAfterTearDown) == 40);
static_assert(offsetof(TrackedBlockHeader, userBlock) == 44);
static_assert(offsetof(TrackedBlockHeader, source) == 52);
static_assert(offsetof(TrackedBlockHeader, underrun) == 56);
static_assert(offsetof(TrackedBlockHeader, postZoneLength) == 60);
static_assert(offsetof(TrackedBlockHeader, preZoneLength) == 68);
static_assert(offsetof(TrackedBlockHeader, preZone) == 72);

// The full-width facts of a tracked block that the 32-bit header cannot
// hold: the live-list links and the real addresses.  Kept right in front
// of the header, inside the raw allocation.
struct TrackedBlockLinks {
  TrackedBlockLinks* previous;
  TrackedBlockLinks* next;
  BYTE* raw;
  BYTE* user;
  size_t rawLength;  // the committed length of a virtual-memory block
  TrackedBlockHeader* header;
};

// Places blocks on the process heap or the C run-time heap (modes 1, 3, 4).
// One object serves one request or one release.
class CTrackedAllocator {
 public:
  explicit CTrackedAllocator(int mode) : mode_(mode) {}
  virtual ~CTrackedAllocator() = default;
  CTrackedAllocator(const CTrackedAllocator&) = delete;
  CTrackedAllocator& operator=(const CTrackedAllocator&) = delete;

  DWORD CurrentId() const { return header_ != nullptr ? header_->id : 0; }
  DWORD CurrentSize() const { return header_ != nullptr ? header_->size : 0; }
  void* AllocateForCallSite(DWORD size, DWORD callSiteLow, DWORD callSiteHigh, HANDLE heap);
  virtual void* Allocate(DWORD size, HANDLE heap);
  void* CurrentUserBlock() const { return links_ != nullptr ? links_->user : nullptr; }
  // The header of a block that the tracker handed out and that is still
  // live; nullptr for any other address.  Never reads memory around an
  // address it does not know.
  TrackedBlockHeader* HeaderFromUserPointer(const void* user);
  TrackedBlockHeader* CurrentHeader() const { return header_; }
  TrackedBlockLinks* CurrentLinks() const { return links_; }

 protected:
  // Places header and zones in a raw allocation of `rawLength` bytes whose
  // user block must end at or before `limit`.
  void* Place(BYTE* raw, size_t rawLength, BYTE* limit, DWORD size, bool zones, DWORD source);
  int mode_;
  TrackedBlockHeader* header_ = nullptr;
  TrackedBlockLinks* links_ = nullptr;
};

// Mode 2: each block between two no-access pages.
class CGuardPageAllocator : public CTrackedAllocator {
 public:
  using CTrackedAllocator::CTrackedAllocator;
  void* Allocate(DWORD size, HANDLE heap) override;
};

// Reads the settings once for the process and answers whether tracking is
// on.  A missing key or value, or the value 0, keeps tracking off for good.
BOOL ReadMemoryTrackingSettings();

// The allocate and free functions of the entry points when tracking is on.
void* TrackedAllocate(DWORD size, DWORD family, DWORD callSiteLow, DWORD callSiteHigh,
                      DWORD* allocationId);
BOOL TrackedRelease(void** block, DWORD family);

// The one collector: its construction starts the tracker, its destruction
// (at process detach, or when the module unloads) writes the tear-down
// report.  Made by whichever resolver of the entry points runs first.
class QVMemCollector {
 public:
  QVMemCollector();
  ~QVMemCollector();
  QVMemCollector(const QVMemCollector&) = delete;
  QVMemCollector& operator=(const QVMemCollector&) = delete;
  void Report();
};
QVMemCollector* CurrentMemCollector();
// Whether a collector was ever made in this process.
bool MemCollectorStarted();

// What the allocation report needs of the tracker's state.
namespace memtracker {

constexpr WCHAR kSettingsKey[] = u"SOFTWARE\\Quorvel-Tandris\\QVProfiler";
// A REG_DWORD setting of exactly four bytes under the open settings key.
bool ReadSettingDword(HKEY key, const WCHAR* name, DWORD* value);

int Mode();
// The report folder with its trailing "\", or "" when none.
const char* ReportFolder();
DWORD LastAllocationId();
bool TornDown();
// Walks the live blocks, oldest first, under the tracker's lock.
// `visit` answers false to stop.
void ForEachLiveBlock(bool (*visit)(TrackedBlockHeader* header, void* context), void* context);
TrackedBlockHeader* FirstLiveBlock();
// Called by the tear-down report once it has listed the live blocks.
void MarkTornDown();
// A debugger break when a debugger is attached (asked once a process).
void BreakIfDebugged();

}  // namespace memtracker
