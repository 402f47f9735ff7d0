// The scene of the profiler client tests: a temporary drive C, the process
// image (spooler or application), the stand-in profiler library installed
// where a test puts it, and what the library received.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/standins/qvprofiler/qvprofiler_standin.h"
#include "tests/support/standinpath.h"
#include "tests/support/tempwinroot.h"

namespace testsupport {

constexpr char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64";
constexpr char16_t kDriverFolder3[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
constexpr char16_t kSpoolerImage[] = u"C:\\Windows\\System32\\spoolsv.exe";
constexpr char16_t kSpoolerFolder[] = u"C:\\Windows\\System32";
constexpr char16_t kApplicationImage[] = u"C:\\Program Files\\App\\app.exe";
constexpr char16_t kApplicationFolder[] = u"C:\\Program Files\\App";

class ProfilerScene : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void InSpooler();
  void InApplication();
  // Puts a variant ("logging", "declining", "noscopeend") of the stand-in
  // into a Windows folder as its "qvprofiler.so".
  void Install(const char* variant, const std::u16string& windowsFolder);

  // What the loaded library received so far (empty when it is not loaded).
  static std::vector<ProfilerEvent> Events();
  static std::vector<ProfilerEvent> EventsOf(ProfilerCall call);

  TempWindowsRoot root_;
};

}  // namespace testsupport
