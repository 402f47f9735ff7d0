// The scene of the photo-enhancement tests: the component scene's driver
// folder with the stand-in library installed as "QVMHAPI.DLL" among the
// dependent files, held loaded by the test so that its script and call log
// last across the plug-in's own loads.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/loader/libloader.h"
#include "platform/loader/loader_testing.h"
#include "platform/standins/qvmhapi/qvmhapi_standin.h"
#include "tests/core/common/componentscene.h"

namespace mhapiscene {

constexpr char16_t kLibraryFile[] = u"QVMHAPI.DLL";

inline std::u16string LibraryPath() { return componentscene::InDriverFolder(kLibraryFile); }

class MHApiScene : public componentscene::ComponentScene {
 protected:
  void SetUp() override {
    ComponentScene::SetUp();
    SetDependentFiles({u"QVK6R507.DLL", kLibraryFile});
    InstallVariant("scripted");
  }
  void TearDown() override {
    if (library_ != nullptr) FreeLibrary(library_);
    ComponentScene::TearDown();
  }

  // Puts a variant of the stand-in into the driver folder and holds it.
  void InstallVariant(const std::string& variant) {
    if (library_ != nullptr) FreeLibrary(library_);
    library_ = nullptr;
    Install("qvmhapi", variant);
    library_ = LoadLibraryW(LibraryPath().c_str());
    ASSERT_NE(library_, nullptr);
  }
  void Script(const MHScript& script) {
    GetProcAddressAs<PFN_MHScriptSet>(library_, kMHScriptExport)(&script);
  }
  std::vector<MHCall> Calls() const {
    std::vector<MHCall> calls;
    const int count = GetProcAddressAs<PFN_MHCallCount>(library_, kMHCallCountExport)();
    const PFN_MHCallAt at = GetProcAddressAs<PFN_MHCallAt>(library_, kMHCallAtExport);
    for (int i = 0; i < count; ++i) {
      MHCall call{};
      if (at(i, &call)) calls.push_back(call);
    }
    return calls;
  }
  // The calls as (kind, object) pairs from `first` on.
  std::vector<std::pair<MHCallKind, int>> CallOrder(size_t first = 0) const {
    std::vector<std::pair<MHCallKind, int>> order;
    const std::vector<MHCall> calls = Calls();
    for (size_t i = first; i < calls.size(); ++i) order.emplace_back(calls[i].kind, calls[i].object);
    return order;
  }
  int LiveObjects() const {
    return GetProcAddressAs<PFN_MHLiveObjects>(library_, kMHLiveObjectsExport)();
  }

  HMODULE library_ = nullptr;
};

}  // namespace mhapiscene
