/*
 * Exercises the Win32 module calls over shared objects: a test places a built library in a
 * temporary Windows root, asks for it by its Windows name, and checks the handle, exports, path
 * and reference counts. Modules can also be registered in memory with a list of exports, and the
 * process image path can be set, which decides where bare names are looked up. Loader state is
 * global to the process, so the fixture resets it before and after each test. Each successful load
 * or counted lookup needs its own FreeLibrary.
 */
#include "platform/loader/libloader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/loader/loader_testing.h"
#include "platform/standins/qvprofiler/qvprofiler_standin.h"
#include "tests/support/standinpath.h"
#include "tests/support/tempwinroot.h"

namespace {

// The project-built shared object that these tests load.
std::string SampleLibrary() {
  return testsupport::StandinPath("qvprofiler", "logging", "qvprofiler.so");
}

class LoaderTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps registered modules, statistics and the image path from leaking
  // between tests. The temporary root is a member, so it still exists while TearDown runs.
  void SetUp() override { loader_testing::Reset(); }
  void TearDown() override { loader_testing::Reset(); }
  testsupport::TempWindowsRoot root_;
};

// This serves both as an export of a registered module and as an address that lies inside the test
// program itself.
int SampleFunction() { return 7; }

struct ResolveCase {
  const char* label;
  std::u16string placedAt;  // where the shared object lies (Windows path)
  std::u16string request;   // what LoadLibraryW is asked for
  DWORD error;              // 0: loads
};

