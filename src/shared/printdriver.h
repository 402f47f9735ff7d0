// Where a printer's driver lives: its name, its main file, the folder of its
// files, the registry key under which the spooler keeps the driver's
// settings (on a plain print server or inside a server cluster), and its
// dependent files with the lookup of one of them by name.
//
// An object lives for one question or a short series of them.  The driver
// information (DRIVER_INFO_3 in a GlobalAlloc block) and the three texts
// copied from it are set once by open(); the folder and the key path are
// computed on first use and kept, also when they were computed from a
// module's path.  Spooler failures leave the block empty: every operation
// that needs it answers FALSE.  Nothing raises.
#pragma once

#include <string>

#include "platform/base/windef.h"
#include "platform/spooler/winspool.h"

class SpoolerInfoBlock;

class PrintDriver {
 public:
  // Borrows the handle: it is never closed here.
  explicit PrintDriver(HANDLE printer);
  // Opens the printer by name (default access) and owns the handle.
  explicit PrintDriver(const WCHAR* printerName);
  virtual ~PrintDriver();
  PrintDriver(const PrintDriver&) = delete;
  PrintDriver& operator=(const PrintDriver&) = delete;

  // pName of the driver information.
  virtual BOOL getDriverName(std::u16string& name);
  // The full path of the driver's main file; FALSE when it is empty.
  virtual BOOL getDriverPath(std::u16string& path);
  // The folder of the driver path with its trailing backslash.
  virtual BOOL getPrintDriverDir(std::u16string& folder);
  // The spooler's registry key path of the driver (under HKEY_LOCAL_MACHINE).
  virtual BOOL getDriverRegKeyPath(std::u16string& keyPath);
  // The same two from the folder of a loaded module.
  virtual BOOL getPrintDriverDirFromDll(HMODULE module, std::u16string& folder);
  virtual BOOL getRegKeyPathFromDll(HMODULE module, std::u16string& keyPath);
  // The driver information of the held printer for the default
  // environment, in a zero-filled GlobalAlloc block that the caller frees
  // with GlobalFree; NULL in `block` on failure.
  virtual BOOL getPrinterDriverInfo(DWORD level, BYTE** block);
  // The dependent-file list (full paths, each terminated, the list ended
  // by an empty entry), or NULL.
  virtual const WCHAR* getDependentFiles();
  // The full path of the first dependent file whose file name (not its
  // folder) contains `name` by the driver file-name case rule
  // (shared/driverfilename.h); `path` is left alone when none does.
  virtual BOOL findDependentFile(const WCHAR* name, std::u16string& path);
  // The folder of `path` (NULL: of the driver path), kept when not empty.
  virtual BOOL getDrvDir(std::u16string& folder, const WCHAR* path);
  // The registry key path of the driver from the folder of `path` (NULL:
  // of the driver path), kept.
  virtual BOOL getRegKeyPath(std::u16string& keyPath, const WCHAR* path);
  // The module's full file name; FALSE when it is empty.
  virtual BOOL getModulePath(HMODULE module, std::u16string& path);
  // TRUE when the printer is a cluster printer, the machine a cluster node,
  // or the path lies outside this machine's driver folder.
  virtual BOOL isDriverRunningInCluster(const std::u16string& path);

  // Opens the printer when no handle is held and a name is given, then
  // reads the driver information when none is held.
  void open(const WCHAR* printerName);

 private:
  using Compute = BOOL (PrintDriver::*)(std::u16string& text, const WCHAR* path);
  // The kept text when it is set, else what `compute` makes of the path
  // given, or of the module's path (the driver path when it has none).
  BOOL cachedOrComputed(const std::u16string& cache, std::u16string& text, Compute compute,
                        const WCHAR* path);
  BOOL cachedOrFromModule(const std::u16string& cache, std::u16string& text, Compute compute,
                          HMODULE module);
  // The driver information of the held printer into `block`.
  BOOL readDriverInfo(DWORD level, SpoolerInfoBlock& block);

  HANDLE m_printer = nullptr;
  BOOL m_ownsPrinter = FALSE;
  std::u16string m_driverName;
  std::u16string m_driverPath;
  std::u16string m_environment;
  BYTE* m_info = nullptr;
  const WCHAR* m_dependentFiles = nullptr;  // inside m_info, or NULL
  std::u16string m_regKeyPath;
  std::u16string m_driverDir;
  BOOL m_ownsInfo = FALSE;
};
