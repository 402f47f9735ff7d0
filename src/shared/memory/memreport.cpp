/*
 * Turns the headers of tracked blocks into leak, guard-zone and in-use records for a pair of files
 * and the debugger output. ReportAllocation is the main path: it finds the module of the call
 * site, opens the files on the first record, writes the raw header and then the formatted line.
 * StartAllocationReport must run first for records to carry function and source names, since it
 * opens the symbol session. ReportTearDown ends that session but keeps the files open while blocks
 * stay live, so that ReportReleaseAfterTearDown adds to the same pair. File handles, symbol
 * session and module cache are shared state without a lock here.
 */
#include "shared/memory/memreport.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/dbghelp/dbghelp.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/debugapi.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/memoryapi.h"
#include "platform/loader/libloader.h"
#include "platform/registry/winreg.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/time/systime.h"

namespace {

constexpr char kStarLine[] = "****!!!!****!!!!****!!!!****";
constexpr char kReportBanner[] = "\r\n******* Leak Report *******\r\n";
// The symbol store appended to the search path on request.
constexpr char kSymbolServerPath[] = "srv*C:\\Symbols";
constexpr size_t kPathBytes = 260;
constexpr size_t kOwnPathBytes = 512;
constexpr size_t kBaseNameBytes = 520;
constexpr int kNameClashTries = 100;

// Report files: nullptr until opened; INVALID_HANDLE_VALUE when one could
// not be created (it then counts as set and every write skips it).
HANDLE g_recordFile = nullptr;
HANDLE g_textFile = nullptr;

char g_imagePath[kPathBytes] = {};
// Set before the lookup and whatever its result, so a failed lookup is not repeated until
// ReportTearDown clears the flag.
bool g_imagePathRead = false;
char g_ownModule[kOwnPathBytes] = {};

// The last memory region that GetModuleNameOfAddress queried, with the path of its module. The
// allocation base is kept apart from the region start because a module spans several regions:
// moving to another region of the same module refreshes the range but not the path.
struct ModuleCache {
  const void* regionStart = nullptr;
  SIZE_T regionSize = 0;
  const void* base = nullptr;
  char path[kPathBytes] = {};
} g_moduleCache;

// The debug-information session on a handle of the own process; at most
// one.
struct SymbolResolver {
  HANDLE process = nullptr;
  bool live = false;
} g_resolver;

bool g_releaseBannerArmed = false;

void Debug(const char* text) { OutputDebugStringA(text); }

void DebugBanner(const char* middle) {
  Debug("\r\n");
  Debug(kStarLine);
  Debug(middle);
  Debug(kStarLine);
  Debug("\r\n");
}

// Both "not opened" and "could not be created" are skipped here, so callers write without checking
// the handles. A failed write is ignored.
void WriteTo(HANDLE file, const void* bytes, DWORD count) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes, count, &written, nullptr);
}

// Going back to nullptr, not INVALID_HANDLE_VALUE, lets OpenLeakReportFiles make a fresh pair for
// a later record.
void CloseReportFiles() {
  for (HANDLE* file : {&g_recordFile, &g_textFile}) {
    if (*file != nullptr && *file != INVALID_HANDLE_VALUE) CloseHandle(*file);
    *file = nullptr;
  }
}

const char* FileNameOf(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash != nullptr ? slash + 1 : path;
}

const char* ImagePath() {
  if (!g_imagePathRead) {
    g_imagePathRead = true;
    const DWORD n = GetModuleFileNameA(nullptr, g_imagePath, kPathBytes);
    // A path that fills the buffer may have been cut, so 259 characters or more count as a failed
    // lookup and leave an empty string.
    if (n == 0 || n >= kPathBytes - 1) g_imagePath[0] = 0;
  }
  return g_imagePath;
}

