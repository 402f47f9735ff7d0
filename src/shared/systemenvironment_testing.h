// Test seam of the system environment.
#pragma once

#include "shared/systemenvironment.h"

namespace systemenvironment_testing {

// Forgets every cached answer of the process's environment (OS version and
// class, domain, host-process answers, the application-flags object), as a
// fresh module load would, so that one test process can play the spooler
// and an application in turn.  Only while no other thread uses it.
void ResetCaches();

}  // namespace systemenvironment_testing
