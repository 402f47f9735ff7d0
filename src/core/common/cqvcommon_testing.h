// Test seam of the services object: the process-wide cached user-interface
// language.
#pragma once

namespace cqvcommon_testing {

// The next GetCachedUILanguage reads GetUserDefaultUILanguage again.
void ForgetCachedUILanguage();

}  // namespace cqvcommon_testing
