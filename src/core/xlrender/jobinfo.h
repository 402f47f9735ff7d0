// The spooler's JOB_INFO_2 of the current job, read once into one block,
// with the submitting machine's host name and the NetWare user name put in
// place of the spooler's texts; and the tests that the job header makes of
// a job's data type and origin.
#pragma once

#include "platform/base/windef.h"
#include "platform/spooler/winspool.h"

// Blocks above this size are never allocated.
constexpr DWORD kMaxJobInfoBytes = 0x7FFDEF00;

// Which text of the job a replacement takes the place of.
enum class JobInfoText { kUserName = 0, kMachineName = 1 };

// JOB_INFO_2 of the job in a zero-filled TrackedMalloc block that the
// caller frees with FreeAndNull.  pMachineName becomes the resolved host
// name of the submitting machine, and pUserName the NetWare user name when
// there is one that differs; both texts live in the same block.  FALSE,
// *ppJob NULL, when the spooler does not answer.
BOOL GetJobInfo2(HANDLE printer, DWORD jobId, JOB_INFO_2W** ppJob);

// Puts `newText` in the place of one text of a JOB_INFO_2 block of
// `blockSize` bytes that already carries `*extraBytes` bytes of earlier
// replacements behind it.  A text that fits over the current one is copied
// in place; otherwise a larger block is made: the old one copied with its
// pointers moved along, the new text appended, the old block freed and
// *extraBytes grown.  Nothing changes for a missing block, text or current
// text, an empty new text, or when memory is short.
void ReplaceJobInfoText(JOB_INFO_2W** ppJob, DWORD blockSize, const WCHAR* newText,
                        JobInfoText which, DWORD* extraBytes);

// TRUE when the job's data type contains "RAW" or is "TEXT" (any case).
BOOL BIsRawOrTextJob(HANDLE printer, DWORD jobId);

// FALSE only when the job's machine name is "\\" and this computer's name
// (any case); TRUE in every other case, also without job information.
BOOL BIsJobFromOtherMachine(HANDLE printer, DWORD jobId);
