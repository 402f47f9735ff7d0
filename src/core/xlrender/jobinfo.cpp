/*
 * Reads a print job's level 2 information and answers questions about its data type and origin.
 * GetJobInfo2 fetches the spooler's block and may replace the machine and user names in it, so the
 * other queries see the replaced names. The block is one allocation whose pointers lead into
 * itself; making room for a longer name therefore means moving the block and adjusting those
 * pointers. Callers own the block and free it with FreeAndNull.
 */
#include "core/xlrender/jobinfo.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "core/xlrender/clienthostname.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/registry/winreg.h"
#include "shared/memory/memory.h"
#include "shared/storedtext.h"
#include "shared/systemenvironment.h"
#include "shared/widetext.h"

namespace {

constexpr WCHAR kComputerNameKey[] = u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
constexpr DWORD kComputerNameBytes = 128 * sizeof(WCHAR);

LPWSTR* TextSlot(JOB_INFO_2W* job, JobInfoText which) {
  return which == JobInfoText::kUserName ? &job->pUserName : &job->pMachineName;
}

// Moves a pointer that lies inside the old block to the same place in the
// new one; pointers elsewhere stay.
template <typename T>
void Relocate(T*& pointer, std::uintptr_t oldStart, std::uintptr_t oldEnd, BYTE* newStart) {
  const auto at = reinterpret_cast<std::uintptr_t>(pointer);
  if (pointer == nullptr || at < oldStart || at >= oldEnd) return;
  pointer = reinterpret_cast<T*>(newStart + (at - oldStart));
}

// A text at offset 0x120 of the old block ends up at offset 0x120 of the new one. Each pointer
// field of the structure has to be handled here, or it would still point into the old block after
// that is freed.
void RelocateAll(JOB_INFO_2W* job, const BYTE* oldBlock, size_t oldBytes, BYTE* newBlock) {
  const auto start = reinterpret_cast<std::uintptr_t>(oldBlock);
  const std::uintptr_t end = start + oldBytes;
  LPWSTR* texts[] = {&job->pPrinterName, &job->pMachineName,    &job->pUserName,
                     &job->pDocument,    &job->pNotifyName,     &job->pDatatype,
                     &job->pPrintProcessor, &job->pParameters,  &job->pDriverName,
                     &job->pStatus};
  for (LPWSTR* text : texts) Relocate(*text, start, end, newBlock);
  Relocate(job->pDevMode, start, end, newBlock);
  Relocate(job->pSecurityDescriptor, start, end, newBlock);
}

}  // namespace

// On any early return before the copy the job keeps its old text and stays usable. On success with
// a longer text *ppJob changes, so pointers taken from the old block become invalid.
void ReplaceJobInfoText(JOB_INFO_2W** ppJob, DWORD blockSize, const WCHAR* newText,
                        JobInfoText which, DWORD* extraBytes) {
  if (ppJob == nullptr || *ppJob == nullptr || newText == nullptr || newText[0] == 0 ||
      extraBytes == nullptr)
    return;
  JOB_INFO_2W* job = *ppJob;
  LPWSTR* slot = TextSlot(job, which);
  if (*slot == nullptr) return;
  const size_t newUnits = wstr::Length(newText);
  // A text no longer than the old one fits in its place, terminator included, and the block does
  // not move.
  if (newUnits <= wstr::Length(*slot)) {
    wstr::Copy(*slot, newUnits + 1, newText);
    return;
  }
  // `extraBytes` carries what earlier replacements added. With a block of 600 bytes, a 9-character
  // machine name adds 20; a longer user name afterwards must copy 620, or the new machine name
  // would be lost.
  const size_t oldBytes = size_t{blockSize} + *extraBytes;
  const size_t textBytes = (newUnits + 1) * sizeof(WCHAR);
  if (oldBytes + textBytes > kMaxJobInfoBytes) return;
  auto* block = static_cast<BYTE*>(TrackedMalloc(oldBytes + textBytes));
  if (block == nullptr) return;
  ZeroFillBlock(block, oldBytes + textBytes);
  std::memcpy(block, job, oldBytes);
  auto* moved = reinterpret_cast<JOB_INFO_2W*>(block);
  RelocateAll(moved, reinterpret_cast<const BYTE*>(job), oldBytes, block);
  auto* text = reinterpret_cast<WCHAR*>(block + oldBytes);
  std::memcpy(text, newText, textBytes);
  *TextSlot(moved, which) = text;
  // Freed only now, since the copy and the relocation both needed the old block and its address.
  FreeAndNull(ppJob);
  *ppJob = moved;
  *extraBytes += static_cast<DWORD>(textBytes);
}

