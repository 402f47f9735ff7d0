// Job storage in the PJL job header: the HOLD lines that tell the printer
// to keep a job on its disk (proof, private with a PIN, public, stored),
// the job-storage record that escape 3900 answers to the driver's other
// components, and the per-user job counter iJobCount.  The services
// object's WriteJobStoragePJL and ReadJobStorageSettings are declared with
// the class.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

constexpr ULONG kJobStorageEscape = 3900;
// The escape's record: names, encoding, dialog switch, settings, counter.
constexpr DWORD kJobStorageRecordBytes = 100;
// Bytes of a user or job name between the quotes of its line.
constexpr size_t kJobStorageNameBytes = 50;
// Bytes of a job name with its job-type number appended.
constexpr size_t kNumberedJobNameBytes = 16;
// The counter runs from 1 to 99.
constexpr DWORD kMaxJobCount = 99;
