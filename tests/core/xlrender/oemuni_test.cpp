/*
 * Checks the render plug-in as Unidrv meets it: a class factory hands out one callback object,
 * whose methods are then called through its COM interface. The first tests follow the counts of
 * live objects and locks that decide whether the server may unload. The fixtures that follow each
 * add what their method needs: a scripted font for SendFontCmd, a printer and a block for
 * WritePrinter, and a pair of DEVMODEs for DevMode. Objects and server locks are counted for the
 * whole process, so a test must give back whatever it takes.
 */
#include "core/xlrender/oemuni.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/devmode/privatedevmode.h"
#include "core/devmode/privatedevmodepacker.h"
#include "core/xlrender/classfactory.h"
#include "core/xlrender/copycapture.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/files/files_testing.h"
#include "platform/registry/registry_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"
#include "platform/sysinfo/sysinfo_testing.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/unidrv/spoolsink.h"
#include "shared/systemenvironment_testing.h"
#include "tests/support/tempwinroot.h"

namespace {

constexpr char16_t kPrinter[] = u"QV Printer";

// The server's objects as Unidrv gets them: the class factory, then one
// callback object through it.
struct ServerObjects {
  IClassFactory* factory = nullptr;
  IPrintOemUni2* callback = nullptr;
  // A test that releases a pointer by hand must set it to null, or it would be released a second
  // time here.
  ~ServerObjects() {
    if (callback != nullptr) callback->Release();
    if (factory != nullptr) factory->Release();
  }
};

void MakeServerObjects(ServerObjects& objects) {
  void* p = nullptr;
  // A failed assertion only leaves this function; the pointers then stay null, which the
  // destructor accepts.
  ASSERT_EQ(GetRenderClassObject(CLSID_OEMRENDER, IID_IClassFactory, &p), S_OK);
  objects.factory = static_cast<IClassFactory*>(p);
  ASSERT_EQ(objects.factory->CreateInstance(nullptr, IID_IPrintOemUni2, &p), S_OK);
  objects.callback = static_cast<IPrintOemUni2*>(p);
}

// --- class factory and unloading ---

TEST(RenderServer, OnlyTheRenderClassIsServed) {
  // The non-null start value shows that a refusal clears the output pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(GetRenderClassObject(GUID_NULL, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(classfactory_testing::LiveObjects(), 0);
  // The factory answers no interface but its own and leaves nothing alive.
  p = reinterpret_cast<void*>(1);
  EXPECT_EQ(GetRenderClassObject(CLSID_OEMRENDER, IID_IPrintOemUni2, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(classfactory_testing::LiveObjects(), 0);
  // The factory also answers for IUnknown. This reference is its only one, so the release below
  // returns 0 and ends it.
  EXPECT_EQ(GetRenderClassObject(CLSID_OEMRENDER, IID_IUnknown, &p), S_OK);
  EXPECT_EQ(classfactory_testing::LiveObjects(), 1);
  EXPECT_EQ(static_cast<IUnknown*>(p)->Release(), 0u);
  EXPECT_EQ(classfactory_testing::LiveObjects(), 0);
}

TEST(RenderServer, CreateInstanceRefusesAggregationAndUnknownInterfaces) {
  ServerObjects objects;
  MakeServerObjects(objects);
  void* p = reinterpret_cast<void*>(1);
  // Any outer object asks for aggregation; the factory serves as one here merely because it is at
  // hand.
  EXPECT_EQ(objects.factory->CreateInstance(objects.factory, IID_IPrintOemUni2, &p),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(objects.factory->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(classfactory_testing::LiveObjects(), 2);  // the factory and the one callback object
}

// Each step changes the server's state, after which DllCanUnloadNow answers.
TEST(RenderServer, CanUnloadNowAnswersFromLiveObjectsAndLocks) {
  // The sequence starts from zero, so it depends on earlier tests having left no object or lock
  // behind.
  ASSERT_EQ(CanUnloadRenderServer(), S_OK);
  ServerObjects objects;
  struct Step {
    const char* what;
    std::function<void()> act;
    HRESULT answer;
  };
  // The steps build on each other and must stay in this order. The lock count runs 0, 1, 1, 1, 2,
  // 1, 0, 0, and unloading is allowed only when both the locks and the live objects are down to
  // zero.
  const std::vector<Step> steps = {
      {"factory and callback object alive", [&] { MakeServerObjects(objects); }, S_FALSE},
      {"lock taken", [&] { objects.factory->LockServer(TRUE); }, S_FALSE},
      {"callback object released",
       [&] {
         objects.callback->Release();
         objects.callback = nullptr;
       },
       S_FALSE},
      {"factory released while locked",
       [&] {
         objects.factory->Release();
         objects.factory = nullptr;
       },
       S_FALSE},
      {"second lock",
       [&] {
         // The first factory is gone, so a new one is fetched to reach LockServer. The locks
         // belong to the server and not to a factory, which is why they outlast the release below.
         void* p = nullptr;
         ASSERT_EQ(GetRenderClassObject(CLSID_OEMRENDER, IID_IClassFactory, &p), S_OK);
         objects.factory = static_cast<IClassFactory*>(p);
         objects.factory->LockServer(TRUE);
         objects.factory->Release();
         objects.factory = nullptr;
       },
       S_FALSE},
      {"one lock left",
       [&] {
         void* p = nullptr;
         ASSERT_EQ(GetRenderClassObject(CLSID_OEMRENDER, IID_IClassFactory, &p), S_OK);
         objects.factory = static_cast<IClassFactory*>(p);
         // This takes back a lock that an earlier factory set. The new factory is kept for the
         // next two steps.
         objects.factory->LockServer(FALSE);
       },
       S_FALSE},
      {"last lock released, factory still alive",
       [&] { objects.factory->LockServer(FALSE); }, S_FALSE},
      {"nothing left",
       [&] {
         objects.factory->Release();
         objects.factory = nullptr;
       },
       S_OK},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(CanUnloadRenderServer(), step.answer);
  }
  // A lock left over would keep the server loaded and upset the tests that follow.
  EXPECT_EQ(classfactory_testing::ServerLocks(), 0);
}

// --- callback object ---

class CallbackObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeServerObjects(objects_); }
  IPrintOemUni2* Cb() { return objects_.callback; }
  ServerObjects objects_;
};

TEST_F(CallbackObjectTest, QueryInterfaceAnswersItsThreeInterfaces) {
  struct Case {
    const char* name;
    IID iid;
    HRESULT answer;
  };
  const Case cases[] = {
      {"IUnknown", IID_IUnknown, S_OK},
      {"IPrintOemUni", IID_IPrintOemUni, S_OK},
      {"IPrintOemUni2", IID_IPrintOemUni2, S_OK},
      {"IClassFactory", IID_IClassFactory, E_NOINTERFACE},
      {"IPrintOemDriverUni", IID_IPrintOemDriverUni, E_NOINTERFACE},
      {"render class id", CLSID_OEMRENDER, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* p = reinterpret_cast<void*>(1);
    ASSERT_EQ(Cb()->QueryInterface(c.iid, &p), c.answer);
    if (c.answer == S_OK) {
      // One pointer serves the three interfaces, which also meets COM's rule that IUnknown must
      // identify the object.
      EXPECT_EQ(p, static_cast<void*>(Cb()));
      // The query added a reference; after giving it back only the fixture's own is left.
      EXPECT_EQ(Cb()->Release(), 1u);
    } else {
      EXPECT_EQ(p, nullptr);
    }
  }
}

TEST_F(CallbackObjectTest, ImplementedMethodsAreExactlyTheTen) {
  const struct {
    const char* name;
    HRESULT answer;
  } cases[] = {
      {"GetInfo", S_OK},        {"DevMode", S_OK},
      {"EnableDriver", S_OK},   {"DisableDriver", S_OK},
      {"EnablePDEV", S_OK},     {"DisablePDEV", S_OK},
      {"ResetPDEV", S_OK},      {"CommandCallback", S_OK},
      {"SendFontCmd", S_OK},    {"WritePrinter", S_OK},
      {"disabledriver", S_FALSE}, {"DisableDriver ", S_FALSE},
      {"Disable", S_FALSE},     {"FilterGraphics", S_FALSE},
      {"ImageProcessing", S_FALSE}, {"TextOutAsBitmap", S_FALSE},
      {"PublishDriverInterface", S_FALSE}, {"GetImplementedMethod", S_FALSE},
      {"QueryInterface", S_FALSE}, {"AddRef", S_FALSE},
      {"Release", S_FALSE},     {"", S_FALSE},
  };
  for (const auto& c : cases) {
    // The method takes a writable string, so the literal is copied. Names must match as a whole
    // and in case, since a trailing space or a shortened name gives S_FALSE.
    std::string name = c.name;
    EXPECT_EQ(Cb()->GetImplementedMethod(name.data()), c.answer) << '"' << c.name << '"';
  }
  // A null name is answered like an unknown one.
  EXPECT_EQ(Cb()->GetImplementedMethod(nullptr), S_FALSE);
}

TEST_F(CallbackObjectTest, NotImplementedSlotsAnswerNotImplemented) {
  // Null arguments are enough, because these slots answer without looking at them.
  EXPECT_EQ(Cb()->DriverDMS(nullptr, nullptr, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(Cb()->ImageProcessing(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr),
            E_NOTIMPL);
  EXPECT_EQ(Cb()->FilterGraphics(nullptr, nullptr, 0), E_NOTIMPL);
  EXPECT_EQ(Cb()->Compression(nullptr, nullptr, nullptr, 0, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(Cb()->HalftonePattern(nullptr, nullptr, 0, 0, 0, 0, nullptr, 0), E_NOTIMPL);
  EXPECT_EQ(Cb()->MemoryUsage(nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(Cb()->TTYGetInfo(nullptr, 0, nullptr, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(Cb()->DownloadFontHeader(nullptr, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(Cb()->DownloadCharGlyph(nullptr, nullptr, 0, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(Cb()->TTDownloadMethod(nullptr, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(Cb()->OutputCharStr(nullptr, nullptr, 0, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(Cb()->TextOutAsBitmap(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, 0),
            E_NOTIMPL);
}

// An object that is not Unidrv's helper.
class NotAHelper final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on the stack, so its reference counts are constant and no release can delete
  // it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

TEST_F(CallbackObjectTest, HelperInterfaceIsHeldOnceAndReleasedOnce) {
  // Each helper starts with the test's own reference; a count of 2 therefore means that the
  // callback object holds one too.
  unidrv::DriverHelper first, second;
  EXPECT_EQ(Cb()->PublishDriverInterface(&first), S_OK);
  EXPECT_EQ(first.References(), 2);
  // A second publication keeps the first helper.
  EXPECT_EQ(Cb()->PublishDriverInterface(&second), S_OK);
  EXPECT_EQ(first.References(), 2);
  EXPECT_EQ(second.References(), 1);
  EXPECT_EQ(Cb()->DisableDriver(), S_OK);
  EXPECT_EQ(first.References(), 1);
  // Disabled twice, or destroyed after the disable: no second release.
  EXPECT_EQ(Cb()->DisableDriver(), S_OK);
  EXPECT_EQ(first.References(), 1);
  // After the disable a new helper can be published; the object's end
  // releases it.
  EXPECT_EQ(Cb()->PublishDriverInterface(&second), S_OK);
  EXPECT_EQ(second.References(), 2);
  // This is the last reference to the callback object, so its destructor has to give the helper
  // back. The pointer is cleared to keep the fixture from releasing it again.
  objects_.callback->Release();
  objects_.callback = nullptr;
  EXPECT_EQ(second.References(), 1);
  EXPECT_EQ(first.References(), 1);
}

TEST_F(CallbackObjectTest, PublishingSomethingElseFails) {
  NotAHelper other;
  // The argument has to answer for the helper interface; an object that does not is refused and
  // not kept.
  EXPECT_EQ(Cb()->PublishDriverInterface(&other), E_FAIL);
  EXPECT_EQ(Cb()->PublishDriverInterface(nullptr), E_FAIL);
  // Still free for the real helper.
  unidrv::DriverHelper helper;
  EXPECT_EQ(Cb()->PublishDriverInterface(&helper), S_OK);
  EXPECT_EQ(helper.References(), 2);
  // The helper is local to the test, so it is handed back before it goes out of scope.
  Cb()->DisableDriver();
}

TEST_F(CallbackObjectTest, GetInfoAnswers) {
  const struct {
    DWORD mode;
    HRESULT answer;
    DWORD value;
  } cases[] = {
      {OEMGI_GETSIGNATURE, S_OK, kPackedPrivateDevmodeSignature},
      {OEMGI_GETINTERFACEVERSION, S_OK, 0x10000},
      {OEMGI_GETVERSION, S_OK, 0x10019},
      {OEMGI_GETREQUESTEDHELPERINTERFACES, S_OK, 0},
      {OEMGI_GETPUBLISHERINFO, E_FAIL, 0xA5A5A5A5},
      {99, E_FAIL, 0xA5A5A5A5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The pattern shows whether the output was written: refused modes must leave it as it is.
    DWORD value = 0xA5A5A5A5, needed = 0;
    EXPECT_EQ(Cb()->GetInfo(c.mode, &value, sizeof value, &needed), c.answer);
    EXPECT_EQ(value, c.value);
    // The needed size is reported for refused modes as well.
    EXPECT_EQ(needed, 4u);
  }
  DWORD value = 0xA5A5A5A5, needed = 0;
  // Three bytes cannot hold the DWORD, so nothing is written, but the caller still learns that 4
  // are needed.
  EXPECT_EQ(Cb()->GetInfo(OEMGI_GETVERSION, &value, 3, &needed), E_FAIL);
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(value, 0xA5A5A5A5u);
  EXPECT_EQ(Cb()->GetInfo(OEMGI_GETVERSION, nullptr, 4, &needed), E_FAIL);
  // The pointer for the needed size is required, even when the buffer itself is large enough.
  EXPECT_EQ(Cb()->GetInfo(OEMGI_GETVERSION, &value, 4, nullptr), E_FAIL);
}

// --- font command ---

// A font object whose information callback answers a scripted height.
struct ScriptedFont {
  // This member must stay first, since GetInfo turns the pointer to it back into a pointer to the
  // whole ScriptedFont.
  UNIFONTOBJ object{};
  LONG height = 0;
  BOOL answer = TRUE;
  int queries = 0;
  bool wellFormed = false;  // the last query asked for the height the way it should

  ScriptedFont() { object.pfnGetInfo = &ScriptedFont::GetInfo; }

  static BOOL GetInfo(PUNIFONTOBJ pUFObj, DWORD id, PVOID data, DWORD size, PDWORD needed) {
    auto* self = reinterpret_cast<ScriptedFont*>(pUFObj);
    ++self->queries;
    auto* query = static_cast<GETINFO_STDVAR*>(data);
    // Sixteen bytes are two DWORDs of header and one variable made of an id and a value. The flag
    // describes the latest query only.
    self->wellFormed = id == UFO_GETINFO_STDVARIABLE && size == 16 && query->dwSize == 16 &&
                       query->dwNumOfVariable == 1 &&
                       query->StdVar[0].dwStdVarID == FNT_INFO_FONTHEIGHT;
    if (needed != nullptr) *needed = 16;
    if (!self->answer) return FALSE;
    query->StdVar[0].lStdVariable = self->height;
    return TRUE;
  }
};

class SendFontCmdTest : public CallbackObjectTest {
 protected:
  void SetUp() override {
    CallbackObjectTest::SetUp();
    // From here on, what is written through the device object ends up in the sink, where Send
    // reads it.
    sink_.Attach(devobj_);
  }
  // What one SendFontCmd with `command` (its first `count` bytes) wrote.
  std::string Send(const std::string& command, DWORD count, PUNIFONTOBJ font) {
    sink_.Clear();
    std::vector<BYTE> bytes(command.begin(), command.end());
    // The count is passed separately from the string, so a test can announce fewer bytes than the
    // command has.
    FINVOCATION invocation{count, bytes.empty() ? nullptr : bytes.data()};
    // SendFontCmd reports success even when it sends nothing, so tests have to look at the output
    // instead.
    EXPECT_EQ(Cb()->SendFontCmd(&devobj_, font, &invocation), S_OK);
    // A command goes out in one piece or not at all, never split around the replaced height.
    EXPECT_LE(sink_.WriteCount(), 1u);
    auto out = sink_.Bytes();
    return std::string(out.begin(), out.end());
  }
  std::string Send(const std::string& command, PUNIFONTOBJ font) {
    return Send(command, static_cast<DWORD>(command.size()), font);
  }

  DEVOBJ devobj_{};
  unidrv::SpoolSink sink_;
  ScriptedFont font_;
};

TEST_F(SendFontCmdTest, HeightIsWrittenInPoints) {
  // A unit is worth 0.06 points, as with 1200 units to the inch: 2400 gives 144.00 and 125 gives
  // 7.50. From above the upper limit the text is 999.75, so 16667, which would be 1000.02, is held
  // there while 16650 still gives 999.00. The letters pt come from the command and not from the
  // conversion.
  const struct {
    LONG height;
    const char* text;
  } cases[] = {
      {2400, "144.00pt"},  {20000, "999.75pt"}, {16667, "999.75pt"}, {16650, "999.00pt"},
      {200, "12.00pt"},    {125, "7.50pt"},     {0, "0.00pt"},
  };
  for (const auto& c : cases) {
    font_.height = c.height;
    EXPECT_EQ(Send("#HEIGHTpt", &font_.object), c.text) << c.height;
    EXPECT_TRUE(font_.wellFormed);
  }
  // Text around the marker stays; only the first marker is replaced.
  font_.height = 2400;
  EXPECT_EQ(Send("\x1b(s#HEIGHTV #HEIGHT", &font_.object), "\x1b(s144.00V #HEIGHT");
}

TEST_F(SendFontCmdTest, CommandIsReadWithinItsCountAndTheBuffer) {
  // Without a marker the font is never asked.
  EXPECT_EQ(Send("ABCDEF", 3, &font_.object), "ABC");
  EXPECT_EQ(Send(std::string("AB\0CD", 5), &font_.object), "AB");
  // The buffer keeps 99 characters of the command, so the rest of the 150 is cut off.
  EXPECT_EQ(Send(std::string(150, 'x'), &font_.object), std::string(99, 'x'));
  EXPECT_EQ(font_.queries, 0);
  // A replacement never grows past the buffer.
  font_.height = 2400;
  // Ninety characters and the eight of 144.00pt make 98, which still fits.
  const std::string near(90, 'y');
  EXPECT_EQ(Send(near + "#HEIGHTpt", &font_.object), near + "144.00pt");
  // The marker takes places 93 to 99 and is just complete. The height would read -1200000.00, but
  // only seven characters remain, so it ends after -120000.
  const std::string full(92, 'z');
  font_.height = -20000000;
  EXPECT_EQ(Send(full + "#HEIGHTpt", &font_.object), full + "-120000");
  // A marker cut by the count or the buffer is no marker.
  EXPECT_EQ(Send("#HEIGHTpt", 5, &font_.object), "#HEIG");
  // After 94 characters only five of the marker fit, so it is not recognised and its beginning
  // goes out as plain text.
  const std::string most(94, 'w');
  EXPECT_EQ(Send(most + "#HEIGHTpt", &font_.object), most + "#HEIG");
  // Only the two commands with a complete marker asked the font.
  EXPECT_EQ(font_.queries, 2);
}

TEST_F(SendFontCmdTest, NothingIsSentWithoutACommandOrAHeight) {
  FINVOCATION empty{0, nullptr};
  EXPECT_EQ(Cb()->SendFontCmd(&devobj_, &font_.object, &empty), S_OK);
  EXPECT_EQ(Cb()->SendFontCmd(&devobj_, &font_.object, nullptr), S_OK);
  // A count without bytes is treated as no command, so the null pointer is not read.
  FINVOCATION noBytes{4, nullptr};
  EXPECT_EQ(Cb()->SendFontCmd(&devobj_, &font_.object, &noBytes), S_OK);
  EXPECT_EQ(sink_.WriteCount(), 0u);
  // The information callback fails, or there is none: nothing is sent.
  font_.answer = FALSE;
  EXPECT_EQ(Send("#HEIGHTpt", &font_.object), "");
  EXPECT_EQ(font_.queries, 1);
  EXPECT_EQ(Send("#HEIGHTpt", nullptr), "");
  // This font object exists but has a null callback, which has to be noticed before the call.
  UNIFONTOBJ noCallback{};
  EXPECT_EQ(Send("#HEIGHTpt", &noCallback), "");
  // A command without the marker goes out even without a font.
  EXPECT_EQ(Send("\x1b(8U", nullptr), "\x1b(8U");
}

// --- spool output ---

class WritePrinterTest : public CallbackObjectTest {
 protected:
  void SetUp() override {
    CallbackObjectTest::SetUp();
    files_testing::Reset();
    spooler_testing::Reset();
    spooler_testing::PrinterDef p;
    p.name = kPrinter;
    spooler_testing::AddPrinter(p);
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, nullptr));
    // The block is created zeroed, so no capture is active until a test starts one.
    block_ = std::make_unique<OEMPDEV>();
    block_->dwSignature = OEMPDEV_SIGNATURE;
    devobj_.hPrinter = printer_;
    devobj_.pdevOEM = block_.get();
    devobj_.pPublicDM = &publicDM_;
  }
  void TearDown() override {
    // The capture is ended while the block and the temporary root still exist. This runs after
    // tests without a capture too.
    VEndCopyCapture(block_.get());
    ClosePrinter(printer_);
  }
  HRESULT Write(const std::string& bytes, DWORD* written) {
    // WritePrinter takes a writable buffer, so it gets a copy of the text.
    std::string copy = bytes;
    return Cb()->WritePrinter(&devobj_, copy.data(), static_cast<DWORD>(copy.size()), written);
  }
  std::string Spooled() {
    auto b = spooler_testing::WrittenBytes(printer_);
    return std::string(b.begin(), b.end());
  }
  std::string Captured() {
    const char* path = block_->szCapturePath;
    // The path is stored in single bytes and is widened one by one; the length is bounded by the
    // array in case no terminator is found.
    return root_.ReadFile(std::u16string(path, path + strnlen(path, sizeof block_->szCapturePath)));
  }

  // Members are destroyed in reverse order, so the root declared first outlives the block and the
  // device object.
  testsupport::TempWindowsRoot root_;
  HANDLE printer_ = nullptr;
  std::unique_ptr<OEMPDEV> block_;
  DEVMODEW publicDM_{};
  DEVOBJ devobj_{};
};

TEST_F(WritePrinterTest, BytesGoToThePrinterWithTheirCount) {
  DWORD written = 0;
  EXPECT_EQ(Write("@PJL JOB\n", &written), S_OK);
  EXPECT_EQ(written, 9u);
  EXPECT_EQ(Spooled(), "@PJL JOB\n");
  // A wrapper on the device object leads to the same block.
  OEMPDEV_WRAPPER wrapper{OEMPDEV_WRAPPER_SIGNATURE, 0, block_.get()};
  // The wrapper is local, but TearDown ends the capture through block_ and not through the device
  // object.
  devobj_.pdevOEM = &wrapper;
  EXPECT_EQ(Write("XL", &written), S_OK);
  EXPECT_EQ(Spooled(), "@PJL JOB\nXL");
}

TEST_F(WritePrinterTest, RefusedWrites) {
  OEMPDEV_WRAPPER emptyWrapper{OEMPDEV_WRAPPER_SIGNATURE, 0, nullptr};
  OEMPDEV foreign{};
  foreign.dwSignature = 0x12345678;
  const struct {
    const char* what;
    void (*change)(DEVOBJ&, void* wrapper, void* foreign);
  } cases[] = {
      {"no block", [](DEVOBJ& d, void*, void*) { d.pdevOEM = nullptr; }},
      {"wrapper without block", [](DEVOBJ& d, void* w, void*) { d.pdevOEM = w; }},
      {"foreign signature", [](DEVOBJ& d, void*, void* f) { d.pdevOEM = f; }},
      {"no public DEVMODE", [](DEVOBJ& d, void*, void*) { d.pPublicDM = nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case spoils one field of the device object; the saved copy brings it back for the next
    // case.
    DEVOBJ saved = devobj_;
    c.change(devobj_, &emptyWrapper, &foreign);
    // The start value of 99 shows that a refused write sets the count to 0 rather than leaving it.
    DWORD written = 99;
    EXPECT_EQ(Write("abc", &written), E_FAIL);
    EXPECT_EQ(written, 0u);
    devobj_ = saved;
  }
  // No device object: the last error says why.
  SetLastError(0);
  DWORD written = 99;
  char bytes[] = "abc";
  EXPECT_EQ(Cb()->WritePrinter(nullptr, bytes, 3, &written), E_FAIL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  // A NULL buffer with a count is no write at all.
  written = 99;
  // The missing buffer matters only because of the count of 3; with a count of 0 the same pointer
  // is accepted.
  EXPECT_EQ(Cb()->WritePrinter(&devobj_, nullptr, 3, &written), E_FAIL);
  EXPECT_EQ(written, 0u);
  // No refused case may have reached the spooler, not even with an empty write.
  EXPECT_EQ(spooler_testing::WriteCount(printer_), 0u);
}

TEST_F(WritePrinterTest, ZeroLengthWriteTouchesNothing) {
  // The capture is running, so an empty file at the end shows that the zero-length write passed it
  // by as well.
  ASSERT_TRUE(BStartCopyCapture(block_.get()));
  DWORD written = 99;
  char bytes[] = "abc";
  EXPECT_EQ(Cb()->WritePrinter(&devobj_, bytes, 0, &written), S_OK);
  EXPECT_EQ(written, 0u);
  written = 99;
  EXPECT_EQ(Cb()->WritePrinter(&devobj_, nullptr, 0, &written), S_OK);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(spooler_testing::WriteCount(printer_), 0u);
  EXPECT_EQ(Captured(), "");
}

TEST_F(WritePrinterTest, FailedSpoolerWriteIsAFailure) {
  spooler_testing::Failure failure(spooler_testing::Call::kWritePrinter, ERROR_WRITE_FAULT);
  // The failure strikes once, so the next write shows that a refused one leaves no lasting state
  // behind.
  failure.times = 1;
  spooler_testing::InjectFailure(failure);
  DWORD written = 99;
  EXPECT_EQ(Write("abc", &written), E_FAIL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Write("def", &written), S_OK);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(Spooled(), "def");
  // The count pointer is optional.
  EXPECT_EQ(Write("g", nullptr), S_OK);
}

TEST_F(WritePrinterTest, CaptureTakesWhatThePrinterGot) {
  ASSERT_TRUE(BStartCopyCapture(block_.get()));
  DWORD written = 0;
  EXPECT_EQ(Write("page 1;", &written), S_OK);
  EXPECT_EQ(Write("page 2", &written), S_OK);
  // The count belongs to the latest call, 6 bytes, and is not the sum of both writes.
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(Spooled(), "page 1;page 2");
  EXPECT_EQ(Captured(), "page 1;page 2");
  // A write the spooler refused is not captured either.
  spooler_testing::Failure failure(spooler_testing::Call::kWritePrinter, ERROR_WRITE_FAULT);
  failure.times = 1;
  spooler_testing::InjectFailure(failure);
  // The printer is served before the capture; in the opposite order the refused bytes would
  // already be in the file.
  EXPECT_EQ(Write("lost", &written), E_FAIL);
  EXPECT_EQ(Captured(), "page 1;page 2");
}

TEST_F(WritePrinterTest, ShortCaptureMarksTheCaptureFailedAndKeepsTheSpoolersCount) {
  ASSERT_TRUE(BStartCopyCapture(block_.get()));
  // File writes now stop after 2 bytes, which cuts the capture short but not the spooler.
  files_testing::LimitWrites(2);
  DWORD written = 0;
  EXPECT_EQ(Write("abcdef", &written), S_OK);
  // The limit is lifted at once, so that it does not affect the clean-up.
  files_testing::Reset();
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(Spooled(), "abcdef");
  EXPECT_TRUE(block_->bCopyCaptureOn);
  // An empty path while the capture flag is still on is the mark of a failed capture. The job
  // itself goes on and reports all 6 bytes.
  EXPECT_EQ(block_->szCapturePath[0], 0);
}

// --- private DEVMODE and colour ---

struct DevmodeWithArea {
  // The private area lies directly behind the public part, and dmDriverExtra announces its size,
  // as in a real DEVMODE with driver data.
  DEVMODEW pub;
  BYTE area[kPackedPrivateDevmodeSize];
};

class DevModeTest : public CallbackObjectTest {
 protected:
  void SetUp() override {
    CallbackObjectTest::SetUp();
    spooler_testing::Reset();
    registry_testing::Reset();
    sysinfo_testing::Reset();
    systemenvironment_testing::ResetCaches();
    spooler_testing::PrinterDef p;
    p.name = kPrinter;
    spooler_testing::AddPrinter(p);
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, &defaults));
    in_ = std::make_unique<DevmodeWithArea>();
    out_ = std::make_unique<DevmodeWithArea>();
    for (DevmodeWithArea* d : {in_.get(), out_.get()}) {
      std::memset(d, 0, sizeof *d);
      d->pub.dmSize = sizeof(DEVMODEW);
      d->pub.dmDriverExtra = kPackedPrivateDevmodeSize;
      // 77 is neither of the two colour constants, so it shows whether a request touched the
      // field.
      d->pub.dmColor = 77;
    }
    param_.cbSize = sizeof param_;
    param_.hPrinter = printer_;
    param_.hModule = reinterpret_cast<HANDLE>(0x1000);
    param_.pPublicDMIn = &in_->pub;
    param_.pPublicDMOut = &out_->pub;
    param_.pOEMDMIn = in_->area;
    param_.pOEMDMOut = out_->area;
    param_.cbBufSize = kPackedPrivateDevmodeSize;
    // The input area holds the defaults.
    ASSERT_EQ(Cb()->DevMode(OEMDM_DEFAULT, &param_), S_OK);
    // A merge or conversion needs a valid packed area as input, and the defaults just produced are
    // one.
    std::memcpy(in_->area, out_->area, sizeof in_->area);
  }
  void TearDown() override {
    ClosePrinter(printer_);
    systemenvironment_testing::ResetCaches();
  }
  void SetDword(const char16_t* name, DWORD value) {
    spooler_testing::SetPrinterData(kPrinter, u"PrinterDriverData", name,
                                    typedvalue::Dword(value));
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<DevmodeWithArea> in_, out_;
  OEMDMPARAM param_{};
};

TEST_F(DevModeTest, ManagedPrinterGetsTheColourOfItsRenderType) {
  SetDword(u"CalvoriaPrinter", 1);
  const struct {
    const char* what;
    DWORD mode;
    // A plain int leaves room for -2, which marks a value that is to be absent from the printer
    // data.
    int renderType;  // -2: not configured
    SHORT color;
  } cases[] = {
      {"merge, colour", OEMDM_MERGE, 1, DMCOLOR_COLOR},
      {"convert, colour", OEMDM_CONVERT, 1, DMCOLOR_COLOR},
      {"merge, monochrome", OEMDM_MERGE, 0, DMCOLOR_MONOCHROME},
      {"merge, not configured", OEMDM_MERGE, -2, DMCOLOR_MONOCHROME},
      {"defaults, colour", OEMDM_DEFAULT, 1, 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string name = u"CalvIsColorDevice";
    // The value of the previous row must go first, or the row without a configured type would
    // still find it.
    DeletePrinterDataW(printer_, name.data());
    if (c.renderType != -2) SetDword(u"CalvIsColorDevice", static_cast<DWORD>(c.renderType));
    out_->pub.dmColor = 77;
    ASSERT_EQ(Cb()->DevMode(c.mode, &param_), S_OK);
    // Merge and convert both set the colour, and a missing render type counts as monochrome. A
    // request for defaults leaves the field alone even on a managed printer.
    EXPECT_EQ(out_->pub.dmColor, c.color);
  }
}

TEST_F(DevModeTest, OtherPrintersKeepWhatTheProtocolLeft) {
  // The render type says colour, but the printer is not marked as managed, so the type has no
  // effect.
  SetDword(u"CalvIsColorDevice", 1);
  out_->pub.dmColor = 77;
  ASSERT_EQ(Cb()->DevMode(OEMDM_MERGE, &param_), S_OK);
  EXPECT_EQ(out_->pub.dmColor, 77);
  // A refused request is E_FAIL.
  EXPECT_EQ(Cb()->DevMode(OEMDM_MERGE, nullptr), E_FAIL);
  // A parameter block that states too small a size is refused, like a null one.
  param_.cbSize = 4;
  EXPECT_EQ(Cb()->DevMode(OEMDM_MERGE, &param_), E_FAIL);
}

}  // namespace
