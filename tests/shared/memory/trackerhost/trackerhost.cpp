// A process for the allocation tracker's tests.  Before anything else in the
// process allocates, it sets the scene from its environment:
//   QVT_ROOT     host folder that stands for drive C
//   QVT_MODE     TrackMemoryAllocation (absent: no value)
//   QVT_LOG      TrackMemoryLogLocation (a Windows path)
//   QVT_FAIL     TrackMemoryFailSize
//   QVT_DEBUG    host file that receives the debugger output
//   QVT_DEBUGGER "1": a debugger counts as attached
// then runs the scenario named by its first argument and prints what the
// test reads on its standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/paths.h"
#include "platform/base/winerror.h"
#include "platform/kernel/kernel_testing.h"
#include "platform/registry/winreg.h"
#include "shared/memory/memory.h"
#include "shared/memory/memtracker.h"

namespace {

void SetDword(HKEY key, const char16_t* name, const char* text) {
  if (text == nullptr) return;
  const DWORD value = static_cast<DWORD>(std::strtoul(text, nullptr, 10));
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

__attribute__((constructor(101))) void SetScene() {
  if (const char* root = std::getenv("QVT_ROOT")) paths::SetDriveRoot('C', root);
  if (const char* debug = std::getenv("QVT_DEBUG")) kernel_testing::MirrorDebugOutputToFile(debug);
  if (const char* present = std::getenv("QVT_DEBUGGER"))
    kernel_testing::SetDebuggerPresent(std::strcmp(present, "1") == 0);
  if (std::getenv("QVT_MODE") == nullptr) return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel-Tandris\\QVProfiler", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  SetDword(key, u"TrackMemoryAllocation", std::getenv("QVT_MODE"));
  SetDword(key, u"TrackMemoryFailSize", std::getenv("QVT_FAIL"));
  if (const char* log = std::getenv("QVT_LOG")) {
    const std::u16string wide = paths::Utf16(log);
    RegSetValueExW(key, u"TrackMemoryLogLocation", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t)));
  }
  RegCloseKey(key);
}

const TrackedBlockHeader* HeaderOf(const void* user) {
  return reinterpret_cast<const TrackedBlockHeader*>(static_cast<const BYTE*>(user) -
                                                     sizeof(TrackedBlockHeader));
}

// A block given back only after the tear-down report: this object is built
// before the first allocation, so it is destroyed after the collector.
struct LateOwner {
  void* block = nullptr;
  ~LateOwner() {
    if (block == nullptr) return;
    TrackedFree(block);
    std::printf("heap after the last release=%zu\n", kernel_testing::LiveHeapBlocks());
  }
} g_lateOwner;

}  // namespace

// A block of the operator new family, as the module's operator new asks for
// it: the call site is the caller's.
__attribute__((noinline)) void* NewBlock(size_t size) {
  return AllocateBlock(size, kBlockFamilyNew, __builtin_return_address(0));
}

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario == "mode") {
    void* p = TrackedMalloc(8);
    std::printf("mode=%d tracked=%d\n", memtracker::Mode(), IsAllocationTrackingOn());
    TrackedFree(p);
  } else if (scenario == "absent-then-set") {
    void* p = TrackedMalloc(8);
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel-Tandris\\QVProfiler", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    SetDword(key, u"TrackMemoryAllocation", "1");
    RegCloseKey(key);
    void* q = TrackedMalloc(8);
    std::printf("mode=%d tracked=%d\n", memtracker::Mode(), IsAllocationTrackingOn());
    TrackedFree(q);
    TrackedFree(p);
  } else if (scenario == "leak2") {
    void* a = TrackedMalloc(100);
    void* b = NewBlock(200);
    void* c = TrackedMalloc(50);
    TrackedFree(c);
    std::printf("ids=%u,%u\n", HeaderOf(a)->id, HeaderOf(b)->id);
  } else if (scenario == "clean") {
    void* a = TrackedMalloc(100);
    void* b = NewBlock(10);
    ReleaseBlock(b, kBlockFamilyNew);
    TrackedFree(a);
    std::printf("clean\n");
  } else if (scenario == "overrun" || scenario == "underrun") {
    auto* p = static_cast<BYTE*>(TrackedMalloc(10));
    if (scenario == "overrun")
      p[10] = 1;
    else
      p[-1] = 1;
    TrackedFree(p);
    std::printf("released breaks=%u\n", kernel_testing::DebugBreakCount());
  } else if (scenario == "guardpage") {
    auto* p = static_cast<BYTE*>(TrackedMalloc(10));
    const DWORD zone = HeaderOf(p)->postZoneLength;
    std::printf("post=%u\n", zone);
    std::fflush(stdout);
    p[10 + zone - 1] = kZoneFill;  // the last byte of the zone is still ours
    p[10 + zone] = 1;              // the page after it is not
    std::printf("survived\n");
  } else if (scenario == "crossfamily") {
    void* p = TrackedMalloc(32);
    ReleaseBlock(p, kBlockFamilyNew);
    std::printf("kept=%d\n", memtracker::FirstLiveBlock() == HeaderOf(p));
  } else if (scenario == "badrelease") {
    void* p = TrackedMalloc(32);
    TrackedFree(p);
    TrackedFree(p);
    void* foreign = std::malloc(16);
    TrackedFree(foreign);
    std::free(foreign);
    void* q = TrackedMalloc(16);
    std::printf("live=%d\n", memtracker::FirstLiveBlock() == HeaderOf(q));
    TrackedFree(q);
  } else if (scenario == "failsize") {
    void* at = TrackedMalloc(100);
    void* below = TrackedMalloc(99);
    std::printf("at=%d below=%d\n", at != nullptr, below != nullptr);
    TrackedFree(below);
  } else if (scenario == "vfail") {
    kernel_testing::FailVirtualAllocs(1);
    void* p = TrackedMalloc(24);
    std::printf("source=%u post=%u\n", HeaderOf(p)->source, HeaderOf(p)->postZoneLength);
    TrackedFree(p);
  } else if (scenario == "late") {
    g_lateOwner.block = TrackedMalloc(64);
    std::printf("late\n");
  } else {
    std::fprintf(stderr, "unknown scenario\n");
    return 2;
  }
  return 0;
}
