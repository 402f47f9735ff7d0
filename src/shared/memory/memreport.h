// The allocation report: names the allocating function of a tracked block
// through the debug-information library, writes block records into a pair
// of report files (".mlk": the raw 456-byte headers; ".mlk.log": one text
// line each), echoes every line to the debugger output, remembers where the
// text file went in HKCU "Software\Quorvel-Tandris\XPS-Drv" `LeakedModule`,
// lists the live blocks when memory runs out, and writes the tear-down
// report.  It runs only while tracking is on, and allocates nothing through
// the entry points that the tracker serves.
#pragma once

#include "platform/base/windef.h"
#include "shared/memory/memtracker.h"

constexpr int kReportLeak = 0;
constexpr int kReportAccessViolation = 1;
constexpr int kReportInUse = 2;

constexpr size_t kAllocationRecordBytes = 1024;

// The symbol resolver's start and the record of this module's own path.
void StartAllocationReport();

// One block into both files and the debugger output.
void ReportAllocation(TrackedBlockHeader* header, int kind);

// One line of the given kind for the block; false when it cannot be
// formatted.  `modulePath` may be NULL.
bool FormatAllocationRecord(const char* modulePath, const TrackedBlockHeader* header, int kind,
                            char (&line)[kAllocationRecordBytes]);

// Every live block to the debugger output, with the count and the bytes.
void DumpLiveAllocations();

// A release of something that is not a live tracked block (never handed
// out, released twice) or through the wrong family: one debugger line.
void ReportInvalidRelease(const void* block, DWORD family, bool wrongFamily);

// The tear-down report (the collector's destruction).
void ReportTearDown();

// The record of a block released after the tear-down, with the opening
// banner before the first one and the closing banner after the release that
// empties the list.
void ReportReleaseAfterTearDown(TrackedBlockHeader* header, bool listNowEmpty);
void ArmReleasesAfterTearDown();
void DisarmReleasesAfterTearDown();

// Opens the report pair for a module path (once; answers whether both are
// set), and stores the text file's path per user.
BOOL OpenLeakReportFiles(const char* modulePath);
void StoreLeakLogLocation(const char* path);
// The module that holds a call site, or this module's own path.
const char* GetModuleNameOfAddress(DWORD64 callSite);
