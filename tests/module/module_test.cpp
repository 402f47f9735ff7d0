// The loadable module: what it exports and what it keeps to itself.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <memory>

#include "host/descriptionreader.h"
#include "host/jobdescription.h"
#include "host/jobplayer.h"
#include "host/printerdescription.h"
#include "platform/adsi/adsi_testing.h"

#include "platform/base/guid.h"
#include "platform/base/winerror.h"
#include "platform/files/files_testing.h"
#include "platform/gdi/wingdi.h"
#include "platform/registry/registry_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"
#include "platform/sysinfo/sysinfo_testing.h"
#include "platform/unidrv/drawingrecorder.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/unidrv/printoemuni.h"
#include "platform/unidrv/spoolroute.h"
#include "platform/unidrv/spoolsink.h"
#include "tests/support/tempwinroot.h"

namespace {

// The path holds a slash, so dlopen opens that very file instead of searching the library
// directories.
std::string ModulePath() { return std::string(QV_BINARY_DIR) + "/driver/qvk6r507.so"; }

TEST(Module, ExportsOnlyTheComEntryPoints) {
  // RTLD_NOW resolves every function symbol at load, so a missing one fails here rather than at a
  // later call. RTLD_LOCAL keeps the module's symbols out of the lookups of the rest of the
  // process.
  void* handle = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_NE(dlsym(handle, "DllGetClassObject"), nullptr);
  EXPECT_NE(dlsym(handle, "DllCanUnloadNow"), nullptr);
  // The plug-in's own allocation entry points stay inside the module.
  EXPECT_EQ(dlsym(handle, "_Z13TrackedMallocm"), nullptr);
  // The names are the mangled forms of TrackedMalloc(unsigned long) and TrackedFree(void*); dlsym
  // knows nothing of C++ signatures.
  EXPECT_EQ(dlsym(handle, "_Z10TrackedFreePv"), nullptr);
  // The module's operator new does not replace the process's.
  void* processNew = dlsym(RTLD_DEFAULT, "_Znwm");
  // This is operator new(unsigned long). A lookup through the handle also searches the libraries
  // that the module depends on, so it finds the shared definition unless the module exports one of
  // its own, which would make the two addresses differ.
  void* moduleNew = dlsym(handle, "_Znwm");
  EXPECT_EQ(processNew, moduleNew);
  dlclose(handle);
}

TEST(Module, UnknownClassIsNotAvailable) {
  void* handle = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(dlsym(handle, "DllGetClassObject"));
  ASSERT_NE(get, nullptr);
  // Starts as a non-null value, so that the null afterwards proves the failing call cleared it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(get(GUID_NULL, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  dlclose(handle);
}

}  // namespace

