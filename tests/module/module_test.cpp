// The loadable module: what it exports and what it keeps to itself.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/base/guid.h"
#include "platform/base/winerror.h"

namespace {

std::string ModulePath() { return std::string(QV_BINARY_DIR) + "/driver/qvk6r507.so"; }

TEST(Module, ExportsOnlyTheComEntryPoints) {
  void* handle = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_NE(dlsym(handle, "DllGetClassObject"), nullptr);
  EXPECT_NE(dlsym(handle, "DllCanUnloadNow"), nullptr);
  // The plug-in's own allocation entry points stay inside the module.
  EXPECT_EQ(dlsym(handle, "_Z13TrackedMallocm"), nullptr);
  EXPECT_EQ(dlsym(handle, "_Z10TrackedFreePv"), nullptr);
  // The module's operator new does not replace the process's.
  void* processNew = dlsym(RTLD_DEFAULT, "_Znwm");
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
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(get(GUID_NULL, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  dlclose(handle);
}

}  // namespace
