/*
 * Keeps image pieces and stitched images in two fixed arrays of slots and owns the containers
 * placed there, deleting them on Clear, on a page reset and on destruction. RecordPiece and
 * LookupPiece store nothing and return fixed answers. EnsureBandStore creates the store on first
 * need and keeps it in the device block.
 */
#include "core/imaging/cmdstore.h"

#include "core/imaging/tonalispcl6.h"
#include "core/xlrender/oempdev.h"
#include "platform/kernel/debugapi.h"
#include "shared/memory/memory.h"

CMDSTORECONTAINER::CMDSTORECONTAINER() {
  for (LONG& value : alValues) value = -1;
  for (double& value : adValues) value = -1.0;
}

// A container owns its bits and its sub-container, so neither may be shared with another
// container.
CMDSTORECONTAINER::~CMDSTORECONTAINER() {
  FreeAndNull(&pBits);
  DeleteOwnedObject(&pSubContainer);
}

// Being noexcept, a null return makes the new expression yield null without running the
// constructor; EnsureBandStore relies on that.
void* CCmdStore::operator new(size_t size) noexcept { return TrackedMalloc(size); }

void CCmdStore::operator delete(void* block) noexcept { TrackedFree(block); }

CCmdStore::CCmdStore(PDEVOBJ pdevobj, OEMPDEV* block) : m_pBlock(block), m_pdevobj(pdevobj) {
  if (block != nullptr && block->pcTonalis != nullptr) {
    m_pSurfacePool = block->pcTonalis->GetSurfacePool();
  } else {
    OutputDebugStringA("~~~***The poempdev->pcTonalis pointer cannot be NULL!!***~~~\n");
  }
  // This frees through the slots before anything was added, so they must already be null here.
  ResetPage();
}

CCmdStore::~CCmdStore() { FreeEntries(); }

void CCmdStore::FreeSlots(CMDSTORECONTAINER** slots, DWORD* count) {
  for (size_t i = 0; i < kSlotCount; ++i) DeleteOwnedObject(&slots[i]);
  *count = 0;
}

void CCmdStore::ResetPage() {
  FreeEntries();
  m_dwPassState = 0;
  for (DWORD& value : m_adwPage) value = 0;
  m_dwPageFlag = 1;
  m_dwArrangement = 0;
}

int CCmdStore::RecordPiece(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                           RECTL*, RECTL*, ULONG, BRUSHOBJ*, ROP4) {
  return 0;
}

BOOL CCmdStore::LookupPiece(SURFOBJ*, SURFOBJ**, SURFOBJ**, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                            RECTL*, RECTL*, ULONG, BRUSHOBJ*, ROP4*) {
  return TRUE;
}

void CCmdStore::EndAnalysisPass() {
  // Stored pieces would be stitched into one image here; nothing is stored
  // in this system, so they stay for FreeEntries.
  m_dwPassState = 0;
  m_adwPage[0] = 0;
}

void CCmdStore::FreeEntries() {
  FreeSlots(m_apPieces, &m_dwPieceCount);
  FreeSlots(m_apStitched, &m_dwStitchedCount);
}

void CCmdStore::Clear() { FreeEntries(); }

namespace {

// Takes the first free slot: with slots 0 and 1 filled, the entry goes to 2 and the count rises
// from 2 to 3. On FALSE, for a null entry or full slots, the caller still owns the entry.
BOOL AddToSlots(CMDSTORECONTAINER** slots, size_t slotCount, DWORD* count,
                CMDSTORECONTAINER* entry) {
  if (entry == nullptr) return FALSE;
  for (size_t i = 0; i < slotCount; ++i) {
    if (slots[i] == nullptr) {
      slots[i] = entry;
      ++*count;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

BOOL CCmdStore::AddPiece(CMDSTORECONTAINER* piece) {
  return AddToSlots(m_apPieces, kSlotCount, &m_dwPieceCount, piece);
}

BOOL CCmdStore::AddStitchedImage(CMDSTORECONTAINER* image) {
  return AddToSlots(m_apStitched, kSlotCount, &m_dwStitchedCount, image);
}

BOOL EnsureBandStore(PDEVOBJ pdevobj, OEMPDEV* block) {
  if (block == nullptr) return FALSE;
  if (block->pBandStore != nullptr) return TRUE;
  block->pBandStore = new CCmdStore(pdevobj, block);
  if (block->pBandStore != nullptr) return TRUE;
  // Without a store both pass flags are turned off, so that the block does not announce a
  // recording that has nowhere to go.
  block->bPreAnalysisOn = FALSE;
  block->bRecordingPass = FALSE;
  return FALSE;
}
