// The job-notification record: the INI file "qvmkorv.job" in the printer-
// driver folder, in which a job-notification tool on the machine finds the
// user, domain and UUID of each job under "<machine>-<job id>".
#pragma once

#include "platform/base/windef.h"

// Writes the job's section when the printer's "KORVNotifyEventSetting" is
// 1 and HKLM "SOFTWARE\Quorvel-Tandris\QV KORV" "KORVDisableAll" is not set;
// each of the three keys only when its text is given.  For a job of
// another machine, the section of the same machine and job id - 2 is
// removed.  Texts holding a line break are refused by the profile calls.
void WriteNotifyJobRecord(HANDLE printer, DWORD jobId, const char* uuid, const char* user,
                          const char* machine, const char* domain);
