// The process and thread ids, the current-process pseudo handle and real
// handles of the own process.
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/kernelobjects.h"
#include "platform/sysinfo/sysinfo.h"

namespace {
class ProcessObject : public kernelobjects::KernelObject {};
}  // namespace

extern "C" {

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

HANDLE OpenProcess(DWORD /*desiredAccess*/, BOOL /*inheritHandle*/, DWORD processId) {
  if (processId != GetCurrentProcessId()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return kernelobjects::Insert(std::make_shared<ProcessObject>());
}
}
