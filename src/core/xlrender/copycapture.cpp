#include "core/xlrender/copycapture.h"

BOOL BStartCopyCapture(OEMPDEV* block) {
  (void)block;
  return FALSE;
}

BOOL BAppendToCopyCapture(OEMPDEV* block, const void* pBuf, DWORD cbBuffer) {
  (void)block;
  (void)pBuf;
  (void)cbBuffer;
  return TRUE;
}

void VReplayCopyCapture(PDEVOBJ pdevobj, OEMPDEV* block, DWORD copies) {
  (void)pdevobj;
  (void)copies;
  VEndCopyCapture(block);
}

void VEndCopyCapture(OEMPDEV* block) {
  if (block == nullptr) return;
  block->bCopyCaptureOn = FALSE;
  block->szCapturePath[0] = '\0';
}