void StartSymbolResolver() {
  if (g_resolver.live) return;
  SymSetOptions(SymGetOptions() | SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_DEBUG);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
  if (process == nullptr) return;
  if (!SymInitialize(process, nullptr, TRUE)) {
    CloseHandle(process);
    return;
  }
  // The session counts as live from here on; whatever fails in the search path steps below leaves
  // it usable with its default path.
  g_resolver.process = process;
  g_resolver.live = true;

  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, memtracker::kSettingsKey, 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return;
  DWORD append = 0;
  const bool on = memtracker::ReadSettingDword(key, u"AppendKTRSymbolServerPath", &append) &&
                  append != 0;
  RegCloseKey(key);
  if (!on) return;
  char current[kOwnPathBytes] = {};
  char combined[kOwnPathBytes] = {};
  if (!SymGetSearchPath(process, current, sizeof(current))) return;
  const int n = std::snprintf(combined, sizeof(combined), "%s;%s", current, kSymbolServerPath);
  // A current path of "C:\a" becomes "C:\a;srv*C:\Symbols". A result that does not fit the 512
  // bytes is dropped, and the path stays as it was rather than being cut.
  if (n > 0 && static_cast<size_t>(n) < sizeof(combined)) SymSetSearchPath(process, combined);
}

// The session is identified by the process handle, so the cleanup has to come before the handle is
// closed.
void StopSymbolResolver() {
  if (!g_resolver.live) return;
  SymCleanup(g_resolver.process);
  CloseHandle(g_resolver.process);
  g_resolver = SymbolResolver{};
}

// Joins the two 32-bit halves that the header stores: high 0x1 and low 0x10 give 0x100000010. The
// widening comes before the shift, as a 32-bit value cannot be shifted by 32.
DWORD64 CallSiteOf(const TrackedBlockHeader* header) {
  return (DWORD64{header->callSiteHigh} << 32) | header->callSiteLow;
}

// Creates `path` exclusively; a name that exists (or a link in its place)
// is never opened.
HANDLE CreateExclusive(const char* path) {
  return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool Exists(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// Carried through the walk of the live list by DumpLiveAllocations. The one module path, taken
// from the first block, is printed on every line.
struct DumpState {
  const char* modulePath;
  unsigned long long count;
  unsigned long long bytes;
};

bool DumpOne(TrackedBlockHeader* header, void* context) {
  auto* state = static_cast<DumpState*>(context);
  char line[kAllocationRecordBytes];
  if (FormatAllocationRecord(state->modulePath, header, kReportInUse, line)) Debug(line);
  ++state->count;
  state->bytes += header->size;
  // Returning true keeps ForEachLiveBlock going; false would end the walk.
  return true;
}

struct TearDownState {
  unsigned long long total;
};

bool ReportLeak(TrackedBlockHeader* header, void* context) {
  static_cast<TearDownState*>(context)->total += header->size;
  ReportAllocation(header, kReportLeak);
  return true;
}

}  // namespace

// Also finds the path of the module that contains this very function, by asking the loader which
// module holds its address. The reference count is left unchanged, so the lookup does not keep the
// module loaded.
void StartAllocationReport() {
  StartSymbolResolver();
  HMODULE own = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&StartAllocationReport), &own)) {
    const DWORD n = GetModuleFileNameA(own, g_ownModule, kOwnPathBytes);
    if (n == 0 || n >= kOwnPathBytes) g_ownModule[0] = 0;
  }
}

