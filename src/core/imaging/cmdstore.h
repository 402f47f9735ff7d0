// The band store of page pre-analysis: the per-document object that the
// image blits consult in the recording and the printing pass of each page
// and that the page hooks reset and close.  It records nothing: every blit
// of the printing pass is drawn as without pre-analysis, so its work is the
// page bookkeeping and the release of whatever its slots hold.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"
#include "platform/gdi/winddi.h"
#include "platform/unidrv/printoem.h"

struct OEMPDEV;
namespace imaging {
class SurfacePool;
}

// One stored image: its placement values, its pixels and a further piece.
class CMDSTORECONTAINER {
 public:
  CMDSTORECONTAINER();
  CMDSTORECONTAINER(const CMDSTORECONTAINER&) = delete;
  CMDSTORECONTAINER& operator=(const CMDSTORECONTAINER&) = delete;
  // Frees the pixels and deletes the sub-container.
  virtual ~CMDSTORECONTAINER();

  LONG alValues[3];
  double adValues[15];
  BYTE* pBits = nullptr;  // owned, TrackedMalloc
  LONG lDelta = 0;
  ULONG iFormat = 0;
  CMDSTORECONTAINER* pSubContainer = nullptr;  // owned
};

class CCmdStore {
 public:
  static constexpr size_t kSlotCount = 20000;
  static constexpr size_t kPageValueCount = 8;

  // Takes the surface pool of the block's colour-enhancement object (none,
  // with a debugger line, when the block or that object is missing), then
  // starts a page.
  CCmdStore(PDEVOBJ pdevobj, OEMPDEV* block);
  CCmdStore(const CCmdStore&) = delete;
  CCmdStore& operator=(const CCmdStore&) = delete;
  virtual ~CCmdStore();

  // The store is large (two arrays of 20,000 slots); its memory comes from
  // the plug-in's allocation entry points, and a failed request answers
  // null so that the caller can go on without it.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Starts a page of the recording pass: counts, pass state and page values
  // 0, page flag 1, the slots freed and cleared.
  void ResetPage();
  // Every image blit of the recording pass: nothing is stored; 0.
  int RecordPiece(SURFOBJ* destination, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                  XLATEOBJ* colourTranslation, COLORADJUSTMENT* colourAdjustment,
                  RECTL* destinationRect, RECTL* sourceRect, ULONG stretchMode, BRUSHOBJ* brush,
                  ROP4 rop4);
  // Every image blit of the printing pass: nothing is changed; TRUE (draw
  // normally).
  BOOL LookupPiece(SURFOBJ* destination, SURFOBJ** source, SURFOBJ** mask, CLIPOBJ* clip,
                   XLATEOBJ* colourTranslation, COLORADJUSTMENT* colourAdjustment,
                   RECTL* destinationRect, RECTL* sourceRect, ULONG stretchMode, BRUSHOBJ* brush,
                   ROP4* rop4);
  // Ends the recording pass of a page: the pass state and the first page
  // value become 0.
  void EndAnalysisPass();
  // Deletes the stored pieces and stitched images.
  void FreeEntries();
  // At the end of the document: FreeEntries.
  void Clear();

  // Slot bookkeeping: takes over a piece or a stitched image into the next
  // free slot; FALSE (the caller keeps it) when there is none.
  BOOL AddPiece(CMDSTORECONTAINER* piece);
  BOOL AddStitchedImage(CMDSTORECONTAINER* image);

  // Points the store at the block and device object that own it now (a
  // reset hands the store of one block to the next).
  void Rebind(PDEVOBJ pdevobj, OEMPDEV* block) {
    m_pdevobj = pdevobj;
    m_pBlock = block;
  }
  PDEVOBJ DeviceObject() const { return m_pdevobj; }
  OEMPDEV* Block() const { return m_pBlock; }

  imaging::SurfacePool* GetSurfacePool() const { return m_pSurfacePool; }
  DWORD PassState() const { return m_dwPassState; }
  DWORD PieceCount() const { return m_dwPieceCount; }
  DWORD StitchedCount() const { return m_dwStitchedCount; }
  DWORD PageValue(size_t index) const { return index < kPageValueCount ? m_adwPage[index] : 0; }
  DWORD PageFlag() const { return m_dwPageFlag; }
  DWORD ArrangementValue() const { return m_dwArrangement; }

 private:
  static void FreeSlots(CMDSTORECONTAINER** slots, DWORD* count);

  OEMPDEV* m_pBlock;
  PDEVOBJ m_pdevobj;
  imaging::SurfacePool* m_pSurfacePool = nullptr;  // borrowed from the colour-enhancement object
  DWORD m_dwPassState = 0;
  DWORD m_dwPieceCount = 0;
  DWORD m_dwStitchedCount = 0;
  DWORD m_adwPage[kPageValueCount] = {};
  DWORD m_dwPageFlag = 0;
  CMDSTORECONTAINER* m_apPieces[kSlotCount] = {};    // owned
  CMDSTORECONTAINER* m_apStitched[kSlotCount] = {};  // owned
  DWORD m_dwArrangement = 0;
};

// At the start of a document with pre-analysis on: gives the block a band
// store when it has none.  When none can be made, pre-analysis and the
// recording pass are switched off for the document, so that its pages are
// drawn in one pass.  TRUE when the block has a store.
BOOL EnsureBandStore(PDEVOBJ pdevobj, OEMPDEV* block);
