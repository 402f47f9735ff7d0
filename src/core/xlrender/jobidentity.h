// The job's identity in the PJL job header: the JOB NAME and string-code-
// set lines of the job start, the USERNAME and JOBNAME lines, the short
// names that job storage files the job under, and the date text of a job
// name made from the submission time.  The CQVCommon methods of this
// component (FormatStringCodeSetPJL, PreparePJLUserName,
// PreparePJLUserNameForDevice, WriteJobNamePJL) are declared with the class.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"
#include "platform/unidrv/printoem.h"

struct OEMPDEV;
struct PrivateDevmode;
class PJLLineBuffer;

// Bytes a user or job name may take between the quotes of a USERNAME,
// JOBNAME or JOB NAME line, so that the lines of one writer always fit.
constexpr size_t kPJLNameValueBytes = 255;
// Units of a job-storage name: 16 characters and the terminator.
constexpr size_t kJobStorageNameUnits = 17;

// Appends @PJL JOB NAME="<document name>" for the block's document name,
// which is cleaned in place for the block's encoding.  FALSE, nothing
// appended, when the cleaning had to replace a character, the conversion
// failed or the line does not fit.
BOOL FormatJobNamePJL(OEMPDEV* block, PDEVOBJ pdevobj, PJLLineBuffer& buffer);

// Fills the block's job-storage user name (from the settings, "UNTITLED"
// when empty) and, for a job-storage mode, its job-storage job name (from
// the title).  FALSE with ERROR_INVALID_DATA without settings; TRUE and
// nothing done without a printer handle or job id.
BOOL PrepareJobStorageNames(PDEVOBJ pdevobj, OEMPDEV* block, const WCHAR* title,
                            const PrivateDevmode* settings);

// A job name of at most 16 characters from the document title (known
// application prefixes and folders taken off), cleaned for the encoding;
// for an empty one the local date and time of the job's submission, and
// "UNTITLED" when that cannot be had.  `name` holds kJobStorageNameUnits.
void BuildJobName(HANDLE printer, DWORD jobId, const WCHAR* title, WCHAR* name,
                  const char* encoding);

// The user locale's short date of the time with every piece of one
// character given a leading zero and the first pieces joined by solidi
// ("1/2/3" gives "01/02/03"), in a TrackedMalloc text (free with
// FreeAndNull).  FALSE, *text NULL, when the date cannot be formatted.
BOOL FormatShortDateText(const SYSTEMTIME* time, WCHAR** text);

// Appends @PJL SET USERNAME="<name>" when the settings' user-name line rule
// asks for it: the job's owner prepared by CQVCommon::PreparePJLUserName,
// else the block's job-storage user name.  TRUE when the line was appended.
BOOL WriteUserNamePJL(OEMPDEV* block, PDEVOBJ pdevobj, const PrivateDevmode* settings,
                      PJLLineBuffer& buffer);