// The whole COM surface of the loaded module, driven the way Unidrv drives
// it: the class factory, one callback object, the helper interface, the
// plug-in's information and DEVMODE, enable of two device contexts against
// the stand-in's own drawing functions, a reset, spool output, disable and
// release.
namespace {

constexpr char16_t kPrinter[] = u"QV Printer";

// The private area follows the public DEVMODEW, and its length is the size that the plug-in
// reports for OEMDM_SIZE.
struct DevmodeWithArea {
  DEVMODEW pub;
  BYTE area[5096];
};

// Loads the module afresh for each test and holds the objects obtained from it. A test calls
// CreateCallback first, then EnableDriver to fill hooks_, and only then MakeDevice, Enable and
// Hook.
class LoadedModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spooler_testing::Reset();
    registry_testing::Reset();
    sysinfo_testing::Reset();
    files_testing::Reset();
    spooler_testing::PrinterDef p;
    p.name = kPrinter;
    p.port = u"IP_10.1.2.3";
    spooler_testing::AddPrinter(p);
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, nullptr));

    handle_ = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    getClassObject_ = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(
        dlsym(handle_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<HRESULT (*)()>(dlsym(handle_, "DllCanUnloadNow"));
    ASSERT_NE(getClassObject_, nullptr);
    ASSERT_NE(canUnloadNow_, nullptr);
  }
  // Runs even when SetUp stopped early, hence the null checks. The order matters: the objects'
  // code lies in the module, so they are released first, then the module must agree that it can
  // unload, and only then is it closed.
  void TearDown() override {
    if (callback_ != nullptr) callback_->Release();
    if (factory_ != nullptr) factory_->Release();
    if (canUnloadNow_ != nullptr) {
      EXPECT_EQ(canUnloadNow_(), S_OK);
    }
    if (handle_ != nullptr) dlclose(handle_);
    ClosePrinter(printer_);
  }

  // The factory and the callback object each bring one reference, which TearDown gives back. An
  // ASSERT here returns from this function alone, so after a failure the caller goes on with
  // callback_ still null.
  void CreateCallback() {
    void* p = nullptr;
    ASSERT_EQ(getClassObject_(CLSID_OEMRENDER, IID_IClassFactory, &p), S_OK);
    factory_ = static_cast<IClassFactory*>(p);
    ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IPrintOemUni2, &p), S_OK);
    callback_ = static_cast<IPrintOemUni2*>(p);
  }

  // A device context of the printer: its device object over a public
  // DEVMODE whose private area holds the plug-in's defaults.
  struct Device {
    // The DEVOBJ and the surface point at other members of the same Device, so a Device must not
    // be moved or copied once set up. MakeDevice therefore hands it out on the heap.
    DEVOBJ devobj{};
    DevmodeWithArea devmode{};
    GDIINFO gdi{};
    DEVINFO devinfo{};
    SURFOBJ surface{};
  };
  std::unique_ptr<Device> MakeDevice() {
    auto d = std::make_unique<Device>();
    d->devmode.pub.dmSize = sizeof(DEVMODEW);
    d->devmode.pub.dmDriverExtra = sizeof d->devmode.area;
    d->devmode.pub.dmDuplex = DMDUP_SIMPLEX;
    d->devmode.pub.dmOrientation = 1;
    OEMDMPARAM param{};
    param.cbSize = sizeof param;
    param.hPrinter = printer_;
    param.hModule = handle_;
    param.pPublicDMIn = &d->devmode.pub;
    param.pPublicDMOut = &d->devmode.pub;
    param.pOEMDMOut = d->devmode.area;
    param.cbBufSize = sizeof d->devmode.area;
    // The same public DEVMODE serves as input and output, while the plug-in's defaults go to the
    // area behind it. This needs callback_, so CreateCallback must have succeeded.
    EXPECT_EQ(callback_->DevMode(OEMDM_DEFAULT, &param), S_OK);
    d->devobj.dwSize = sizeof(DEVOBJ);
    d->devobj.hPrinter = printer_;
    d->devobj.pPublicDM = &d->devmode.pub;
    d->devobj.pOEMDM = d->devmode.area;
    // All devices of a test share one helper, one sink and one recorder; recorded calls are told
    // apart by their DEVOBJ.
    helper_.Attach(d->devobj, sink_);
    recorder_.Attach(d->devobj);
    // The figures agree with each other: 510 - 2 * 10 gives the 490 printable columns, and 660 - 2
    // * 12 the 636 rows.
    d->gdi.ptlPhysOffset = POINTL{10, 12};
    d->gdi.szlPhysSize = SIZEL{510, 660};
    d->gdi.ulHorzRes = 490;
    d->gdi.ulVertRes = 636;
    d->gdi.ulLogPixelsX = 600;
    d->gdi.ulLogPixelsY = 600;
    d->gdi.cBitsPixel = 24;
    // A drawing call brings a surface and no DEVOBJ, so this link is how the device is found from
    // it.
    d->surface.dhpdev = &d->devobj;
    return d;
  }
  // The recorder's table stands for Unidrv's own drawing functions, which the plug-in's hooks call
  // on to. The plug-in's block for the device comes back in pdevOEM.
  HRESULT Enable(Device& d) {
    return callback_->EnablePDEV(&d.devobj, const_cast<PWSTR>(kPrinter), 0, nullptr, sizeof d.gdi,
                                 &d.gdi, sizeof d.devinfo, &d.devinfo, recorder_.EnableData(),
                                 &d.devobj.pdevOEM);
  }
  // Looks a hook up in the table that EnableDriver filled. Before that call the count is 0, so the
  // answer is null, as it is for a function the plug-in does not hook.
  template <typename Fn>
  Fn Hook(ULONG index) {
    for (ULONG i = 0; i < hooks_.c; ++i) {
      if (hooks_.pdrvfn[i].iFunc == index) {
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(hooks_.pdrvfn[i].pfn));
      }
    }
    return nullptr;
  }

  testsupport::TempWindowsRoot root_;
  HANDLE printer_ = nullptr;
  void* handle_ = nullptr;
  HRESULT (*getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT (*canUnloadNow_)() = nullptr;
  IClassFactory* factory_ = nullptr;
  IPrintOemUni2* callback_ = nullptr;
  unidrv::SpoolSink sink_;
  unidrv::DriverHelper helper_;
  unidrv::DrawingRecorder recorder_;
  DRVENABLEDATA hooks_{};
};

