/*
 * Checks the cluster queries and the printer and port enumeration against a simulated spooler and
 * registry. The scene supplies printers, ports and driver folders, and injected failures stand for
 * a spooler that refuses a call. Yes-or-no queries answer FALSE when they cannot find out, while
 * string results are left unchanged on failure. The enumeration functions return a global memory
 * block that the caller releases with GlobalFree, or null with the reason in the last error.
 */
#include "shared/clusterhelper.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/kernel_testing.h"
#include "tests/shared/printerscene.h"

namespace {

using testsupport::PrinterScene;

class ClusterHelperTest : public PrinterScene {};

TEST_F(ClusterHelperTest, ClusterPrinterFromItsData) {
  AddPrinter(u"QV Printer", u"LPT1:");
  const HANDLE printer = Open(u"QV Printer");
  // Without the ClusterPrinter value the answer is no. A value of 0 also means no, so the presence
  // of the value alone does not decide.
  EXPECT_FALSE(ClusterHelper::IsClusterPrinter(printer));
  SetData(u"QV Printer", u"ClusterPrinter", typedvalue::Dword(0));
  EXPECT_FALSE(ClusterHelper::IsClusterPrinter(printer));
  SetData(u"QV Printer", u"ClusterPrinter", typedvalue::Dword(1));
  EXPECT_TRUE(ClusterHelper::IsClusterPrinter(printer));
  EXPECT_FALSE(ClusterHelper::IsClusterPrinter(nullptr));
}

TEST_F(ClusterHelperTest, ClusterEnvironmentIsTheClusterKey) {
  EXPECT_FALSE(ClusterHelper::IsClusterEnvironment());
  // The key is created without values: its existence under HKEY_LOCAL_MACHINE is enough.
  registry_testing::CreateKey(HKEY_LOCAL_MACHINE, u"Cluster");
  EXPECT_TRUE(ClusterHelper::IsClusterEnvironment());
  // HKEY_CURRENT_USER\Cluster does not count.
  registry_testing::Reset();
  registry_testing::CreateKey(HKEY_CURRENT_USER, u"Cluster");
  EXPECT_FALSE(ClusterHelper::IsClusterEnvironment());
}

TEST_F(ClusterHelperTest, ClusterDriverPathIsOneOutsideThisMachinesDriverFolder) {
  // The comparison ignores letter case and accepts both the folder and a file in it. The last row
  // lies under the same spool folder but in w32x86 instead of x64, and still counts as outside
  // this machine's driver folder.
  const struct {
    const char16_t* path;
    BOOL cluster;
  } cases[] = {
      {u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qvk6r507.dll", FALSE},
      {u"c:\\WINDOWS\\system32\\SPOOL\\drivers\\X64\\3", FALSE},
      {u"X:\\spool\\drivers\\ResA\\drivers\\W32X86\\3", TRUE},
      {u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3", TRUE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClusterHelper::IsClusterDriverPath(c.path), c.cluster) << testsupport::Narrow(c.path);
  }
  spooler_testing::InjectFailure(spooler_testing::Failure(
      spooler_testing::Call::kGetPrinterDriverDirectory, ERROR_ACCESS_DENIED));
  // On this drive the table above gives TRUE; with the local folder unknown there is nothing to
  // compare against, and the answer falls back to FALSE.
  EXPECT_FALSE(ClusterHelper::IsClusterDriverPath(u"X:\\spool\\drivers\\ResA\\drivers\\x"));
}

TEST_F(ClusterHelperTest, DriverFolderOfAServer) {
  spooler_testing::SetPrinterDriverDirectory(u"\\\\srv", u"", u"\\\\srv\\print$\\x64");
  std::u16string folder;
  // The folder is registered for `\\srv`, so the bare name `srv` is found only if the helper puts
  // the two backslashes in front. A name that already has them must not get them twice.
  ASSERT_TRUE(ClusterHelper::GetPrinterDriverDirectoryPath(folder, u"srv"));
  EXPECT_EQ(folder, u"\\\\srv\\print$\\x64");
  folder.clear();
  ASSERT_TRUE(ClusterHelper::GetPrinterDriverDirectoryPath(folder, u"\\\\srv"));
  EXPECT_EQ(folder, u"\\\\srv\\print$\\x64");
  // A null name and an empty one both mean this machine.
  ASSERT_TRUE(ClusterHelper::GetPrinterDriverDirectoryPath(folder, nullptr));
  EXPECT_EQ(folder, testsupport::kDriverFolder);
  ASSERT_TRUE(ClusterHelper::GetPrinterDriverDirectoryPath(folder, u""));
  EXPECT_EQ(folder, testsupport::kDriverFolder);
  folder = u"unchanged";
  EXPECT_FALSE(ClusterHelper::GetPrinterDriverDirectoryPath(folder, u"other"));
  EXPECT_EQ(folder, u"unchanged");
}

TEST_F(ClusterHelperTest, DriverFolderLongerThanTheFirstBufferIsReadAgain) {
  // The folder is 3 + 1500 = 1503 characters, so a result cut at the size of the first buffer
  // would fail the comparison.
  const std::u16string longFolder = u"C:\\" + std::u16string(1500, u'd');
  spooler_testing::SetPrinterDriverDirectory(longFolder);
  std::u16string folder;
  ASSERT_TRUE(ClusterHelper::GetPrinterDriverDirectoryPath(folder, nullptr));
  EXPECT_EQ(folder, longFolder);
}

TEST_F(ClusterHelperTest, DriverFolderFailureIsTraced) {
  StartTracing();
  // The failure is tied to `\\srv` while the call passes `srv`, so it is hit only after the name
  // has been given its backslashes.
  spooler_testing::InjectFailure(spooler_testing::Failure(
      spooler_testing::Call::kGetPrinterDriverDirectory, ERROR_ACCESS_DENIED, u"\\\\srv"));
  std::u16string folder;
  EXPECT_FALSE(ClusterHelper::GetPrinterDriverDirectoryPath(folder, u"srv"));
  const auto texts = TraceTexts();
  // ERROR_ACCESS_DENIED is 5, and the trace prints it in hexadecimal.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "GetPrinterDriverDirectory failed (0x5)"),
            texts.end());
}

TEST_F(ClusterHelperTest, ResourceNameTable) {
  // The resource is the folder between `spool\drivers` or `print$` and a second `drivers` folder.
  // Letter case does not matter for the fixed parts, and the name keeps its own. No second
  // `drivers`, an empty name or another parent folder gives no resource.
  const struct {
    const char16_t* path;
    const char16_t* resource;  // NULL: none
  } cases[] = {
      {u"X:\\spool\\drivers\\ResA\\drivers\\W32X86\\3", u"ResA"},
      {u"X:\\SPOOL\\Drivers\\My Resource\\DRIVERS\\x64", u"My Resource"},
      {u"\\\\node\\print$\\ResB\\drivers\\x64\\3", u"ResB"},
      {u"X:\\spool\\drivers\\ResA\\W32X86\\3", nullptr},
      {u"X:\\spool\\drivers\\\\drivers\\W32X86", nullptr},
      {u"X:\\printers\\ResA\\drivers\\x64", nullptr},
      {u"C:\\Windows\\System32\\spool\\drivers\\x64\\3", nullptr},
  };
  for (const auto& c : cases) {
    // Preset so that a path without a resource shows that the string was not written.
    std::u16string resource = u"unchanged";
    EXPECT_EQ(ClusterHelper::GetClusterResourceFromPath(c.path, resource), c.resource != nullptr)
        << testsupport::Narrow(c.path);
    EXPECT_EQ(resource, c.resource != nullptr ? c.resource : u"unchanged")
        << testsupport::Narrow(c.path);
  }
}

TEST_F(ClusterHelperTest, PrintersOfThisMachineOrOfAName) {
  AddPrinter(u"Local A", u"LPT1:");
  AddPrinter(u"Local B", u"LPT2:");
  AddPrinter(u"\\\\srv\\Remote", u"IP_10.0.0.1", u"\\\\srv");
  // Taken after the printers are added, so that the comparison at the end sees just the blocks of
  // the enumeration calls.
  const size_t blocks = kernel_testing::LiveGlobalBlocks();

  DWORD count = 0;
  // A null name lists this machine's printers: two of the three, without the one on `\\srv`.
  BYTE* local = EnumPrintersBuffer(nullptr, 2, &count);
  ASSERT_NE(local, nullptr);
  ASSERT_EQ(count, 2u);
  const auto* entries = reinterpret_cast<const PRINTER_INFO_2W*>(local);
  EXPECT_EQ(testsupport::Text(entries[0].pPrinterName), u"Local A");
  EXPECT_EQ(testsupport::Text(entries[1].pPortName), u"LPT2:");
  // The entries point to strings held in the same block, so the checks on them come before it is
  // freed.
  GlobalFree(local);

  BYTE* remote = EnumPrintersBuffer(u"\\\\srv", 5, &count);
  ASSERT_NE(remote, nullptr);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(testsupport::Text(reinterpret_cast<const PRINTER_INFO_5W*>(remote)->pPortName),
            u"IP_10.0.0.1");
  GlobalFree(remote);

  spooler_testing::InjectFailure(
      spooler_testing::Failure(spooler_testing::Call::kEnumPrinters, ERROR_ACCESS_DENIED));
  count = 7;
  // Cleared so that the error read next must come from the failing call.
  SetLastError(0);
  EXPECT_EQ(EnumPrintersBuffer(nullptr, 2, &count), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The injected failure is used up by the call before, so this one fails for its level instead.
  EXPECT_EQ(EnumPrintersBuffer(nullptr, 3, &count), nullptr) << "unknown level";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  // Holds only if the failing calls released whatever they had allocated.
  EXPECT_EQ(kernel_testing::LiveGlobalBlocks(), blocks);
}

TEST_F(ClusterHelperTest, PortsOfAServer) {
  AddPort(u"LPT1:", u"Local Port", u"Local Port");
  AddPort(u"IP_10.0.0.1", testsupport::kTcpMonitor, testsupport::kTcpMonitor, u"\\\\srv");
  DWORD count = 0;
  BYTE* ports = EnumPortsBuffer(u"\\\\srv", 2, &count);
  ASSERT_NE(ports, nullptr);
  // The local LPT1: port must not appear in the server's list.
  ASSERT_EQ(count, 1u);
  const auto* entry = reinterpret_cast<const PORT_INFO_2W*>(ports);
  EXPECT_EQ(testsupport::Text(entry->pPortName), u"IP_10.0.0.1");
  EXPECT_EQ(testsupport::Text(entry->pMonitorName), testsupport::kTcpMonitor);
  GlobalFree(ports);

  spooler_testing::InjectFailure(
      spooler_testing::Failure(spooler_testing::Call::kEnumPorts, RPC_S_SERVER_UNAVAILABLE));
  EXPECT_EQ(EnumPortsBuffer(nullptr, 2, &count), nullptr);
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
}

}  // namespace
