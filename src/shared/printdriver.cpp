/*
 * Reads a printer's level 3 driver record from the spooler and answers questions about the driver
 * from it. Both constructors run open(), which keeps the record's memory, copies the name, path
 * and environment out of it and points m_dependentFiles into it. getDrvDir and getRegKeyPath
 * derive a folder or a registry key from a file path and store the result. The getters built on
 * them return the stored text first and compute only while it is empty, the FromDll pair starting
 * from a module's path instead of the driver's.
 */
#include "shared/printdriver.h"

#include <string_view>

#include "platform/kernel/globalmem.h"
#include "platform/loader/libloader.h"
#include "shared/clusterhelper.h"
#include "shared/driverfilename.h"
#include "shared/memory/scopedblock.h"
#include "shared/spoolerinfoblock.h"
#include "shared/trace/trace.h"
#include "shared/widetext.h"

namespace {

constexpr WCHAR kDefaultEnvironment[] = u"Windows NT x86";
constexpr DWORD kModulePathUnits = 1024;
constexpr DWORD kModulePathExtraUnits = 128;
// The environment part of a driver key path is kept below this many
// characters, terminator included; a longer one is not cut into another
// key's name.
constexpr size_t kKeyPathUnits = 520;

}  // namespace

// The handle is set before open() runs and no name is given, so open() goes straight to reading
// and m_ownsPrinter stays FALSE.
PrintDriver::PrintDriver(HANDLE printer) : m_printer(printer) { open(nullptr); }

PrintDriver::PrintDriver(const WCHAR* printerName) { open(printerName); }

// The two flags are independent: a borrowed printer handle stays open while the driver record,
// which open() took over, is still freed.
PrintDriver::~PrintDriver() {
  if (m_ownsPrinter && m_printer != nullptr) ClosePrinter(m_printer);
  if (m_ownsInfo && m_info != nullptr) GlobalFree(m_info);
}

void PrintDriver::open(const WCHAR* printerName) {
  if (m_printer == nullptr && printerName != nullptr && printerName[0] != 0) {
    HANDLE printer = nullptr;
    if (OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) {
      m_printer = printer;
      m_ownsPrinter = TRUE;
    }
  }
  // A second call keeps the record already held, since m_dependentFiles points into it; without a
  // printer there is nothing to ask.
  if (m_info != nullptr || m_printer == nullptr) return;
  SpoolerInfoBlock block(SpoolerBlockHeap::kGlobal);
  if (!readDriverInfo(3, block)) return;
  const auto* record = block.Get<DRIVER_INFO_3W>();
  if (record == nullptr) return;
  // Only texts that lie inside the block are taken.
  m_driverName = widetext::FromPointer(block.Text(record->pName));
  m_driverPath = widetext::FromPointer(block.Text(record->pDriverPath));
  m_environment = widetext::FromPointer(block.Text(record->pEnvironment));
  if (m_environment.empty()) m_environment = kDefaultEnvironment;
  m_dependentFiles = block.TextList(record->pDependentFiles);
  // Ownership moves only after the texts are taken, because block.Text and block.TextList work
  // through the block. The kGlobal heap chosen above matches the GlobalFree in the destructor.
  m_info = block.Release();
  m_ownsInfo = TRUE;
}

BOOL PrintDriver::readDriverInfo(DWORD level, SpoolerInfoBlock& block) {
  // GetPrinterDriverW reports no record count, so the callback's fourth parameter is left unused.
  return block.Read([&](BYTE* buffer, DWORD size, DWORD* needed, DWORD*) {
    return GetPrinterDriverW(m_printer, nullptr, level, buffer, size, needed);
  });
}

BOOL PrintDriver::getDriverName(std::u16string& name) {
  if (m_info == nullptr || m_driverName.empty()) return FALSE;
  name = m_driverName;
  return TRUE;
}

BOOL PrintDriver::getDriverPath(std::u16string& path) {
  if (m_driverPath.empty()) return FALSE;
  path = m_driverPath;
  return TRUE;
}

BOOL PrintDriver::cachedOrComputed(const std::u16string& cache, std::u16string& text,
                                   Compute compute, const WCHAR* path) {
  if (!cache.empty()) {
    text = cache;
    return TRUE;
  }
  // The cache is filled by the method called here, not by this helper. That method is virtual, so
  // an override in a derived class is what runs.
  return (this->*compute)(text, path);
}

BOOL PrintDriver::cachedOrFromModule(const std::u16string& cache, std::u16string& text,
                                     Compute compute, HMODULE module) {
  // A stored text wins before the module is looked at: after one success, a call with another
  // module gets the first answer.
  if (!cache.empty()) {
    text = cache;
    return TRUE;
  }
  std::u16string modulePath;
  const BOOL fromModule = getModulePath(module, modulePath);
  // When the module's path cannot be read, the null path makes the method fall back to
  // m_driverPath.
  return (this->*compute)(text, fromModule ? modulePath.c_str() : nullptr);
}

BOOL PrintDriver::getPrintDriverDir(std::u16string& folder) {
  return cachedOrComputed(m_driverDir, folder, &PrintDriver::getDrvDir, nullptr);
}

BOOL PrintDriver::getDriverRegKeyPath(std::u16string& keyPath) {
  return cachedOrComputed(m_regKeyPath, keyPath, &PrintDriver::getRegKeyPath, nullptr);
}

BOOL PrintDriver::getPrintDriverDirFromDll(HMODULE module, std::u16string& folder) {
  CTraceScope scope(__FILE__, __LINE__, "PrintDriver::getPrintDriverDirFromDll(%X,)", module);
  return cachedOrFromModule(m_driverDir, folder, &PrintDriver::getDrvDir, module);
}