TEST_F(LoadedModuleTest, ServesTheRenderClassAndUnloadsWhenAllIsReleased) {
  void* p = reinterpret_cast<void*>(1);
  // The class object is a factory and does not offer the callback interface itself. The refused
  // request must leave no count behind, or the module could not unload.
  EXPECT_EQ(getClassObject_(CLSID_OEMRENDER, IID_IPrintOemUni2, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(canUnloadNow_(), S_OK);
  CreateCallback();
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  factory_->Release();
  // Cleared so that TearDown does not release the factory a second time.
  factory_ = nullptr;
  EXPECT_EQ(canUnloadNow_(), S_FALSE);  // the callback object lives on
}

TEST_F(LoadedModuleTest, PlaysTheCallbackObjectThroughTheStandInUnidrv) {
  CreateCallback();
  ASSERT_EQ(callback_->PublishDriverInterface(&helper_), S_OK);
  // One reference belongs to the fixture and one to the plug-in, which keeps the interface it was
  // given.
  EXPECT_EQ(helper_.References(), 2);
  std::string name = "WritePrinter";
  // S_OK means that the plug-in implements the method, S_FALSE that it does not. The call takes a
  // writable string, hence data() on a std::string.
  EXPECT_EQ(callback_->GetImplementedMethod(name.data()), S_OK);
  name = "FilterGraphics";
  EXPECT_EQ(callback_->GetImplementedMethod(name.data()), S_FALSE);
  DWORD value = 0, needed = 0;
  EXPECT_EQ(callback_->GetInfo(OEMGI_GETVERSION, &value, sizeof value, &needed), S_OK);
  EXPECT_EQ(value, 0x10019u);
  OEMDMPARAM size{};
  size.cbSize = sizeof size;
  size.hPrinter = printer_;
  size.hModule = handle_;
  // With no buffers given, the call just reports how many bytes the private area needs.
  EXPECT_EQ(callback_->DevMode(OEMDM_SIZE, &size), S_OK);
  EXPECT_EQ(size.cbBufSize, 5096u);

  // A table even one byte short is refused; the full size then succeeds on the same structure.
  EXPECT_EQ(callback_->EnableDriver(0x10000, sizeof hooks_ - 1, &hooks_), E_FAIL);
  ASSERT_EQ(callback_->EnableDriver(0x10000, sizeof hooks_, &hooks_), S_OK);
  ASSERT_EQ(hooks_.c, 23u);

  // Two device contexts at once, each with its own block.
  auto first = MakeDevice();
  auto second = MakeDevice();
  ASSERT_EQ(Enable(*first), S_OK);
  ASSERT_EQ(Enable(*second), S_OK);
  ASSERT_NE(first->devobj.pdevOEM, nullptr);
  EXPECT_NE(first->devobj.pdevOEM, second->devobj.pdevOEM);

  // A drawing call reaches Unidrv's own function with the caller's objects.
  auto lineTo = Hook<PFN_DrvLineTo>(INDEX_DrvLineTo);
  ASSERT_NE(lineTo, nullptr);
  RECTL bounds{1, 2, 30, 40};
  BRUSHOBJ brush{};
  brush.iSolidColor = 0x00FF00;
  // Drawn on the second device while the first is enabled too, so the DEVOBJ recorded below shows
  // that the surface picked the right one.
  EXPECT_TRUE(lineTo(&second->surface, nullptr, &brush, 1, 2, 30, 40, &bounds, 0x0D0D));
  const auto calls = recorder_.Calls(unidrv::DrvCall::LineTo);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].devobj, &second->devobj);
  EXPECT_TRUE(calls[0].CameWith("pso", second->surface));
  EXPECT_TRUE(calls[0].CameWith("pbo", brush));
  EXPECT_TRUE(calls[0].CameWith("prclBounds", bounds));
  EXPECT_EQ(calls[0].Value("x2"), 30u);

  // Unidrv's spool output passes the plug-in's WritePrinter to the spooler.
  unidrv::RouteSpoolToPlugin(first->devobj, callback_);
  char bytes[] = "@PJL\n";
  // Five is the length of the text without its closing zero, and the return value is the number of
  // bytes taken.
  EXPECT_EQ(first->devobj.pDrvProcs->DrvWriteSpoolBuf(&first->devobj, bytes, 5), 5u);
  const auto spooled = spooler_testing::WrittenBytes(printer_);
  EXPECT_EQ(std::string(spooled.begin(), spooled.end()), "@PJL\n");
  // The sink that the helper was attached with got nothing, so the bytes went out through the
  // plug-in and not by both ways.
  EXPECT_EQ(sink_.WriteCount(), 0u);
  unidrv::UnrouteSpool(first->devobj);

  // The first device context is reset into the second, then both end.
  EXPECT_EQ(callback_->ResetPDEV(&first->devobj, &second->devobj), S_OK);
  EXPECT_EQ(callback_->DisablePDEV(&first->devobj), S_OK);
  EXPECT_EQ(callback_->DisablePDEV(&second->devobj), S_OK);
  EXPECT_EQ(callback_->DisableDriver(), S_OK);
  // By now the plug-in has dropped its reference to the helper, which is a member of the fixture
  // and goes away with it.
  EXPECT_EQ(helper_.References(), 1);
  // The factory and the callback object are still held; TearDown releases them and then expects
  // S_OK.
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
}

