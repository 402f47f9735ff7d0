// Whether a printer is driven as a colour or as a monochrome device.
//
// The enable path decides from the GPD's DynamicRender setting, the
// printer's model name and its page-description language; the DEVMODE road
// asks for the configured answer: the override CalvOverrideColor (per user,
// then per printer) or the device fact CalvIsColorDevice.
//
// The rules live in CDeviceRenderTypeBase; callers make only the
// printer-bound CDeviceRenderTypeHandler, on the stack, for one decision.
// The printer handle stays the caller's.
#pragma once

#include "platform/base/windef.h"

// Render types.  GetRenderType passes on whatever number a stored value
// holds.
constexpr int kRenderTypeUndecided = -1;
constexpr int kRenderTypeMonochrome = 0;
constexpr int kRenderTypeColor = 1;

// The GPD's DynamicRender setting as the enable path hands it over.
constexpr int kUIRenderTypeUnknown = -1;  // a keyword that is none of the three
constexpr int kUIRenderTypeMonoDevice = 0;
constexpr int kUIRenderTypeColorDevice = 1;
constexpr int kUIRenderTypeAutoDevice = 2;

// Page-description languages of the rules; only PCL 5 is tested.
constexpr int kRenderPDLTypePCL5 = 3;
constexpr int kRenderPDLTypePCLXL = 4;

class CDeviceRenderTypeBase {
 public:
  explicit CDeviceRenderTypeBase(HANDLE printer);
  CDeviceRenderTypeBase(const CDeviceRenderTypeBase&) = delete;
  CDeviceRenderTypeBase& operator=(const CDeviceRenderTypeBase&) = delete;

  // Model names and version texts may be NULL, which counts as empty.

  // The type when nothing decides: monochrome.
  virtual int GetDefaultRenderType();
  // Stores the type; TRUE.
  virtual BOOL SetRenderType(int type);
  // The enable path's decision.  With `pForceMono` NULL nothing is decided
  // and the stored type is answered; otherwise the type is decided from
  // `eUIRenderTypeSetting` (kUIRenderType...), stored and answered, and
  // *pForceMono set TRUE unless it is colour.
  virtual int SetRenderType(BOOL* pForceMono, const WCHAR* modelName, int ePDLType,
                            int eUIRenderTypeSetting);
  // The decision from a device colour flag: -1 combines the PDL and model
  // answers, 0 gives colour unless the PCL 5 version is the monochrome one,
  // 1 gives monochrome, anything else the default.  Stored and answered.
  virtual int SetRenderType(int eDeviceColorFlag, const WCHAR* modelName, int ePDLType,
                            const WCHAR* pdlVersion);
  // Monochrome for PCL 5 in its monochrome version, else undecided.
  virtual int GetRenderTypeFromPDL(int pdlType, const WCHAR* version);
  // Colour for a colour model name, undecided for none, else monochrome.
  virtual int GetRenderTypeFromModelName(const WCHAR* modelName);
  // The name, without regard to case, holds one of the colour model texts.
  virtual BOOL IsColorModelName(const WCHAR* modelName);
  // The PDL and model answers agree, or only one is decided: that one;
  // they disagree: monochrome; the model's is undecided: the default.
  virtual int CombineRenderTypes(int pdlAnswer, int modelAnswer);
  // The version text (the printer's "PDL-PCL5" when it is empty) holds
  // "5.00E".
  virtual BOOL IsPCL5eVersion(const WCHAR* version);

 protected:
  // Only the printer-bound class is made and destroyed.
  ~CDeviceRenderTypeBase() = default;

  int m_iRenderType;
  HANDLE m_hPrinter;
};

class CDeviceRenderTypeHandler : public CDeviceRenderTypeBase {
 public:
  explicit CDeviceRenderTypeHandler(HANDLE printer);
  virtual ~CDeviceRenderTypeHandler();

  // The stored type when one is decided and `force` is FALSE; otherwise
  // the configured type, read afresh and not stored: CalvOverrideColor of
  // the per-user key, CalvOverrideColor of the printer data,
  // CalvIsColorDevice of the printer data, else kRenderTypeUndecided.
  int GetRenderType(BOOL force);
};
