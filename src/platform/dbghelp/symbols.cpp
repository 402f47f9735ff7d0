/*
 * Keeps a table of initialised process handles with their search paths, and names code addresses
 * through dladdr. A handle must pass SymInitialize before SymFromAddr or the search path calls
 * accept it, and SymCleanup removes it again. The table and the option flags share one lock; the
 * options belong to no handle and decide whether SymFromAddr demangles names.
 */
#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/dbghelp/dbghelp.h"
#include "platform/kernel/kernelobjects.h"

namespace {

std::mutex g_mutex;
DWORD g_options = 0;

// Callers hold g_mutex. The key alone marks a handle as initialised; its path may be empty.
std::map<HANDLE, std::string>& Sessions() {
  static std::map<HANDLE, std::string> sessions;
  return sessions;
}

bool Known(HANDLE process) { return Sessions().count(process) != 0; }

// Copies at most capacity - 1 characters and ends them with a zero: "main" with capacity 4 gives
// "mai". Capacity 0 returns first, since capacity - 1 would wrap.
void CopyCut(const std::string& text, char* out, size_t capacity) {
  if (capacity == 0) return;
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

}  // namespace

extern "C" {

DWORD SymGetOptions() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_options;
}

DWORD SymSetOptions(DWORD options) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_options = options;
  return g_options;
}

BOOL SymInitialize(HANDLE process, PCSTR userSearchPath, BOOL /*invadeProcess*/) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (process == nullptr || !kernelobjects::FindObject(process) || Known(process)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Sessions()[process] = userSearchPath != nullptr ? userSearchPath : "";
  return TRUE;
}

BOOL SymCleanup(HANDLE process) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (Sessions().erase(process) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL SymFromAddr(HANDLE process, DWORD64 address, DWORD64* displacement, PSYMBOL_INFO symbol) {
  {
    // The lock must end with this block: SymGetOptions below takes the same non-recursive mutex
    // and would deadlock.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!Known(process) || symbol == nullptr || symbol->MaxNameLen == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  Dl_info info{};
  // dladdr can succeed with a NULL name when the address lies in a loaded object but no symbol
  // matches, so both results are checked.
  if (::dladdr(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), &info) == 0 ||
      info.dli_sname == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  std::string name = info.dli_sname;
  if ((SymGetOptions() & SYMOPT_UNDNAME) != 0) {
    int status = 0;
    // Names that are not mangled C++, such as "main", make this fail, and the raw name is kept.
    // The result is a malloc block that must be freed here.
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    if (status == 0 && demangled != nullptr) name = demangled;
    std::free(demangled);
  }
  const auto start = static_cast<DWORD64>(reinterpret_cast<uintptr_t>(info.dli_saddr));
  symbol->Address = start;
  symbol->ModBase = static_cast<DWORD64>(reinterpret_cast<uintptr_t>(info.dli_fbase));
  // This is the full length, even when the copy is cut: a 300-character name with MaxNameLen 256
  // gives 300 here and 255 characters in Name.
  symbol->NameLen = static_cast<ULONG>(name.size());
  CopyCut(name, symbol->Name, symbol->MaxNameLen);
  if (displacement != nullptr) *displacement = address - start;
  return TRUE;
}

BOOL SymGetLineFromAddr64(HANDLE /*process*/, DWORD64 /*address*/, PDWORD /*displacement*/,
                          PIMAGEHLP_LINE64 /*line*/) {
  SetLastError(ERROR_INVALID_ADDRESS);
  return FALSE;
}

BOOL SymGetSearchPath(HANDLE process, PSTR searchPath, DWORD searchPathLength) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = Sessions().find(process);
  if (it == Sessions().end() || searchPath == nullptr || searchPathLength == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  CopyCut(it->second, searchPath, searchPathLength);
  return TRUE;
}

BOOL SymSetSearchPath(HANDLE process, PCSTR searchPath) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = Sessions().find(process);
  if (it == Sessions().end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // NULL sets an empty path; the handle stays initialised.
  it->second = searchPath != nullptr ? searchPath : "";
  return TRUE;
}

}  // extern "C"