TEST_F(LoadedModuleTest, EnableRefusesADeviceWithoutTheHelperInterface) {
  CreateCallback();
  // PublishDriverInterface is left out on purpose. Enabling the driver works without it, but
  // enabling a device fails and leaves no block behind.
  ASSERT_EQ(callback_->EnableDriver(0x10000, sizeof hooks_, &hooks_), S_OK);
  auto device = MakeDevice();
  EXPECT_EQ(Enable(*device), E_FAIL);
  EXPECT_EQ(device->devobj.pdevOEM, nullptr);
  EXPECT_EQ(callback_->DisableDriver(), S_OK);
}

}  // namespace

// Job after job in one process, the way the host plays them: the stand-ins
// keep no log of the plug-in's calls and no record of the printer handles
// that closed, so nothing grows with the number of jobs.
namespace {

TEST(ModuleJobs, JobAfterJobLeavesTheStandInsNothingToKeep) {
  spooler_testing::Reset();
  registry_testing::Reset();
  adsi_testing::Reset();
  host::DescriptionReader printerReader, jobReader;
  ASSERT_TRUE(printerReader.LoadText(host::kSamplePrinterToml, "printer"));
  ASSERT_TRUE(jobReader.LoadText(host::kSampleJobToml, "job"));
  const auto printer = host::ReadPrinterDescription(printerReader);
  const auto job = host::ReadJobDescription(jobReader);
  ASSERT_TRUE(printer && job);
  host::PlayOptions options;
  options.modulePath = ModulePath();
  // The process id in the name keeps test runs at the same time from writing to one file.
  options.outputPath =
      (std::filesystem::temp_directory_path() / ("modulejobs-" + std::to_string(getpid()) + ".pxl"))
          .string();
  options.reproducible = true;
  size_t handlesKept = 0;
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    const host::PlayResult r = host::PlayJob(*printer, *job, options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(spooler_testing::OpenLog().empty());
    EXPECT_TRUE(spooler_testing::DataReadLog().empty());
    EXPECT_TRUE(registry_testing::OpenLog().empty());
    EXPECT_TRUE(adsi_testing::OpenCalls().empty());
    // The first job sets the mark that the later seven must not exceed; the check after the loop
    // then requires the mark itself to be zero.
    if (n == 0) handlesKept = spooler_testing::KeptHandleCount();
    EXPECT_EQ(spooler_testing::KeptHandleCount(), handlesKept);
  }
  EXPECT_EQ(handlesKept, 0u) << "every job's handles closed and their bytes went to the file";
  std::filesystem::remove(options.outputPath);
}

}  // namespace