class LoaderResolveTest : public LoaderTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(LoaderResolveTest, ResolvesWindowsNamesToSharedObjects) {
  const ResolveCase& c = GetParam();
  root_.PlaceFile(SampleLibrary(), c.placedAt);
  // The image's folder is where a bare name such as qvprofiler.DLL is searched for, so it is set
  // for all cases.
  loader_testing::SetProcessImagePath(u"C:\\Program Files\\App\\app.exe");
  SetLastError(0);
  HMODULE module = LoadLibraryW(c.request.c_str());
  if (c.error == 0) {
    ASSERT_NE(module, nullptr) << c.label;
    // A non-null handle alone would not show that the real library was loaded, so a known export
    // is looked up as well.
    EXPECT_NE(GetProcAddress(module, "UseLogger"), nullptr) << c.label;
    EXPECT_TRUE(FreeLibrary(module)) << c.label;
  } else {
    EXPECT_EQ(module, nullptr) << c.label;
    EXPECT_EQ(GetLastError(), c.error) << c.label;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, LoaderResolveTest,
    ::testing::Values(ResolveCase{"same folder, other case", u"C:\\Drivers\\qvprofiler.so",
                                  u"C:\\DRIVERS\\QVProfiler.dll", 0},
                      ResolveCase{"forward slashes", u"C:\\Drivers\\qvprofiler.so",
                                  u"c:/drivers/qvprofiler.dll", 0},
                      ResolveCase{"no extension means .dll", u"C:\\Drivers\\qvprofiler.so",
                                  u"C:\\Drivers\\QVProfiler", 0},
                      ResolveCase{"other folder", u"C:\\Drivers\\qvprofiler.so",
                                  u"C:\\Other\\QVProfiler.dll", ERROR_MOD_NOT_FOUND},
                      ResolveCase{"leaves the drive", u"C:\\Drivers\\qvprofiler.so",
                                  u"C:\\Drivers\\..\\..\\QVProfiler.dll", ERROR_MOD_NOT_FOUND},
                      ResolveCase{"bare name is not searched for in other folders",
                                  u"C:\\Drivers\\qvprofiler.so", u"QVProfiler.dll",
                                  ERROR_MOD_NOT_FOUND},
                      ResolveCase{"bare name in the image's folder",
                                  u"C:\\Program Files\\App\\qvprofiler.so", u"qvprofiler.DLL", 0}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so other
      // characters become underscores: "other folder" turns into other_folder. Labels must stay
      // distinct after this change.
      std::string name;
      // The cast matters because isalnum is undefined for negative char values.
      for (const char* p = info.param.label; *p; ++p)
        name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
      return name;
    });

TEST_F(LoaderTest, FileThatIsNotASharedObjectIsABadFormat) {
  root_.PlaceFile(SampleLibrary(), u"C:\\Drivers\\qvprofiler.so");  // makes the folder
  root_.WriteFile(u"C:\\Drivers\\broken.so", "not an ELF file");
  // The .dll request does find broken.so, so the error tells of a bad format and not of a missing
  // module.
  EXPECT_EQ(LoadLibraryW(u"C:\\Drivers\\broken.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(LoadLibraryW(u""), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
}

TEST_F(LoaderTest, CountsReferencesAndUnloadsAtTheLast) {
  root_.PlaceFile(SampleLibrary(), u"C:\\Drivers\\qvprofiler.so");
  HMODULE first = LoadLibraryW(u"C:\\Drivers\\QVProfiler.dll");
  ASSERT_NE(first, nullptr);
  // Already loaded: the same module by full path and by its bare name.
  EXPECT_EQ(LoadLibraryW(u"c:\\drivers\\qvprofiler.dll"), first);
  // A bare name finds a module that is already loaded, even though its folder is not the image's
  // folder.
  EXPECT_EQ(LoadLibraryW(u"QVPROFILER.DLL"), first);
  EXPECT_EQ(GetModuleHandleW(u"QVProfiler.dll"), first);
  EXPECT_EQ(GetModuleHandleW(u"C:\\Drivers\\QVProfiler.dll"), first);
  // Each successful request counts as a load, although the second and third only add a reference
  // to the module from the first.
  loader_testing::ModuleStats s = loader_testing::Stats(u"qvprofiler.dll");
  EXPECT_EQ(s.loadAttempts, 3u);
  EXPECT_EQ(s.loads, 3u);
  EXPECT_EQ(s.references, 3u);

  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(FreeLibrary(first));
  // Two of the three references are gone, so the module must still be present; the next free drops
  // the last one.
  EXPECT_EQ(GetModuleHandleW(u"QVProfiler.dll"), first);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandleW(u"QVProfiler.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(FreeLibrary(first));  // nothing left to drop
  // The statistics outlive the module, and the refused fourth FreeLibrary is not counted among the
  // frees.
  s = loader_testing::Stats(u"QVProfiler.dll");
  EXPECT_EQ(s.frees, 3u);
  EXPECT_EQ(s.references, 0u);
}

TEST_F(LoaderTest, UnloadedLibraryStartsAfreshWhenLoadedAgain) {
  root_.PlaceFile(SampleLibrary(), u"C:\\Drivers\\qvprofiler.so");
  HMODULE module = LoadLibraryW(u"C:\\Drivers\\QVProfiler.dll");
  ASSERT_NE(module, nullptr);
  // The event count is state kept inside the library, which makes it a probe for whether the
  // library was really unloaded.
  auto logTrace = GetProcAddressAs<void (*)(const char*)>(module, "LogTrace");
  auto count = GetProcAddressAs<PFN_ProfilerEventCount>(module, kProfilerEventCountExport);
  ASSERT_NE(logTrace, nullptr);
  ASSERT_NE(count, nullptr);
  logTrace("one");
  EXPECT_EQ(count(), 1);
  ASSERT_TRUE(FreeLibrary(module));

  module = LoadLibraryW(u"C:\\Drivers\\QVProfiler.dll");
  ASSERT_NE(module, nullptr);
  // The export is looked up again because the old pointer led into the unloaded library. A count
  // of 0 shows that its data was set up anew; had it stayed in memory, the count would still be 1.
  count = GetProcAddressAs<PFN_ProfilerEventCount>(module, kProfilerEventCountExport);
  EXPECT_EQ(count(), 0);
  FreeLibrary(module);
}

TEST_F(LoaderTest, MissingExportAndOrdinals) {
  root_.PlaceFile(SampleLibrary(), u"C:\\Drivers\\qvprofiler.so");
  HMODULE module = LoadLibraryW(u"C:\\Drivers\\QVProfiler.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // A small integer in place of the name pointer is the Windows way to ask for an export by
  // ordinal. It is answered like an unknown name.
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(1))), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  FreeLibrary(module);
}

TEST_F(LoaderTest, LoadLibraryExTakesOnlyTheFlagsItServes) {
  root_.PlaceFile(SampleLibrary(), u"C:\\Drivers\\qvprofiler.so");
  HMODULE module =
      LoadLibraryExW(u"C:\\Drivers\\QVProfiler.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(module, nullptr);
  FreeLibrary(module);
  // This flag is refused even though the file exists and loads without it, so the error concerns
  // the arguments. The same holds for the non-null file handle below.
  EXPECT_EQ(LoadLibraryExW(u"C:\\Drivers\\QVProfiler.dll", nullptr, 0x8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(LoadLibraryExW(u"C:\\Drivers\\QVProfiler.dll", INVALID_HANDLE_VALUE, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(LoaderTest, RegisteredModulesServeTheirExports) {
  // The registration uses the function's address directly, so no file is placed in the temporary
  // root.
  loader_testing::RegisterModule(u"C:\\Helpers\\Sample.dll",
                                 {loader_testing::MakeExport("SampleFunction", &SampleFunction)});
  // Not loaded until asked for; then found by name, freed like a file.
  EXPECT_EQ(GetModuleHandleW(u"sample.dll"), nullptr);
  HMODULE module = LoadLibraryW(u"C:\\HELPERS\\sample.dll");
  ASSERT_NE(module, nullptr);
  // This second load takes a second reference, which is why two FreeLibrary calls follow before
  // the module disappears.
  EXPECT_EQ(LoadLibraryW(u"Sample.dll"), module);
  auto fn = GetProcAddressAs<int (*)()>(module, "SampleFunction");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 7);
  EXPECT_EQ(GetProcAddress(module, "Other"), nullptr);
  WCHAR name[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameW(module, name, MAX_PATH), 21u);
  EXPECT_EQ(std::u16string(name), u"C:\\Helpers\\Sample.dll");
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(u"sample.dll"), nullptr);
  // Registered under a full path, it is not another folder's file.
  EXPECT_EQ(LoadLibraryW(u"C:\\Elsewhere\\Sample.dll"), nullptr);
}

TEST_F(LoaderTest, Kernel32IsAlwaysLoadedAndCanBeReplaced) {
  HMODULE kernel32 = GetModuleHandleW(u"KERNEL32.DLL");
  ASSERT_NE(kernel32, nullptr);
  // The lookup must yield the very function this program links to, not a separate copy or wrapper.
  EXPECT_EQ(GetProcAddressAs<PFN_GetModuleHandleExW>(kernel32, "GetModuleHandleExW"),
            &GetModuleHandleExW);
  WCHAR name[MAX_PATH];
  GetModuleFileNameW(kernel32, name, MAX_PATH);
  EXPECT_EQ(std::u16string(name), u"C:\\Windows\\System32\\kernel32.dll");

  // Registering an empty export list hides the built-in module, so the lookup fails until Reset
  // brings the built-in one back.
  loader_testing::RegisterModule(u"kernel32.dll", {});
  EXPECT_EQ(GetProcAddress(GetModuleHandleW(u"kernel32.dll"), "GetModuleHandleExW"), nullptr);
  loader_testing::Reset();
  EXPECT_NE(GetProcAddress(GetModuleHandleW(u"kernel32.dll"), "GetModuleHandleExW"), nullptr);
}

TEST_F(LoaderTest, SocketsLibraryLoadsOnRequestAndExportsInetPton) {
  // Unlike kernel32, this module is absent until something loads it, and it is gone again after
  // the last free.
  EXPECT_EQ(GetModuleHandleW(u"ws2_32.dll"), nullptr);
  HMODULE ws2 = LoadLibraryW(u"Ws2_32.dll");
  ASSERT_NE(ws2, nullptr);
  using PFN_inet_pton = INT (*)(INT, PCSTR, PVOID);
  auto pton = GetProcAddressAs<PFN_inet_pton>(ws2, "inet_pton");
  ASSERT_NE(pton, nullptr);
  BYTE address[16] = {};
  // Linux numbers this address family 10, so the export has to accept the Windows value. A result
  // of 1 means the text was parsed, and the first and last bytes check the 16-byte network order.
  EXPECT_EQ(pton(23, "fe80::1", address), 1);  // the Windows AF_INET6
  EXPECT_EQ(address[0], 0xFE);
  EXPECT_EQ(address[15], 0x01);
  EXPECT_TRUE(FreeLibrary(ws2));
  EXPECT_EQ(GetModuleHandleW(u"ws2_32.dll"), nullptr);
}

TEST_F(LoaderTest, ProcessImageHandleAndName) {
  loader_testing::SetProcessImagePath(u"C:\\Program Files\\App\\App.exe");
  HMODULE image = GetModuleHandleW(nullptr);
  ASSERT_NE(image, nullptr);
  // The image is found by its bare file name, again without regard to case.
  EXPECT_EQ(GetModuleHandleW(u"app.EXE"), image);
  EXPECT_TRUE(FreeLibrary(image));  // never unloaded
  HMODULE fromAddress = nullptr;
  // With FROM_ADDRESS the name argument is not text but an address inside the wanted module.
  // SampleFunction is compiled into the test program, so the answer is the process image.
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&SampleFunction), &fromAddress));
  EXPECT_EQ(fromAddress, image);
  WCHAR name[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameW(fromAddress, name, MAX_PATH), 28u);
  EXPECT_EQ(std::u16string(name), u"C:\\Program Files\\App\\App.exe");
}

TEST_F(LoaderTest, ModuleFromAnAddressInsideALoadedLibrary) {
  root_.PlaceFile(SampleLibrary(), u"C:\\Drivers\\qvprofiler.so");
  HMODULE module = LoadLibraryW(u"C:\\Drivers\\QVProfiler.dll");
  ASSERT_NE(module, nullptr);
  const auto address = reinterpret_cast<LPCWSTR>(GetProcAddress(module, "LogTrace"));

  HMODULE found = nullptr;
  // UNCHANGED_REFCOUNT returns the handle without taking a reference, so the count stays at the 1
  // from LoadLibraryW and this result needs no FreeLibrary.
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      address, &found));
  EXPECT_EQ(found, module);
  EXPECT_EQ(loader_testing::Stats(u"qvprofiler.dll").references, 1u);
  // Without UNCHANGED_REFCOUNT the caller holds a reference of its own.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &found));
  EXPECT_EQ(loader_testing::Stats(u"qvprofiler.dll").references, 2u);
  // Both references are dropped through handles to the same module: one from the address lookup,
  // one from the load.
  EXPECT_TRUE(FreeLibrary(found));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(u"QVProfiler.dll"), nullptr);
}

TEST_F(LoaderTest, ModuleFromAnAddressInASharedObjectLoadedElsewhere) {
  // The platform library itself was loaded by the dynamic linker, not by
  // LoadLibraryW; it is a module all the same.
  HMODULE platform = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&GetLastError), &platform));
  // GetLastError lies in the platform library, so its module must differ from the test program's
  // image.
  EXPECT_NE(platform, GetModuleHandleW(nullptr));
  EXPECT_EQ(GetProcAddressAs<DWORD (*)()>(platform, "GetLastError"), &GetLastError);
  WCHAR name[1024];
  const DWORD length = GetModuleFileNameW(platform, name, 1024);
  ASSERT_GT(length, 0u);
  const std::u16string path(name, length);
  // The shared object is reported with a .dll name, and that same name finds it again below.
  EXPECT_NE(path.find(u"libqvplatform.dll"), std::u16string::npos);
  EXPECT_EQ(GetModuleHandleW(u"libqvplatform.dll"), platform);
}

