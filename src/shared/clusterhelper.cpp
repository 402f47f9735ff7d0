/*
 * Answers questions about print clusters and wraps the spooler's enumerations of printers and
 * ports. The cluster checks read printer data, the registry, or the shape of a driver path
 * compared with this machine's driver directory. The enumerations fill a SpoolerInfoBlock; the
 * Buffer variants then detach its memory and give it to the caller as a bare pointer.
 */
#include "shared/clusterhelper.h"

#include <string_view>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/globalmem.h"
#include "platform/registry/winreg.h"
#include "platform/spooler/winspool.h"
#include "shared/memory/scopedblock.h"
#include "shared/printeraccess.h"
#include "shared/trace/trace.h"
#include "shared/widetext.h"

namespace {

constexpr DWORD kDriverDirectoryUnits = 1024;
// Extra room given to an enumeration beyond the size the spooler asked for.
constexpr DWORD kPrinterEnumSlack = 1024;
constexpr DWORD kPortEnumSlack = 128;

// Hands an enumeration's block on with its count; NULL, with the
// spooler's last error, when it was not read.
BYTE* HandOn(SpoolerInfoBlock& block, DWORD* count) {
  if (!block.IsRead()) {
    // The error is saved first because GlobalFree may overwrite it, and callers learn the reason
    // for the NULL only from GetLastError.
    const DWORD error = GetLastError();
    GlobalFree(block.Release());
    SetLastError(error);
    return nullptr;
  }
  if (count != nullptr) *count = block.Count();
  // Ownership passes to the caller, who must release the block with GlobalFree.
  return block.Release();
}

}  // namespace

namespace ClusterHelper {

BOOL IsClusterPrinter(HANDLE printer) {
  CTraceScope scope(__FILE__, __LINE__, "ClusterHelper::IsClusterPrinter(%X)", printer);
  DWORD value = 0;
  // A printer without this value, or one whose data cannot be read, counts as not clustered, and
  // so does a stored 0.
  return GetPrinterDataDword(printer, u"ClusterPrinter", &value) == ERROR_SUCCESS && value != 0;
}

BOOL IsClusterEnvironment() {
  CTraceScope scope("ClusterHelper::IsClusterEnvironment()", __FILE__, __LINE__);
  HKEY key = nullptr;
  // Only the key's presence counts, not its contents. A key that exists but may not be read also
  // gives FALSE.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Cluster", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return FALSE;
  }
  RegCloseKey(key);
  return TRUE;
}

BOOL IsClusterDriverPath(const std::u16string& path) {
  std::u16string folder;
  if (!GetPrinterDriverDirectoryPath(folder, nullptr)) return FALSE;
  // The answer is negated: a path counts as a cluster path when it does not contain the local
  // driver directory, ignoring ASCII case. If that directory cannot be found, the answer is FALSE.
  return !widetext::Contains(widetext::LowerAscii(path), widetext::LowerAscii(folder));
}

BOOL GetPrinterDriverDirectoryPath(std::u16string& folder, const WCHAR* server) {
  std::u16string name;
  if (server != nullptr && server[0] != 0) {
    // The spooler expects a server name with leading backslashes, so PRINT1 becomes \\PRINT1,
    // while a name that already starts with a backslash is used as it is.
    name = server[0] == u'\\' ? std::u16string(server) : u"\\\\" + std::u16string(server);
  }
  DWORD units = kDriverDirectoryUnits;
  TrackedBlock buffer = ZeroedTrackedBlock(units * sizeof(WCHAR));
  if (!buffer) return FALSE;
  DWORD needed = 0;
  BOOL ok = GetPrinterDriverDirectoryW(name.data(), nullptr, 1, buffer.get(), units * sizeof(WCHAR),
                                       &needed);
  // The needed size is in bytes and the buffer is counted in units. If 3000 bytes are needed, the
  // first 2048 are too few, and the retry gets 3000 / 2 + 128 = 1628 units. There is only one
  // retry.
  if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > units * sizeof(WCHAR)) {
    units = needed / sizeof(WCHAR) + 128;
    buffer = ZeroedTrackedBlock(static_cast<size_t>(units) * sizeof(WCHAR));
    if (!buffer) return FALSE;
    ok = GetPrinterDriverDirectoryW(name.data(), nullptr, 1, buffer.get(), units * sizeof(WCHAR),
                                    &needed);
  }
  if (!ok) {
    TraceLogF("GetPrinterDriverDirectory failed (0x%X)", GetLastError());
    return FALSE;
  }
  const WCHAR* text = buffer.get<WCHAR>();
  folder.assign(text, wstr::Length(text, units));
  return TRUE;
}

BOOL GetClusterResourceFromPath(const std::u16string& path, std::u16string& resource) {
  if (!IsClusterDriverPath(path)) return FALSE;
  const std::u16string lower = widetext::LowerAscii(path);
  size_t start = std::u16string::npos;
  // The first marker in this list that occurs wins, even if the other stands earlier in the path.
  for (std::u16string_view marker : {u"\\spool\\drivers\\", u"\\print$\\"}) {
    const size_t at = lower.find(marker);
    if (at != std::u16string::npos) {
      start = at + marker.size();
      break;
    }
  }
  if (start == std::u16string::npos) return FALSE;
  const size_t end = lower.find(u"\\drivers\\", start);
  // An end equal to start would mean an empty resource name, as with a doubled backslash after the
  // marker.
  if (end == std::u16string::npos || end == start) return FALSE;
  // Positions found in the lowered copy are used on the original, which keeps the letter case;
  // this relies on lowering not changing the length.
  resource = path.substr(start, end - start);
  return TRUE;
}

}  // namespace ClusterHelper

BOOL EnumPrintersBlock(const WCHAR* name, DWORD level, SpoolerInfoBlock& block) {
  // A null name lists the local printers; otherwise the name tells the spooler whose printers to
  // list.
  const DWORD flags = name != nullptr ? PRINTER_ENUM_NAME : PRINTER_ENUM_LOCAL;
  return block.Read(
      [&](BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned) {
        return EnumPrintersW(flags, const_cast<LPWSTR>(name), level, buffer, size, needed,
                             returned);
      },
      SpoolerBlockSize{1, kPrinterEnumSlack});
}

BOOL EnumPortsBlock(const WCHAR* server, DWORD level, SpoolerInfoBlock& block) {
  return block.Read(
      [&](BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned) {
        return EnumPortsW(const_cast<LPWSTR>(server), level, buffer, size, needed, returned);
      },
      SpoolerBlockSize{1, kPortEnumSlack});
}

BYTE* EnumPrintersBuffer(const WCHAR* name, DWORD level, DWORD* count) {
  // The block must come from the global heap, because HandOn and later the caller free it with
  // GlobalFree.
  SpoolerInfoBlock block(SpoolerBlockHeap::kGlobal);
  // The result can be ignored, since HandOn asks the block itself whether it was read. No call
  // that could change the last error may come between the two.
  EnumPrintersBlock(name, level, block);
  return HandOn(block, count);
}

BYTE* EnumPortsBuffer(const WCHAR* server, DWORD level, DWORD* count) {
  SpoolerInfoBlock block(SpoolerBlockHeap::kGlobal);
  // As with printers, HandOn detects a failed read; *count is then left untouched.
  EnumPortsBlock(server, level, block);
  return HandOn(block, count);
}
