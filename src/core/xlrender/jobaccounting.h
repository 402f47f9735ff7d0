// The job-accounting lines of the PJL job header: who printed the job,
// from which machine and domain, when, under which job identifier, with
// which application and account (JobAcct1 to JobAcct9), and the TIMESTAMP
// lines.  The services object's WriteAccountingPJL, declared with the
// class, gathers the facts and writes the job-notification record.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/windef.h"

struct PrivateDevmode;
class PJLLineBuffer;

// Bytes a fact may take between the quotes, so that the nine accounting
// lines of one job always fit one buffer.
constexpr size_t kAccountingValueBytes = 96;

// The JOBATTR lines JobAcct1 to JobAcct5.
void FormatJobAcctAttrs1to5(const std::string& user, const std::string& machine,
                            const std::string& domain, const std::string& time,
                            const std::string& uuid, PJLLineBuffer& buffer);
// The JOBATTR lines JobAcct6 to JobAcct9; JobAcct7 only with an application
// file (`applicationFile` not NULL).
void FormatJobAcctAttrs6to9(const std::string& application, const std::string* applicationFile,
                            const std::string& account, const std::string& empty,
                            PJLLineBuffer& buffer);
// The TIMESTAMP line of the time; before it, for settings of a PCL 3
// device, the TIMESTAMP line of the clock's seconds since 1970 in
// hexadecimal; after it JobAcct5 unless that was written already.
void FormatTimestampAttr(const std::string& time, const std::string& uuid, PJLLineBuffer& buffer,
                         DWORD reserved, BOOL jobAcct5Done, const PrivateDevmode* settings);

// The clock's seconds since 1 January 1970 UTC, low 32 bits.
DWORD CurrentUnixSeconds();