TEST_F(LoaderTest, ModuleFromAnAddressFailures) {
  // The handle starts out non-null so that the check below proves a failed lookup stores null.
  HMODULE found = reinterpret_cast<HMODULE>(1);
  int onTheStack = 0;
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                  reinterpret_cast<LPCWSTR>(&onTheStack), &found));
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // Pinning and leaving the count unchanged contradict each other, so the combination is refused
  // whatever the module.
  EXPECT_FALSE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, nullptr,
      &found));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Without a place to store the handle the call is refused, even though a null name would
  // otherwise mean the process image.
  EXPECT_FALSE(GetModuleHandleExW(0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetModuleHandleExW(0, u"nothere.dll", &found));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(LoaderTest, PinnedModuleStaysLoaded) {
  // A name of its own: a pinned module stays for the rest of the process.
  root_.PlaceFile(SampleLibrary(), u"C:\\Drivers\\pinned.so");
  HMODULE module = LoadLibraryW(u"C:\\Drivers\\pinned.dll");
  ASSERT_NE(module, nullptr);
  HMODULE pinned = nullptr;
  // After pinning, FreeLibrary still reports success but no longer unloads: two calls follow a
  // single load, and the module is still found under its handle.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, u"pinned.dll", &pinned));
  EXPECT_EQ(pinned, module);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(u"pinned.dll"), module);
}

