// Host-side file helpers of the stand-ins that work on real files (files,
// profile files).  Internal to the platform library.
#pragma once

#include <string>

#include "platform/base/windef.h"

namespace hostfile {

// The Win32 error for a failed host call on `hostPath`: a missing file is
// ERROR_FILE_NOT_FOUND when its folder exists, else ERROR_PATH_NOT_FOUND.
DWORD ErrorFromErrno(int err, const std::string& hostPath);

// The host path of a Windows path, or false with ERROR_PATH_NOT_FOUND set
// (NULL, an unknown drive, a path that leaves its drive).
bool Map(const WCHAR* windowsPath, std::string* hostPath);

// Reads until `count` bytes are in or the file ends; writes until all are
// out.  *done is what was transferred; false on an error, with errno set.
bool ReadFully(int fd, void* buffer, size_t count, size_t* done);
bool WriteFully(int fd, const void* buffer, size_t count, size_t* done);

// The whole file, refused above `maxBytes`.  On failure *error holds the
// Win32 error.
bool ReadAll(const std::string& hostPath, size_t maxBytes, std::string* bytes, DWORD* error);

// Replaces the file's contents in one step: a sibling file is written
// first and renamed over it, so a failure leaves the old file whole.
bool WriteReplacing(const std::string& hostPath, const std::string& bytes, DWORD* error);

}  // namespace hostfile
