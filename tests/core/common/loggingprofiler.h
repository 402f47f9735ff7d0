// Tests that read the trace texts of the plug-in: the logging stand-in of
// the profiler library installed for the spooler process.
#pragma once

#include <string>
#include <vector>

#include "tests/support/profilerscene.h"

namespace testsupport {

class LoggingProfilerTest : public ProfilerScene {
 protected:
  void SetUp() override {
    ProfilerScene::SetUp();
    InSpooler();
    Install("logging", kSpoolerFolder);
  }
  // The texts of one kind of call, in order.
  static std::vector<std::string> Texts(ProfilerCall call) {
    std::vector<std::string> texts;
    for (const ProfilerEvent& e : EventsOf(call)) texts.push_back(e.text);
    return texts;
  }
};

}  // namespace testsupport
