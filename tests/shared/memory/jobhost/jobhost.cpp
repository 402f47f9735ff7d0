// A process for the allocation tracker's tests with the plug-in module: it
// loads the module with tracking on, plays the built-in sample job on
// threads that come and go, one job a thread, while the module stays
// loaded, then unloads it, so that the module writes its tear-down report.
//   QVT_DEBUG    host file that receives the debugger output
//   QVT_MODE     TrackMemoryAllocation
//   argv[1]      how many threads (one job each)
// Prints the process-heap blocks (tracked blocks and the tracker's own)
// left after the unload, and what went wrong, if anything; exit status 0
// when every job printed.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/descriptionreader.h"
#include "host/jobdescription.h"
#include "host/jobplayer.h"
#include "host/printerdescription.h"
#include "platform/base/winerror.h"
#include "platform/kernel/kernel_testing.h"
#include "platform/registry/winreg.h"
#include "shared/memory/memory.h"

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 1;
  if (const char* debug = std::getenv("QVT_DEBUG")) kernel_testing::MirrorDebugOutputToFile(debug);
  // This process's own copy of the tracker decides at its first allocation,
  // before the setting exists: only the module tracks.
  TrackedFree(TrackedMalloc(16));
  if (const char* mode = std::getenv("QVT_MODE")) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel-Tandris\\QVProfiler", 0, nullptr,
                        0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return 3;
    const DWORD value = static_cast<DWORD>(std::strtoul(mode, nullptr, 10));
    RegSetValueExW(key, u"TrackMemoryAllocation", 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
  }

  host::DescriptionReader printerReader, jobReader;
  if (!printerReader.LoadText(host::kSamplePrinterToml, "printer") ||
      !jobReader.LoadText(host::kSampleJobToml, "job"))
    return 3;
  const auto printer = host::ReadPrinterDescription(printerReader);
  const auto job = host::ReadJobDescription(jobReader);
  if (!printer || !job) return 3;
  host::PlayOptions options;
  options.modulePath = std::string(QV_BINARY_DIR) + "/driver/qvk6r507.so";
  options.outputPath = std::string(QV_BINARY_DIR) + "/tests/jobhost-" +
                       std::to_string(static_cast<unsigned long>(getpid())) + ".pxl";
  options.reproducible = true;

  const size_t heapBlocks = kernel_testing::LiveHeapBlocks();
  // Held for the whole run, as a spooler keeps its driver loaded.
  void* module = dlopen(options.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::printf("cannot load the module: %s\n", dlerror());
    return 1;
  }
  int failed = 0;
  for (int t = 0; t < threads; ++t) {
    std::thread([&] {
      const host::PlayResult r = host::PlayJob(*printer, *job, options);
      if (!r.ok) {
        std::printf("job %d: %s\n", t, r.error.c_str());
        ++failed;
      }
    }).join();
  }
  std::remove(options.outputPath.c_str());
  dlclose(module);
  std::printf("heap=%zu\n", kernel_testing::LiveHeapBlocks() - heapBlocks);
  return failed == 0 ? 0 : 1;
}
