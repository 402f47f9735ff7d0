/*
 * Permits RAW spooling unless one of two application flags forbids it or the paper is too large.
 * Absent information permits it: no environment or flags object counts as no flags, and no block
 * or public DEVMODE as paper within range.
 */
#include "core/xlrender/rawspooling.h"

#include "core/velkoappflags.h"
#include "core/xlrender/oempdev.h"
#include "platform/gdi/wingdi.h"
#include "shared/systemenvironment.h"

BOOL BPaperExceedsCustomRange(PDEVOBJ pdevobj, BOOL /*bWrapped*/) {
  const OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  if (block == nullptr || pdevobj->pPublicDM == nullptr) return FALSE;
  const DEVMODEW* devmode = pdevobj->pPublicDM;
  // The division drops the remainder: a limit of 329,099 gives 3,290, so a width of 3,290 passes
  // and 3,291 exceeds it.
  return devmode->dmPaperWidth > block->lCustomWidthLimit / 100 ||
         devmode->dmPaperLength > block->lCustomLengthLimit / 100;
}

BOOL BCanSpoolRaw(PDEVOBJ pdevobj, BOOL bWrapped) {
  CSystemEnvironment* environment = CSystemEnvironment::Current();
  CVelkoAppFlags* flags = environment != nullptr ? environment->GetAppFlags() : nullptr;
  const DWORD word = flags != nullptr ? flags->GetAppFlags() : 0;
  if ((word & (kAppFlagNoRawSpooling | kAppFlagNoRawSpoolingToo)) != 0) return FALSE;
  return !BPaperExceedsCustomRange(pdevobj, bWrapped);
}