// The first GetJobW call asks for the size, the second fills the block. TRUE alone does not
// promise a block: if the size query itself succeeds, *ppJob stays NULL, which is why callers test
// both.
BOOL GetJobInfo2(HANDLE printer, DWORD jobId, JOB_INFO_2W** ppJob) {
  if (ppJob == nullptr) return FALSE;
  *ppJob = nullptr;
  DWORD needed = 0;
  BOOL result = GetJobW(printer, jobId, 2, nullptr, 0, &needed);
  if (result || needed == 0) return result;
  // Rejects a size too small for the fixed structure, whose fields are read below, or above the
  // limit.
  if (needed < sizeof(JOB_INFO_2W) || needed > kMaxJobInfoBytes) return FALSE;
  auto* block = static_cast<BYTE*>(TrackedMalloc(needed));
  if (block == nullptr) return FALSE;
  ZeroFillBlock(block, needed);
  result = GetJobW(printer, jobId, 2, block, needed, &needed);
  if (!result) {
    FreeAndNull(&block);
    return result;
  }
  auto* job = reinterpret_cast<JOB_INFO_2W*>(block);
  const DWORD blockSize = needed;

  std::u16string hostName;
  bool resolved = false;
  WCHAR* netWareName = nullptr;
  bool replaceUser = false;
  // Without a machine name neither text is replaced, not even the user name.
  if (job->pMachineName != nullptr && job->pMachineName[0] != 0) {
    resolved = ResolveClientHostName(job->pMachineName, hostName) != FALSE;
    CSystemEnvironment* environment = CSystemEnvironment::Current();
    if (environment != nullptr && environment->ReadNetWareUserName(&netWareName))
      replaceUser = wstr::Compare(netWareName, job->pUserName) != 0;
  }
  DWORD extra = 0;
  // Both calls share `extra`, and each may move `job`, so the address is passed on and *ppJob is
  // set only after both.
  if (resolved) ReplaceJobInfoText(&job, blockSize, hostName.c_str(), JobInfoText::kMachineName, &extra);
  if (replaceUser) ReplaceJobInfoText(&job, blockSize, netWareName, JobInfoText::kUserName, &extra);
  FreeAndNull(&netWareName);
  *ppJob = job;
  return result;
}

BOOL BIsRawOrTextJob(HANDLE printer, DWORD jobId) {
  JOB_INFO_2W* job = nullptr;
  BOOL answer = FALSE;
  if (GetJobInfo2(printer, jobId, &job) && job != nullptr && job->pDatatype != nullptr) {
    // "RAW" may stand anywhere in the data type, so "RAW [FF auto]" counts too, while "TEXT" must
    // be the whole name in any case. A job that cannot be read answers FALSE.
    answer = wstr::Find(job->pDatatype, u"RAW") != nullptr ||
                     wstr::CompareNoCaseAscii(job->pDatatype, u"TEXT") == 0
                 ? TRUE
                 : FALSE;
  }
  FreeAndNull(&job);
  return answer;
}

BOOL BIsJobFromOtherMachine(HANDLE printer, DWORD jobId) {
  std::u16string computer;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kComputerNameKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    ReadRegistryText(key, u"ComputerName", kComputerNameBytes, computer);
    RegCloseKey(key);
  }
  JOB_INFO_2W* job = nullptr;
  // The answer is TRUE unless a match proves otherwise, so an unreadable job or a missing machine
  // name counts as foreign.
  BOOL answer = TRUE;
  if (GetJobInfo2(printer, jobId, &job) && job != nullptr && job->pMachineName != nullptr) {
    const std::u16string_view machine(job->pMachineName);
    // The job's name must carry two leading backslashes: "\\PC7" matches computer "pc7" and
    // answers FALSE, but a plain "PC7" answers TRUE.
    if (widetext::StartsWith(machine, u"\\\\") &&
        widetext::EqualNoCase(machine.substr(2), computer))
      answer = FALSE;
  }
  FreeAndNull(&job);
  return answer;
}