// Fills in what the symbol session can tell about the call site and prints the header's fields
// around it. Each lookup may fail on its own and then leaves its field empty or 0, so a block
// without symbols still gets a line.
bool FormatAllocationRecord(const char* modulePath, const TrackedBlockHeader* header, int kind,
                            char (&line)[kAllocationRecordBytes]) {
  if (header == nullptr) return false;
  char function[kPathBytes] = {};
  char file[kPathBytes] = {};
  DWORD lineNumber = 0;
  if (g_resolver.live) {
    // The symbol name is written directly behind the structure, so the buffer adds room for the
    // 2000 characters announced in MaxNameLen.
    alignas(SYMBOL_INFO) BYTE symbolBytes[sizeof(SYMBOL_INFO) + 2000] = {};
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(symbolBytes);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 2000;
    DWORD64 displacement = 0;
    // A name of 260 characters or more is left out whole instead of being cut to fit.
    if (SymFromAddr(g_resolver.process, CallSiteOf(header), &displacement, symbol) &&
        std::strlen(symbol->Name) < kPathBytes)
      std::strcpy(function, symbol->Name);
    IMAGEHLP_LINE64 where{};
    where.SizeOfStruct = sizeof(where);
    DWORD lineDisplacement = 0;
    if (SymGetLineFromAddr64(g_resolver.process, CallSiteOf(header), &lineDisplacement, &where)) {
      lineNumber = where.LineNumber;
      if (where.FileName != nullptr && std::strlen(where.FileName) < kPathBytes)
        std::strcpy(file, where.FileName);
    }
  }
  const char* module = modulePath != nullptr ? FileNameOf(modulePath) : "";
  const auto headerAddress = static_cast<DWORD>(reinterpret_cast<uintptr_t>(header));
  const int id = static_cast<int>(header->id);
  const int size = static_cast<int>(header->size);
  int n = -1;
  switch (kind) {
    case kReportLeak:
      n = std::snprintf(line, sizeof(line),
                        "MemoryLeak module=\"%s\" id=\"%d\" size=\"%d\" release=\"%d\" "
                        "function=\"%s\" file=\"%s\" line=\"%d\" overrun=\"%d\" "
                        "underrun=\"%d\"\r\n",
                        module, id, size, header->releasedAfterTearDown, function, file,
                        static_cast<int>(lineNumber), header->overrun, header->underrun);
      break;
    case kReportAccessViolation:
    case kReportInUse:
      n = std::snprintf(line, sizeof(line),
                        "%s allocPtr=\"0x%X\" memHdrPtr=\"0x%X\" module=\"%s\" id=\"%d\" "
                        "size=\"%d\" function=\"%s\" file=\"%s\" line=\"%d\" overrun=\"%d\" "
                        "underrun=\"%d\"\r\n",
                        kind == kReportAccessViolation ? "MemoryAccessViolation" : "MemoryInUse",
                        header->rawBlock, headerAddress, module, id, size, function, file,
                        static_cast<int>(lineNumber), header->overrun, header->underrun);
      break;
    default:
      return false;
  }
  // A line that would not fit into the 1024 bytes answers false, so callers never print a record
  // cut in the middle.
  return n > 0 && static_cast<size_t>(n) < sizeof(line);
}

// The result points into the module cache or at this module's own path, so a later call may
// overwrite it. Neighbouring call sites are answered from the cache without a query.
const char* GetModuleNameOfAddress(DWORD64 callSite) {
  const auto* address = reinterpret_cast<const BYTE*>(static_cast<uintptr_t>(callSite));
  const auto* start = static_cast<const BYTE*>(g_moduleCache.regionStart);
  // The end is exclusive: a region at 0x10001000 of size 0x5000 covers addresses up to 0x10005FFF.
  if (start == nullptr || address < start || address >= start + g_moduleCache.regionSize) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(address, &info, sizeof(info)) != 0) {
      g_moduleCache.regionStart = info.BaseAddress;
      g_moduleCache.regionSize = info.RegionSize;
      if (info.AllocationBase != g_moduleCache.base) {
        g_moduleCache.base = info.AllocationBase;
        // The allocation base of a loaded module is its module handle. For memory that belongs to
        // no module the lookup fails, the path becomes empty and this module's own path is
        // returned.
        const DWORD n = GetModuleFileNameA(static_cast<HMODULE>(info.AllocationBase),
                                           g_moduleCache.path, kPathBytes);
        if (n == 0 || n >= kPathBytes - 1) g_moduleCache.path[0] = 0;
      }
    }
  }
  return g_moduleCache.path[0] != 0 ? g_moduleCache.path : g_ownModule;
}