// One buffer size for GetModuleFileNameW, counted in characters including the terminator, with the
// result expected for it.
struct FileNameCase {
  DWORD size;
  DWORD answer;
  std::u16string text;
  DWORD error;  // last error after the call, 0 when it is left alone
};

class LoaderFileNameTest : public LoaderTest, public ::testing::WithParamInterface<FileNameCase> {};

TEST_P(LoaderFileNameTest, BufferSizes) {
  const FileNameCase& c = GetParam();
  // 31 characters.
  loader_testing::SetProcessImagePath(u"C:\\Windows\\System32\\spoolsv.exe");
  WCHAR buffer[64];
  // The filler makes an unwanted write visible. The buffer has 64 places and the largest size
  // tried is 63, so the place just past the stated size can always be checked.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, c.size), c.answer);
  EXPECT_EQ(GetLastError(), c.error);
  // With size 0 nothing is written, not even a terminator, so the buffer must not be read as a
  // string.
  if (c.size > 0) {
    EXPECT_EQ(std::u16string(buffer), c.text);
    EXPECT_EQ(buffer[c.size], u'#');  // nothing written past the buffer
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LoaderFileNameTest,
    ::testing::Values(FileNameCase{63, 31, u"C:\\Windows\\System32\\spoolsv.exe", 0},
                      FileNameCase{32, 31, u"C:\\Windows\\System32\\spoolsv.exe", 0},
                      FileNameCase{31, 31, u"C:\\Windows\\System32\\spoolsv.ex",
                                   ERROR_INSUFFICIENT_BUFFER},
                      FileNameCase{4, 4, u"C:\\", ERROR_INSUFFICIENT_BUFFER},
                      FileNameCase{1, 1, u"", ERROR_INSUFFICIENT_BUFFER},
                      FileNameCase{0, 0, u"", ERROR_INSUFFICIENT_BUFFER}));

TEST_F(LoaderTest, FileNameOfAnUnknownModule) {
  WCHAR buffer[16];
  // The address of a local variable gives a non-null handle that matches no module.
  int notAModule = 0;
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(&notAModule), buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(LoaderTest, FileNameOfALoadedLibraryIsItsWindowsPath) {
  root_.PlaceFile(SampleLibrary(), u"C:\\Drivers\\qvprofiler.so");
  HMODULE module = LoadLibraryW(u"C:\\Drivers\\QVProfiler.dll");
  ASSERT_NE(module, nullptr);
  WCHAR buffer[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameW(module, buffer, MAX_PATH), 25u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Drivers\\QVProfiler.dll");
  FreeLibrary(module);
}

}  // namespace
