#include "shared/strings/ansiconversion.h"

#include "core/common/codepageconversion.h"
#include "platform/nls/winnls.h"
#include "shared/memory/memory.h"

namespace {

// The conversion's block, freed on every exit.
template <typename T>
struct BlockOwner {
  T* block = nullptr;
  BlockOwner() = default;
  BlockOwner(const BlockOwner&) = delete;
  BlockOwner& operator=(const BlockOwner&) = delete;
  ~BlockOwner() { FreeAndNull(&block); }
};

}  // namespace

BOOL AnsiToWide(const std::string& narrow, std::u16string& wide) {
  if (narrow.empty()) {
    wide.clear();
    return TRUE;
  }
  BlockOwner<WCHAR> converted;
  if (!ToWideString(&converted.block, narrow.c_str(), CP_ACP)) return FALSE;
  wide.assign(converted.block);
  return TRUE;
}

BOOL WideToAnsi(const std::u16string& wide, std::string& narrow) {
  if (wide.empty()) {
    narrow.clear();
    return TRUE;
  }
  BlockOwner<char> converted;
  if (!ToNarrowString(wide.c_str(), &converted.block, CP_ACP)) return FALSE;
  narrow.assign(converted.block);
  return TRUE;
}
