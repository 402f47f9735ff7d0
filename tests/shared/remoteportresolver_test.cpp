/*
 * Tests how CRemotePortResolver asks QVSysObj.dll for the port of a printer on another machine. A
 * test scripts the answers in the scene's copy of the library, creates a resolver with server,
 * printer and folder, and compares its getters with the script. The same copy logs the calls it
 * receives, which shows their order and that texts are freed. Since the scene keeps one reference
 * to the library throughout, script and log outlive each resolver, and a reference count of 1
 * means that the resolver has released its own.
 */
#include "shared/remoteportresolver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/loader/libloader.h"
#include "platform/loader/loader_testing.h"
#include "tests/shared/printerscene.h"

namespace {

using testsupport::PrinterScene;

// The driver folder with a trailing backslash, the second spelling that the resolver has to
// accept.
const std::u16string kFolder = std::u16string(testsupport::kDriverFolder3) + u"\\";

class RemotePortResolverTest : public PrinterScene {
 protected:
  void SetUp() override {
    PrinterScene::SetUp();
    InstallSysObj();
  }
  void ScriptClient1() {
    ScriptRemotePort(u"CLIENT1", u"HP LaserJet", u"IP_10.0.0.5", u"10.0.0.5",
                     u"Standard TCP/IP Port", u"Standard TCP/IP Port");
  }
  std::vector<SysObjCall> CallKinds() const {
    std::vector<SysObjCall> kinds;
    for (const auto& c : SysObjCalls()) kinds.push_back(c.call);
    return kinds;
  }
  // The full sequence of a successful lookup: the port name first, then the information for that
  // port, then one free for each of the four texts (port name, address, monitor and description).
  static std::vector<SysObjCall> ResolvingCalls() {
    return {SysObjCall::GetRemotePortName, SysObjCall::GetRemotePortInformation,
            SysObjCall::FreeQVString,      SysObjCall::FreeQVString,
            SysObjCall::FreeQVString,      SysObjCall::FreeQVString};
  }
};

TEST_F(RemotePortResolverTest, AnswersThePortOfTheRemotePrinter) {
  ScriptClient1();
  {
    // The inner block ends the resolver's life before the reference count and the call log are
    // read, so the unloading and the frees are covered as well.
    CRemotePortResolver resolver(u"\\\\CLIENT1", u"HP LaserJet", testsupport::kDriverFolder3);
    EXPECT_EQ(resolver.GetPortName(), u"IP_10.0.0.5");
    EXPECT_EQ(resolver.GetDeviceAddress(), u"10.0.0.5");
    EXPECT_EQ(resolver.GetPortMonitor(), u"Standard TCP/IP Port");
    EXPECT_EQ(resolver.GetPortDescription(), u"Standard TCP/IP Port");
    EXPECT_EQ(loader_testing::Stats(u"QVSysObj.dll").references, 2u) << "the scene's and its own";
  }
  EXPECT_EQ(loader_testing::Stats(u"QVSysObj.dll").references, 1u) << "unloaded with the object";
  const auto calls = SysObjCalls();
  // Fatal, because the lines below index calls[0] to calls[2] and would read past the end of a
  // shorter log.
  ASSERT_EQ(CallKinds(), ResolvingCalls());
  // The server reaches the library without its backslashes.
  EXPECT_EQ(testsupport::Text(calls[0].first), u"HP LaserJet");
  EXPECT_EQ(testsupport::Text(calls[0].server), u"CLIENT1");
  EXPECT_EQ(testsupport::Text(calls[1].first), u"IP_10.0.0.5");
  EXPECT_EQ(testsupport::Text(calls[1].server), u"CLIENT1");
  EXPECT_EQ(testsupport::Text(calls[2].first), u"IP_10.0.0.5") << "the port name is freed first";
  EXPECT_EQ(SysObjLiveTexts(), 0);
}

TEST_F(RemotePortResolverTest, FolderWithOrWithoutItsBackslash) {
  ScriptClient1();
  // Both spellings must lead to the same file; a doubled or a missing backslash would give another
  // path and no port name.
  for (const std::u16string& folder : {std::u16string(testsupport::kDriverFolder3), kFolder}) {
    CRemotePortResolver resolver(u"CLIENT1", u"HP LaserJet", folder);
    EXPECT_EQ(resolver.GetPortName(), u"IP_10.0.0.5") << testsupport::Narrow(folder);
  }
  // The library is asked for by exactly "<folder>\QVSysObj.dll".
  const std::u16string registered = u"C:\\Other\\QVSysObj.dll";
  loader_testing::RegisterModule(registered, {});
  { CRemotePortResolver resolver(u"CLIENT1", u"HP LaserJet", u"C:\\Other\\"); }
  // The scene's own load, the two resolvers of the loop and the one for C:\Other make four. A
  // resolver that looked for another path in C:\Other would leave the count at three.
  EXPECT_EQ(loader_testing::Stats(u"QVSysObj.dll").loads, 4u);
}

TEST_F(RemotePortResolverTest, FolderThatIsNotAFullPathLoadsNothing) {
  ScriptClient1();
  // The scene has already loaded the library in SetUp, so the count is compared with this starting
  // value and not with zero.
  const unsigned attempts = loader_testing::Stats(u"QVSysObj.dll").loadAttempts;
  // In turn: empty, a relative path, a bare file name, and a drive without a root. None of them
  // may even lead to an attempt to load.
  for (const char16_t* folder : {u"", u"spool\\drivers\\x64\\3", u"QVSysObj.dll", u"C:"}) {
    CRemotePortResolver resolver(u"CLIENT1", u"HP LaserJet", folder);
    EXPECT_TRUE(resolver.GetPortName().empty()) << testsupport::Narrow(folder);
    EXPECT_TRUE(resolver.GetDeviceAddress().empty());
  }
  EXPECT_EQ(loader_testing::Stats(u"QVSysObj.dll").loadAttempts, attempts);
  EXPECT_TRUE(SysObjCalls().empty());
}

TEST_F(RemotePortResolverTest, FolderWithoutTheLibraryAnswersNothing) {
  CRemotePortResolver resolver(u"CLIENT1", u"HP LaserJet", u"C:\\Windows\\System32");
  EXPECT_TRUE(resolver.GetPortName().empty());
}

TEST_F(RemotePortResolverTest, FailuresLeaveEveryAnswerEmptyAndFreeEveryText) {
  // The printer name also serves as the label in failure messages. Each case makes one of the two
  // calls fail: the first returns status 5 for the port name, the second gets the name but status
  // 1722 for the information.
  const struct {
    const char16_t* printer;
    DWORD nameStatus;
    DWORD infoStatus;
  } cases[] = {
      {u"Port name fails", 5, 0},
      {u"Port information fails", 0, 1722},
  };
  for (const auto& c : cases) {
    ScriptRemotePort(u"CLIENT1", c.printer, std::u16string(u"PORT_") + c.printer, u"10.0.0.5",
                     u"TCP", u"Desc", c.nameStatus, c.infoStatus);
    // The log keeps growing over the cases, so the frees are counted only from the records added
    // after this point.
    const size_t before = SysObjCalls().size();
    {
      CRemotePortResolver resolver(u"CLIENT1", c.printer, testsupport::kDriverFolder3);
      EXPECT_TRUE(resolver.GetPortName().empty()) << testsupport::Narrow(c.printer);
      EXPECT_TRUE(resolver.GetDeviceAddress().empty());
      EXPECT_TRUE(resolver.GetPortMonitor().empty());
      EXPECT_TRUE(resolver.GetPortDescription().empty());
    }
    const auto calls = SysObjCalls();
    const auto frees =
        std::count_if(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(),
                      [](const SysObjCallRecord& r) { return r.call == SysObjCall::FreeQVString; });
    // Four frees are expected in both cases, even when the first call failed and the information
    // was never fetched.
    EXPECT_EQ(frees, 4) << testsupport::Narrow(c.printer);
    EXPECT_EQ(SysObjLiveTexts(), 0) << "the port name is freed also when the second call fails";
  }
}

TEST_F(RemotePortResolverTest, UnknownPrinterAsksForNoInformation) {
  ScriptClient1();
  CRemotePortResolver resolver(u"CLIENT2", u"HP LaserJet", testsupport::kDriverFolder3);
  EXPECT_TRUE(resolver.GetPortName().empty());
  // Only CLIENT1 is scripted, so the name lookup for CLIENT2 finds nothing and the information
  // call is left out. The four frees still follow.
  EXPECT_EQ(CallKinds(),
            (std::vector<SysObjCall>{SysObjCall::GetRemotePortName, SysObjCall::FreeQVString,
                                     SysObjCall::FreeQVString, SysObjCall::FreeQVString,
                                     SysObjCall::FreeQVString}));
}

TEST_F(RemotePortResolverTest, NullAnswerTextsStayEmpty) {
  // The two flags are combined so that address and description come back as null pointers, while
  // port name and monitor are real texts.
  ScriptRemotePort(u"CLIENT1", u"HP LaserJet", u"USB001", u"", u"USB Monitor", u"", 0, 0,
                   kSysObjNullAddress | kSysObjNullDescription);
  CRemotePortResolver resolver(u"CLIENT1", u"HP LaserJet", testsupport::kDriverFolder3);
  EXPECT_EQ(resolver.GetPortName(), u"USB001");
  EXPECT_EQ(resolver.GetPortMonitor(), u"USB Monitor");
  EXPECT_TRUE(resolver.GetDeviceAddress().empty());
  EXPECT_TRUE(resolver.GetPortDescription().empty());
  int nullFrees = 0;
  for (const auto& c : SysObjCalls())
    if (c.call == SysObjCall::FreeQVString && c.isNull) ++nullFrees;
  // The resolver hands null texts to FreeQVString too: one free for the address and one for the
  // description.
  EXPECT_EQ(nullFrees, 2);
}

TEST_F(RemotePortResolverTest, MissingEntryPointCallsNothing) {
  ScriptClient1();
  // The stand-in's own functions under another path, without FreeQVString.
  const std::u16string partial = u"C:\\Partial\\QVSysObj.dll";
  // The addresses come from the scene's loaded copy, so a call through this partial module would
  // show up in the same log. That is what makes the empty log below meaningful.
  loader_testing::RegisterModule(
      partial,
      {{"GetRemotePortName", GetProcAddress(sysObj(), "GetRemotePortName")},
       {"GetRemotePortInformation", GetProcAddress(sysObj(), "GetRemotePortInformation")}});
  {
    CRemotePortResolver resolver(u"CLIENT1", u"HP LaserJet", u"C:\\Partial");
    EXPECT_TRUE(resolver.GetPortName().empty());
  }
  EXPECT_TRUE(SysObjCalls().empty());
  // The one reference left is the scene's; the resolver must release a module that it loaded but
  // could not use.
  EXPECT_EQ(loader_testing::Stats(u"QVSysObj.dll").references, 1u) << "freed again";
}

}  // namespace