void StoreLeakLogLocation(const char* path) {
  // Nothing is stored or announced once the collector is gone, so a pair first opened by a late
  // release leaves the registry value alone.
  if (CurrentMemCollector() == nullptr) return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Quorvel-Tandris\\XPS-Drv", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) == ERROR_SUCCESS) {
    // Stored as raw bytes without a terminating zero; a reader has to go by the size of the value.
    RegSetValueExW(key, u"LeakedModule", 0, REG_BINARY, reinterpret_cast<const BYTE*>(path),
                   static_cast<DWORD>(std::strlen(path)));
    RegCloseKey(key);
  }
  Debug("Logging memory leak information to:\r\n");
  Debug(path);
  Debug("\r\n");
}

BOOL OpenLeakReportFiles(const char* modulePath) {
  // INVALID_HANDLE_VALUE also counts as set. After a failed creation the later records skip the
  // files without trying again, until CloseReportFiles resets both handles.
  if (g_recordFile != nullptr && g_textFile != nullptr) return TRUE;
  if (modulePath == nullptr || modulePath[0] == 0) return FALSE;
  char folder[kPathBytes] = {};
  if (memtracker::ReportFolder()[0] != 0) {
    std::snprintf(folder, sizeof(folder), "%s", memtracker::ReportFolder());
  } else {
    const DWORD n = GetTempPathA(kPathBytes - 1, folder);
    if (n == 0 || n >= kPathBytes - 1) folder[0] = 0;
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char stamp[32] = {};
  // The parts after the year are padded to two digits, so 9:05:07 ends the stamp with 090507 and
  // names sort by time.
  std::snprintf(stamp, sizeof(stamp), "%d%02d%02d%02d%02d%02d", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  char pid[16] = {};
  std::snprintf(pid, sizeof(pid), "%d", static_cast<int>(GetCurrentProcessId()));
  char base[kBaseNameBytes] = {};
  int n = std::snprintf(base, sizeof(base), "%s%s%s%s%s%s%s%s", folder, FileNameOf(ImagePath()),
                        "_", FileNameOf(modulePath), "_", pid, "_", stamp);
  // A base name that does not fit is given up for good by marking both files as failed; the
  // debugger output still gets the records.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(base)) {
    g_recordFile = g_textFile = INVALID_HANDLE_VALUE;
    return TRUE;
  }
  // Both files are made anew under one base name; on a clash with files
  // left by an earlier report a counter is added.
  char record[kBaseNameBytes + 16] = {};
  char text[kBaseNameBytes + 16] = {};
  HANDLE recordFile = INVALID_HANDLE_VALUE;
  HANDLE textFile = INVALID_HANDLE_VALUE;
  // The first try has no suffix, the following ones add "_1" to "_99". If all 100 names clash,
  // both handles stay invalid.
  for (int attempt = 0; attempt < kNameClashTries; ++attempt) {
    char suffix[16] = {};
    if (attempt > 0) std::snprintf(suffix, sizeof(suffix), "_%d", attempt);
    std::snprintf(record, sizeof(record), "%s%s.mlk", base, suffix);
    std::snprintf(text, sizeof(text), "%s%s.mlk.log", base, suffix);
    recordFile = CreateExclusive(record);
    if (recordFile == INVALID_HANDLE_VALUE) {
      if (Exists(GetLastError())) continue;
      break;
    }
    textFile = CreateExclusive(text);
    if (textFile != INVALID_HANDLE_VALUE) break;
    // The error is read before the clean-up, since closing and deleting may replace it. The record
    // file just made is removed, so the two files either share one base name or are both missing.
    const bool clash = Exists(GetLastError());
    CloseHandle(recordFile);
    DeleteFileA(record);
    recordFile = INVALID_HANDLE_VALUE;
    if (!clash) break;
  }
  g_recordFile = recordFile;
  g_textFile = textFile;
  if (textFile != INVALID_HANDLE_VALUE) {
    WriteTo(textFile, kReportBanner, sizeof(kReportBanner) - 1);
    StoreLeakLogLocation(text);
  }
  return TRUE;
}

// The raw header is written before the line is formatted, so the record file gets the block even
// when no text line can be made.
void ReportAllocation(TrackedBlockHeader* header, int kind) {
  const char* module = GetModuleNameOfAddress(CallSiteOf(header));
  if (!OpenLeakReportFiles(module)) return;
  WriteTo(g_recordFile, header, sizeof(*header));
  char line[kAllocationRecordBytes];
  if (!FormatAllocationRecord(module, header, kind, line)) return;
  WriteTo(g_textFile, line, static_cast<DWORD>(std::strlen(line)));
  Debug(line);
}

void DumpLiveAllocations() {
  // Stops in an attached debugger before the listing starts, while the state that led to it is
  // still in place.
  memtracker::BreakIfDebugged();
  DumpState state{nullptr, 0, 0};
  TrackedBlockHeader* first = memtracker::FirstLiveBlock();
  if (first != nullptr) state.modulePath = GetModuleNameOfAddress(CallSiteOf(first));
  memtracker::ForEachLiveBlock(DumpOne, &state);
  char line[128];
  std::snprintf(line, sizeof(line), "%llu allocations active, consuming %llu bytes\r\n",
                state.count, state.bytes);
  Debug(line);
}

// Prints the pointer's low 32 bits and never reads through it, since it may point at anything.
void ReportInvalidRelease(const void* block, DWORD family, bool wrongFamily) {
  char line[160];
  std::snprintf(line, sizeof(line),
                "MemoryInvalidRelease ptr=\"0x%X\" family=\"%d\" reason=\"%s\"\r\n",
                static_cast<DWORD>(reinterpret_cast<uintptr_t>(block)), static_cast<int>(family),
                wrongFamily ? "wrong family" : "not a live block");
  Debug(line);
}

// Expects the collector to be still registered, because the location of the text file is stored
// only then. The list is walked once, each live block giving one leak record and adding its size
// to the total.
void ReportTearDown() {
  DebugBanner(" Starting memory allocation tracking reporting ");
  if (ImagePath()[0] != 0 && g_ownModule[0] != 0) {
    Debug("Process Name: ");
    Debug(ImagePath());
    Debug("\r\n");
    Debug("Current Module Name: ");
    Debug(g_ownModule);
    Debug("\r\n");
  }
  TearDownState state{0};
  memtracker::ForEachLiveBlock(ReportLeak, &state);
  char line[96];
  std::snprintf(line, sizeof(line), "Total number of allocations tracked: %d\n",
                static_cast<int>(memtracker::LastAllocationId()));
  Debug(line);
  // The tracked allocators refuse requests of 0 bytes, so a total of 0 means that no live block
  // was visited.
  if (state.total != 0) {
    std::snprintf(line, sizeof(line), "Total leaked size: %d\n",
                  static_cast<int>(static_cast<DWORD>(state.total)));
    Debug(line);
    Debug("\r\n********** Memory was leaked **********\r\n");
  } else {
    Debug("\r\n********** Clean System **********\r\n");
  }
  // With blocks still live the files stay open for their late releases; the release that empties
  // the list closes them.
  if (memtracker::FirstLiveBlock() == nullptr) CloseReportFiles();
  StopSymbolResolver();
  // Path and module cache are dropped, so records written after this point look their modules up
  // again.
  g_imagePath[0] = 0;
  g_imagePathRead = false;
  g_moduleCache = ModuleCache{};
  DebugBanner(" Completed memory allocation tracking reporting ");
}

void ArmReleasesAfterTearDown() { g_releaseBannerArmed = true; }
void DisarmReleasesAfterTearDown() { g_releaseBannerArmed = false; }

// Runs after the block has left the live list, which is how the caller knows whether the list is
// now empty. The opening banner clears its own flag and so appears once per arming.
void ReportReleaseAfterTearDown(TrackedBlockHeader* header, bool listNowEmpty) {
  if (g_releaseBannerArmed) {
    DebugBanner(" Reporting releases after tear down of QVMemCollector Object ");
    g_releaseBannerArmed = false;
  }
  // Set before the record is written, since both the raw header and the text line carry this mark.
  header->releasedAfterTearDown = 1;
  ReportAllocation(header, kReportLeak);
  if (listNowEmpty) {
    CloseReportFiles();
    DebugBanner(" Completed reporting of releases after tear down of QVMemCollector Object ");
  }
}
