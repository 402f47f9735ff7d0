// The process's environment block as the plug-in sees it: a table of the
// stand-in's own, empty at start, so that no Linux variable leaks in.
#include <map>
#include <mutex>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/kernel/ansitext.h"
#include "platform/kernel/textout.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/sysinfo/sysinfo_testing.h"

namespace {

struct NoCaseLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    return wstr::CompareNoCaseAscii(a.c_str(), b.c_str()) < 0;
  }
};

std::mutex g_mutex;

std::map<std::u16string, std::u16string, NoCaseLess>& Block() {
  static std::map<std::u16string, std::u16string, NoCaseLess> block;
  return block;
}

// The value of `name`, or false with ERROR_ENVVAR_NOT_FOUND.
bool Lookup(const WCHAR* name, std::u16string* value) {
  if (name != nullptr) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Block().find(std::u16string(name, wstr::Length(name)));
    if (it != Block().end()) {
      *value = it->second;
      return true;
    }
  }
  SetLastError(ERROR_ENVVAR_NOT_FOUND);
  return false;
}

template <typename Char>
DWORD Answer(const std::basic_string<Char>& value, Char* buffer, DWORD size) {
  const DWORD result = textout::LengthOrSize(value, buffer, size);
  if (result == 0) SetLastError(ERROR_SUCCESS);  // an empty value, not a failure
  return result;
}

}  // namespace

namespace sysinfo_testing {
void ClearEnvironment() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Block().clear();
}
}  // namespace sysinfo_testing

extern "C" {

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  std::u16string value;
  if (!Lookup(name, &value)) return 0;
  return Answer(value, buffer, size);
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  if (name == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  std::u16string value;
  if (!Lookup(ansitext::ToWide(name).c_str(), &value)) return 0;
  return Answer(ansitext::FromWide(value), buffer, size);
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  const size_t length = wstr::Length(name);
  std::u16string key(name == nullptr ? u"" : std::u16string(name, length));
  if (key.empty() || key.find(u'=') != std::u16string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (value == nullptr) {
    Block().erase(key);
  } else {
    // The first spelling of a name is kept, as a Windows block does.
    Block()[key] = std::u16string(value, wstr::Length(value));
  }
  return TRUE;
}
}
