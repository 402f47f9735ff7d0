#include "core/imaging/tonalis.h"

#include "core/common/cqvcommon.h"
#include "core/common/dependentfiles.h"
#include "core/imaging/dibprocessor.h"
#include "core/xlrender/oempdev.h"
#include "libs/imaging/surfacepool.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/debugapi.h"
#include "shared/memory/memory.h"

CTonalis::CTonalis() {
  m_pDibProcessor = new CDibProcessor();
  m_pSurfacePool = new imaging::SurfacePool();
}

CTonalis::~CTonalis() {
  DeleteOwnedObject(&m_pDibProcessor);
  DeleteOwnedObject(&m_pSurfacePool);
}

BOOL CTonalis::LoadVdrLibrary(PDEVOBJ pdevobj) {
  if (m_bVdrLoaded) return TRUE;
  if (!m_bLoadPending) return m_bVdrLoaded;
  if (m_pDibProcessor == nullptr) {
    m_pDibProcessor = new CDibProcessor();
    if (m_pDibProcessor == nullptr) {
      m_bLoadPending = FALSE;
      return FALSE;
    }
  }
  m_bVdrLoaded = FALSE;
  if (pdevobj == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }

  WCHAR name[kGPDOptionUnits] = {};
  CHAR scratch[kGPDOptionUnits] = {};
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  if (block != nullptr && block->pQVCommon != nullptr)
    block->pQVCommon->IReadConcealUIGPDOptionFromRender(pdevobj, u"QVMHDLLName", name, scratch,
                                                        FALSE);
  WCHAR* path = nullptr;
  if (name[0] != 0) {
    OutputDebugStringA("~~~***Found the VDR DLL name from the GPD!!***~~~\n");
    if (FindDependentFilePath(pdevobj->hPrinter, &path, name) && path != nullptr) {
      OutputDebugStringA(
          "~~~***Found the VDR DLL in dependent file list of the driver and determined the "
          "path!!***~~~\n");
    } else {
      path = nullptr;
      OutputDebugStringA(
          "~~~***Failed to find VDR DLL in dependent file list of driver; did NOT get the VDR "
          "DLL path!!***~~~\n");
    }
  } else {
    OutputDebugStringA("~~~***Failed to find the VDR DLL name in the GPD; giving up!!***~~~\n");
  }
  if (path != nullptr) {
    if (m_pDibProcessor->LoadLibrary(path)) m_bVdrLoaded = TRUE;
    FreeAndNull(&path);
  }
  m_bLoadPending = FALSE;
  return m_bVdrLoaded;
}
