// The printer driver's dependent files: the walk over the list of
// DRIVER_INFO_3, the lookup of a file's full path, and the membership tests
// that decide whether a component library may be loaded.
#pragma once

#include "platform/base/windef.h"

// Units of the copy of each entry that the upper-cased searches look at,
// terminator included.
constexpr size_t kDependentEntryUnits = MAX_PATH;

// Calls visit(entry, context) for each entry of the printer driver's
// dependent-file list, in order, until it answers FALSE.  FALSE when the
// driver information cannot be read (no printer, no memory, a spooler
// failure) or has no list; TRUE otherwise, also for an empty list.
using DependentFileVisitor = BOOL (*)(const WCHAR* entry, void* context);
BOOL ForEachDependentFile(HANDLE printer, DependentFileVisitor visit, void* context);

// Whether an entry's upper-cased copy (its first kDependentEntryUnits - 1
// units) contains `upperPart`; the first that does is copied, upper-cased,
// into `upperEntry` (WCHAR[kDependentEntryUnits]) when it is not NULL.
BOOL FindDependentFileContaining(HANDLE printer, const WCHAR* upperPart, WCHAR* upperEntry);

// The full path of the first dependent file whose file name contains
// `name` without regard to case, in a new zero-filled TrackedMalloc text
// that the caller frees with FreeAndNull.  With a NULL name the first
// ".dll" among them is found and the text is cut before its last "\", so
// that it names the driver folder.  FALSE with *path untouched when none is
// found (also for an empty name, which names no file); FALSE with *path
// NULL when memory is short.
BOOL FindDependentFilePath(HANDLE printer, WCHAR** path, const WCHAR* name);

// TRUE when `path` is one of the dependent files, the whole path compared
// by the driver file-name case rule (shared/driverfilename.h).  A library
// is loaded only by such a path.
BOOL IsDependentFilePath(HANDLE printer, const WCHAR* path);
