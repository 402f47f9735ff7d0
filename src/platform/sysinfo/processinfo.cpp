// The process and thread ids and the current-process pseudo handle.
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/sysinfo/sysinfo.h"

extern "C" {

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }
}
