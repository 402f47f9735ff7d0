// Test seam of the system environment.
#pragma once

#include <string>

#include "platform/loader/loader_testing.h"
#include "shared/systemenvironment.h"

namespace systemenvironment_testing {

// Forgets every cached answer of the process's environment (OS version and
// class, domain, host-process answers, the application-flags object), as a
// fresh module load would, so that one test process can play the spooler
// and an application in turn.  Only while no other thread uses it.
void ResetCaches();

// A fresh module load in a process whose image is `imagePath`: the caches
// are forgotten and the process image set.
inline void RunAs(const std::u16string& imagePath) {
  ResetCaches();
  loader_testing::SetProcessImagePath(imagePath);
}

}  // namespace systemenvironment_testing