BOOL PrintDriver::getRegKeyPathFromDll(HMODULE module, std::u16string& keyPath) {
  CTraceScope scope(__FILE__, __LINE__, "PrintDriver::getRegKeyPathFromDll(%X,)", module);
  return cachedOrFromModule(m_regKeyPath, keyPath, &PrintDriver::getRegKeyPath, module);
}

BOOL PrintDriver::getPrinterDriverInfo(DWORD level, BYTE** block) {
  if (block == nullptr) return FALSE;
  *block = nullptr;
  if (m_printer == nullptr) return FALSE;
  // Reads a fresh record rather than sharing m_info, so the caller can free it without touching
  // this object's texts.
  SpoolerInfoBlock info(SpoolerBlockHeap::kGlobal);
  if (!readDriverInfo(level, info)) return FALSE;
  *block = info.Release();
  return TRUE;
}

const WCHAR* PrintDriver::getDependentFiles() { return m_dependentFiles; }

BOOL PrintDriver::findDependentFile(const WCHAR* name, std::u16string& path) {
  const WCHAR* entry = getDependentFiles();
  if (entry == nullptr || name == nullptr || name[0] == 0) return FALSE;
  // Steps over each entry and its terminator until an empty entry: after "C:\a.dll", 8 characters
  // long, the next entry starts 9 further on.
  for (; entry[0] != 0; entry += wstr::Length(entry) + 1) {
    const std::u16string_view full(entry);
    const size_t slash = full.rfind(u'\\');
    const std::u16string_view fileName =
        slash == std::u16string_view::npos ? full : full.substr(slash + 1);
    if (DriverFileNameContains(fileName, name)) {
      path.assign(full);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL PrintDriver::getDrvDir(std::u16string& folder, const WCHAR* path) {
  const std::u16string text = path != nullptr ? std::u16string(path) : m_driverPath;
  const size_t slash = text.rfind(u'\\');
  std::u16string found;
  if (slash != std::u16string::npos) {
    // Keeps the backslash: "C:\drv\a.dll" has its last one at index 6, so 7 characters remain,
    // "C:\drv\". Without a backslash, both `folder` and the stored folder are left alone.
    found = text.substr(0, slash + 1);
    folder = found;
    m_driverDir = found;
  }
  const BOOL result = found.empty() ? FALSE : TRUE;
  TraceLogF("PrintDriver::getDrvDir(%S,%S) result=%d", found.c_str(), path, result);
  return result;
}

BOOL PrintDriver::getRegKeyPath(std::u16string& keyPath, const WCHAR* path) {
  const std::u16string text = path != nullptr ? std::u16string(path) : m_driverPath;
  const size_t slash = text.rfind(u'\\');
  std::u16string key;
  if (slash != std::u16string::npos) {
    const std::u16string folder = text.substr(0, slash);
    std::u16string resource;
    // The cluster key needs a resource name as well; when none is found for the folder, the local
    // spooler key is used even in a cluster.
    if (!m_environment.empty() && isDriverRunningInCluster(folder) &&
        ClusterHelper::GetClusterResourceFromPath(folder, resource)) {
      key = u"Cluster\\Resources\\" + resource + u"\\Parameters\\Environments\\" + m_environment +
            u"\\Drivers\\Version-3\\";
    } else {
      key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\" + m_environment +
            u"\\Drivers\\Version-3\\";
    }
    // The length is tested before the driver name is added, so the name does not count: 519
    // characters pass, 520 give FALSE and leave `keyPath` and the stored key unchanged.
    if (key.size() < kKeyPathUnits) {
      key += m_driverName;
      m_regKeyPath = key;
      keyPath = key;
    } else {
      key.clear();
    }
  }
  const BOOL result = key.empty() ? FALSE : TRUE;
  TraceLogF("PrintDriver::getRegKeyPath(%S,%S) result=%d", key.c_str(), path, result);
  return result;
}

BOOL PrintDriver::getModulePath(HMODULE module, std::u16string& path) {
  DWORD units = kModulePathUnits;
  TrackedBlock buffer = ZeroedTrackedBlock(units * sizeof(WCHAR));
  if (!buffer) return FALSE;
  DWORD length = GetModuleFileNameW(module, buffer.get<WCHAR>(), units);
  // GetModuleFileNameW returns the buffer size when it cuts a name, so 1024 means a second read
  // with 1152 units.
  if (length == units) {
    // The name may have been cut: read it again with room to spare.
    units = length + kModulePathExtraUnits;
    buffer = ZeroedTrackedBlock(static_cast<size_t>(units) * sizeof(WCHAR));
    if (!buffer) return FALSE;
    length = GetModuleFileNameW(module, buffer.get<WCHAR>(), units);
  }
  if (length == 0) return FALSE;
  path.assign(buffer.get<WCHAR>(), wstr::Length(buffer.get<WCHAR>(), length));
  return path.empty() ? FALSE : TRUE;
}

BOOL PrintDriver::isDriverRunningInCluster(const std::u16string& path) {
  CTraceScope scope(__FILE__, __LINE__, "PrintDriver::isDriverRunningInCluster(%S)", path.c_str());
  // Asks about the printer first, then the machine, and tests the path only when both say no.
  if (m_printer != nullptr && ClusterHelper::IsClusterPrinter(m_printer)) return TRUE;
  if (ClusterHelper::IsClusterEnvironment()) return TRUE;
  return !path.empty() && ClusterHelper::IsClusterDriverPath(path);
}
