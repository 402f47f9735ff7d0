/*
 * Holds the lookup tables that give meaning to indexes stored in the device block, and finds that
 * block behind a device object. BCheckOEMPDEV recognises block or wrapper by the leading
 * signature; ResolveOEMPDEV builds on it and follows the wrapper to the real block.
 */
#include "core/xlrender/oempdev.h"

#include <strings.h>

#include <cstring>

// Must keep the order of HookSlot, because a slot number indexes both this table and the block's
// saved functions.
const ULONG kHookDdiIndex[kHookCount] = {
    INDEX_DrvCopyBits,
    INDEX_DrvBitBlt,
    INDEX_DrvStretchBlt,
    INDEX_DrvStretchBltROP,
    INDEX_DrvTransparentBlt,
    INDEX_DrvAlphaBlend,
    INDEX_DrvGradientFill,
    INDEX_DrvTextOut,
    INDEX_DrvStartPage,
    INDEX_DrvSendPage,
    INDEX_DrvEscape,
    INDEX_DrvStartDoc,
    INDEX_DrvEndDoc,
    INDEX_DrvNextBand,
    INDEX_DrvStartBanding,
    INDEX_DrvPlgBlt,
    INDEX_DrvLineTo,
    INDEX_DrvStrokePath,
    INDEX_DrvFillPath,
    INDEX_DrvStrokeAndFillPath,
    INDEX_DrvQueryDeviceSupport,
    INDEX_DrvPaint,
    INDEX_DrvRealizeBrush,
};

const char* const kJobAccountingKeywords[6] = {
    "INVALID_QVJOBACCT",           "QVJOBACCT_JOBACNT",           "QVJOBACCT_TIMESTAMP",
    "QVJOBACCT_JOBACNT_TIMESTAMP", "QVJOBACCT_JOBACNT_COLORAUTH", "QVJOBACCT_JOBACNT_GROUPNAME",
};

// Entry 0 stands for an invalid keyword, so a zero index selects no real encoding.
const char* const kPJLEncodingKeywords[5] = {
    "INVALID_QVENCODING", "UTF8", "7bitEncoding", "8bitEncoding", "UTF8Subset",
};

const char* const kPosterKeywords[4] = {"POSTER_2", "POSTER_3", "POSTER_4", "POSTER_5"};

int FindKeywordIndex(const char* const* table, size_t count, const char* keyword) {
  if (table == nullptr || keyword == nullptr) return -1;
  for (size_t i = 0; i < count; ++i) {
    if (strcasecmp(table[i], keyword) == 0) return static_cast<int>(i);
  }
  return -1;
}

BOOL BCheckOEMPDEV(PDEVOBJ pdevobj, BOOL* pbWrapped) {
  if (pbWrapped != nullptr) *pbWrapped = FALSE;
  if (pdevobj == nullptr || pdevobj->pdevOEM == nullptr) return FALSE;
  DWORD signature = 0;
  // Reads only the first DWORD, which block and wrapper share, before deciding which type it is.
  std::memcpy(&signature, pdevobj->pdevOEM, sizeof(signature));
  if (signature == OEMPDEV_WRAPPER_SIGNATURE) {
    if (pbWrapped != nullptr) *pbWrapped = TRUE;
    return TRUE;
  }
  return signature == OEMPDEV_SIGNATURE ? TRUE : FALSE;
}

OEMPDEV* ResolveOEMPDEV(PDEVOBJ pdevobj, BOOL* pbWrapped) {
  BOOL wrapped = FALSE;
  if (pbWrapped != nullptr) *pbWrapped = FALSE;
  if (!BCheckOEMPDEV(pdevobj, &wrapped)) return nullptr;
  // Reported before the inner pointer is checked, so a NULL result can come with *pbWrapped TRUE.
  if (pbWrapped != nullptr) *pbWrapped = wrapped;
  if (!wrapped) return static_cast<OEMPDEV*>(pdevobj->pdevOEM);
  OEMPDEV* real = static_cast<OEMPDEV_WRAPPER*>(pdevobj->pdevOEM)->pReal;
  // Only one level is followed: a wrapper around another wrapper fails this test.
  if (real == nullptr || real->dwSignature != OEMPDEV_SIGNATURE) return nullptr;
  return real;
}
