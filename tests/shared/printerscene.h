// The scene of the printer-environment tests: a temporary drive C, the
// stand-in registry, spooler and sockets emptied, the process image of an
// application (or of the spooler), printers with a driver in the driver
// folder, the stand-in system-object library installed and scripted there,
// and the trace lines that the profiler stand-in received.  Every test
// ends with no printer or registry handle left open.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/standins/qvsysobj/qvsysobj_standin.h"
#include "tests/support/profilerscene.h"

namespace testsupport {

constexpr char16_t kDriverName[] = u"QV Universal PCL XL";
constexpr char16_t kDriverPath[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qvk6r507.dll";
constexpr char16_t kSysObjPath[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVSysObj.dll";
constexpr char16_t kMonitorsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
constexpr char16_t kTcpMonitor[] = u"Standard TCP/IP Port";

class PrinterScene : public ProfilerScene {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A printer of this machine (or of `server`, "\\srv") on `port`, with the
  // scene's driver or another one.
  static void AddPrinter(const std::u16string& name, const std::u16string& port,
                         const std::u16string& server = u"",
                         const std::u16string& driver = kDriverName);
  static void AddPort(const std::u16string& name, const std::u16string& monitor,
                      const std::u16string& description, const std::u16string& server = u"");
  static void SetData(const std::u16string& printer, const std::u16string& value,
                      const TypedValue& data, const std::u16string& key = u"PrinterDriverData");
  // A standard TCP/IP port key under the monitors key of this machine (or
  // of `machine`) with its values.
  static void AddTcpPortKey(const std::u16string& port,
                            const std::vector<std::pair<std::u16string, TypedValue>>& values,
                            const std::u16string& monitorsKey = kMonitorsKey,
                            const std::u16string& machine = u"");

  // Opens a printer for the test; the scene closes it.
  HANDLE Open(const std::u16string& name);

  // Trace lines and scope texts from here on (call before the first trace).
  void StartTracing();
  std::vector<std::string> TraceTexts() const;

  // The stand-in system-object library in the driver folder, held loaded
  // by the scene so that its script lasts.
  void InstallSysObj();
  void ScriptRemotePort(const std::u16string& server, const std::u16string& printer,
                        const std::u16string& port, const std::u16string& address,
                        const std::u16string& monitor, const std::u16string& description,
                        DWORD nameStatus = 0, DWORD infoStatus = 0, DWORD nullTexts = 0);
  std::vector<SysObjCallRecord> SysObjCalls() const;
  int SysObjLiveTexts() const;
  HMODULE sysObj() const { return sysObj_; }

 private:
  std::vector<HANDLE> opened_;
  HMODULE sysObj_ = nullptr;
};

std::u16string Text(const WCHAR* text);
// UTF-8 for failure messages.
std::string Narrow(const std::u16string& text);

}  // namespace testsupport
