// The GROUP lines of the PJL job header: the printing user's group
// memberships, which the printer uses for colour authorisation.  They come
// from the Group Policy cache of the current user (counted only for groups
// the process token holds) or, for a job submitted from another machine,
// from the directory entry of the job's owner.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/windef.h"
#include "platform/unidrv/printoem.h"

struct OEMPDEV;

// Group names longer than this many UTF-16 units minus one are left out.
constexpr size_t kGroupNameUnits = 80;
// At most this many groups are read from either source.
constexpr size_t kMaxGroups = 1024;

// *text becomes a TrackedMalloc text (free with FreeAndNull) holding one
// line @PJL SET GROUP<n>="<name>" per group, numbered from 1 in the order
// of the source; it stays NULL when the printer takes no group lines or no
// group was found.
void WriteGroupPJL(OEMPDEV* block, PDEVOBJ pdevobj, char** text);

// The printer takes group lines: its printer data says SupportCACGroups and
// its bidi cache says it supports group names.
BOOL BIsGroupPJLEnabled(HANDLE printer);
// The printer-data DWORD SupportCACGroups (key PrinterDriverData) reads
// and is not 0.
BOOL BSupportCACGroups(HANDLE printer);

// The current user's groups in the Group Policy cache (HKCU), in the
// order of its Group0, Group1, ... values, up to the first missing one:
// only SIDs that the process token holds as groups and that name a group
// account.
void ReadGroupPolicyGroups(std::vector<std::u16string>& groups);
// The groups of the directory user "WinNT://<domain>/<user>".  FALSE, and
// no lookup, when either part is empty or holds "/", "\" or ","; TRUE when
// at least one group was found.
BOOL LookupDirectoryGroups(const WCHAR* domain, const WCHAR* user,
                           std::vector<std::u16string>& groups);
