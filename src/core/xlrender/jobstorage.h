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

// The 100-byte record of the job-storage defaults (escape 3900).
constexpr size_t kJobStorageRecordNameUnits = 17;

struct JobStorageRecord {
  WCHAR szUserName[kJobStorageRecordNameUnits];
  WCHAR szJobName[kJobStorageRecordNameUnits];
  DWORD dwPJLEncoding;
  DWORD dwShowDialog;
  DWORD dwUseJobName;
  DWORD dwDuplicateAppend;
  DWORD dwDuplicateOn;
  DWORD dwNamesFixedByUser;
  DWORD dwJobType;
  DWORD dwJobCount;
};
static_assert(sizeof(JobStorageRecord) == kJobStorageRecordBytes);
static_assert(offsetof(JobStorageRecord, szJobName) == 34);
static_assert(offsetof(JobStorageRecord, dwPJLEncoding) == 68);
static_assert(offsetof(JobStorageRecord, dwShowDialog) == 72);
static_assert(offsetof(JobStorageRecord, dwUseJobName) == 76);
static_assert(offsetof(JobStorageRecord, dwDuplicateAppend) == 80);
static_assert(offsetof(JobStorageRecord, dwDuplicateOn) == 84);
static_assert(offsetof(JobStorageRecord, dwNamesFixedByUser) == 88);
static_assert(offsetof(JobStorageRecord, dwJobType) == 92);
static_assert(offsetof(JobStorageRecord, dwJobCount) == 96);

// Bytes of a user or job name between the quotes of its line.
constexpr size_t kJobStorageNameBytes = 50;
// Bytes of a job name with its job-type number appended.
constexpr size_t kNumberedJobNameBytes = 16;
// The counter runs from 1 to 99.
constexpr DWORD kMaxJobCount = 99;
