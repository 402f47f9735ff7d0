#include "core/xlrender/copycapture.h"

#include <cstring>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/handleapi.h"
#include "platform/nls/winnls.h"
#include "platform/spooler/winspool.h"
#include "shared/memory/scopedblock.h"
#include "shared/trace/trace.h"

namespace {

constexpr DWORD kReplayPieceBytes = 4096;
// The job's folder "QVCxxxx.tmp" in the temporary folder, and the capture
// file "QV_xxxx.tmp" in it.
constexpr WCHAR kFolderPrefix[] = u"QVC";
constexpr char kFolderPrefixAnsi[] = "QVC";
constexpr WCHAR kFilePrefix[] = u"QV_";
// Names that another process takes between our reservation and our
// CreateDirectoryW are given up; a few more tries find a free one.
constexpr int kFolderAttempts = 16;

// The capture path in the block, when it is set and terminated in its field.
const CHAR* CapturePath(const OEMPDEV* block) {
  const size_t length = strnlen(block->szCapturePath, kCapturePathChars);
  return length != 0 && length < kCapturePathChars ? block->szCapturePath : nullptr;
}

// The path in the ANSI code page, only when every character converts and
// the whole path fits `out`.
bool ToAnsiPath(const WCHAR* path, CHAR* out, size_t outBytes) {
  BOOL usedDefault = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, 0, path, -1, out, static_cast<int>(outBytes), nullptr,
                                    &usedDefault);
  return n > 0 && !usedDefault;
}

// A new folder of the job in the temporary folder: a free name is
// reserved as an empty file by GetTempFileNameW and replaced by the folder.
// A folder that someone else made under that name in between is never
// used.
bool MakeJobFolder(WCHAR* folder) {
  WCHAR temp[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  if (length == 0 || length >= MAX_PATH) return false;
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    if (GetTempFileNameW(temp, kFolderPrefix, 0, folder) == 0) return false;
    if (!DeleteFileW(folder)) return false;
    if (CreateDirectoryW(folder, nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// Deletes the capture file and, when it is the job's own folder, the
// folder that holds it.
void DeleteCaptureFile(const CHAR* path) {
  DeleteFileA(path);
  CHAR folder[kCapturePathChars];
  std::memcpy(folder, path, strnlen(path, kCapturePathChars - 1) + 1);
  folder[kCapturePathChars - 1] = '\0';
  CHAR* slash = std::strrchr(folder, '\\');
  if (slash == nullptr) return;
  *slash = '\0';
  const CHAR* name = std::strrchr(folder, '\\');
  name = name != nullptr ? name + 1 : folder;
  if (std::strncmp(name, kFolderPrefixAnsi, sizeof kFolderPrefixAnsi - 1) == 0)
    RemoveDirectoryA(folder);
}

// A capture that lost bytes can never be replayed: its file goes now, and
// the capture stays on with an empty path so that the end of the document
// knows that the copies are missing.
void FailCapture(OEMPDEV* block, DWORD appended, DWORD count) {
  TraceLogF("BAppendToCopyCapture() - %u of %u bytes captured; the copies will not be sent",
            appended, count);
  if (const CHAR* path = CapturePath(block)) DeleteCaptureFile(path);
  std::memset(block->szCapturePath, 0, sizeof block->szCapturePath);
}

// Sends the capture file once through `printer`.
bool SendCaptureOnce(HANDLE printer, const CHAR* path, BYTE* piece) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool whole = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, piece, kReplayPieceBytes, &got, nullptr)) {
      whole = false;
      break;
    }
    if (got == 0) break;
    DWORD written = 0;
    if (!WritePrinter(printer, piece, got, &written) || written != got) {
      whole = false;
      break;
    }
  }
  CloseHandle(file);
  return whole;
}

}  // namespace

BOOL BStartCopyCapture(OEMPDEV* block) {
  if (block == nullptr) return FALSE;
  VEndCopyCapture(block);
  WCHAR folder[MAX_PATH] = {};
  if (!MakeJobFolder(folder)) {
    TraceLog("BStartCopyCapture() - no folder for the capture file");
    return FALSE;
  }
  WCHAR file[MAX_PATH] = {};
  if (GetTempFileNameW(folder, kFilePrefix, 0, file) == 0) {
    TraceLog("BStartCopyCapture() - no capture file");
    RemoveDirectoryW(folder);
    return FALSE;
  }
  if (!ToAnsiPath(file, block->szCapturePath, sizeof block->szCapturePath)) {
    TraceLog("BStartCopyCapture() - the capture path has no ANSI form");
    std::memset(block->szCapturePath, 0, sizeof block->szCapturePath);
    DeleteFileW(file);
    RemoveDirectoryW(folder);
    return FALSE;
  }
  block->bCopyCaptureOn = TRUE;
  return TRUE;
}

BOOL BAppendToCopyCapture(OEMPDEV* block, const void* pBuf, DWORD cbBuffer) {
  if (block == nullptr || !block->bCopyCaptureOn || cbBuffer == 0) return TRUE;
  const CHAR* path = CapturePath(block);
  if (path == nullptr) return TRUE;  // failed before: nothing more is kept
  if (pBuf == nullptr) {
    FailCapture(block, 0, cbBuffer);
    return FALSE;
  }
  // The file must still be the one that holds the job so far: a missing
  // file is not made again.
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    FailCapture(block, 0, cbBuffer);
    return FALSE;
  }
  LONG high = 0;
  SetLastError(ERROR_SUCCESS);
  DWORD written = 0;
  const bool atEnd = SetFilePointer(file, 0, &high, FILE_END) != INVALID_SET_FILE_POINTER ||
                     GetLastError() == ERROR_SUCCESS;
  const bool whole = atEnd && WriteFile(file, pBuf, cbBuffer, &written, nullptr) &&
                     written == cbBuffer;
  CloseHandle(file);
  if (!whole) {
    FailCapture(block, written, cbBuffer);
    return FALSE;
  }
  return TRUE;
}

BOOL BReplayCopyCapture(PDEVOBJ pdevobj, OEMPDEV* block, DWORD copies) {
  if (block == nullptr || !block->bCopyCaptureOn) return TRUE;
  BOOL sent = TRUE;
  const CHAR* path = CapturePath(block);
  if (path == nullptr) {
    TraceLogF("BReplayCopyCapture() - the capture failed; %u further copies not sent", copies);
    sent = copies == 0 ? TRUE : FALSE;
  } else if (copies != 0) {
    TrackedBlock piece(TrackedMalloc(kReplayPieceBytes));
    const HANDLE printer = pdevobj != nullptr ? pdevobj->hPrinter : nullptr;
    DWORD done = 0;
    if (piece && printer != nullptr) {
      while (done < copies && SendCaptureOnce(printer, path, piece.get())) ++done;
    }
    if (done != copies) {
      TraceLogF("BReplayCopyCapture() - %u of %u further copies sent", done, copies);
      sent = FALSE;
    }
  }
  VEndCopyCapture(block);
  return sent;
}

void VEndCopyCapture(OEMPDEV* block) {
  if (block == nullptr) return;
  if (const CHAR* path = CapturePath(block)) DeleteCaptureFile(path);
  block->bCopyCaptureOn = FALSE;
  std::memset(block->szCapturePath, 0, sizeof block->szCapturePath);
}
