// Directory services as the plug-in's group lookup uses them: an object
// opened by its "WinNT://<domain>/<user>" path as a user, whose Groups
// collection enumerates the user's groups, each answering its name.
//
// Every interface is reference counted; an interface, BSTR or VARIANT that
// a call hands out belongs to the caller.  A NULL out pointer answers
// E_POINTER.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/windef.h"
#include "platform/com/oleauto.h"
#include "platform/locale/localeinfo.h"

// {00020400-0000-0000-C000-000000000046}
inline constexpr IID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00020404-0000-0000-C000-000000000046}
inline constexpr IID IID_IEnumVARIANT = {
    0x00020404, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {FD8256D0-FD15-11CE-ABC4-02608C9E7553}
inline constexpr IID IID_IADs = {
    0xFD8256D0, 0xFD15, 0x11CE, {0xAB, 0xC4, 0x02, 0x60, 0x8C, 0x9E, 0x75, 0x53}};
// {3E37E320-17E2-11CF-ABC4-02608C9E7553}
inline constexpr IID IID_IADsUser = {
    0x3E37E320, 0x17E2, 0x11CF, {0xAB, 0xC4, 0x02, 0x60, 0x8C, 0x9E, 0x75, 0x53}};
// {27636B00-410F-11CF-B1FF-02608C9E7553}
inline constexpr IID IID_IADsGroup = {
    0x27636B00, 0x410F, 0x11CF, {0xB1, 0xFF, 0x02, 0x60, 0x8C, 0x9E, 0x75, 0x53}};
// {451A0030-72EC-11CF-B03B-00AA006E0975}
inline constexpr IID IID_IADsMembers = {
    0x451A0030, 0x72EC, 0x11CF, {0xB0, 0x3B, 0x00, 0xAA, 0x00, 0x6E, 0x09, 0x75}};

constexpr DWORD ADS_SECURE_AUTHENTICATION = 0x1;
constexpr DWORD ADS_READONLY_SERVER = 0x4;

// The dispatch base of every directory object.  Late binding is not
// offered: the type and name queries answer E_NOTIMPL.
struct IDispatch : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count,
                                                  LCID locale, LONG* ids) = 0;

 protected:
  ~IDispatch() = default;
};

// An enumeration of VARIANTs.
struct IEnumVARIANT : IUnknown {
  // Up to `count` items into `items` (each initialised by the caller), the
  // number fetched in *fetched: S_OK when all came, S_FALSE at the end.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
  // Back to the first item.
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;

 protected:
  ~IEnumVARIANT() = default;
};

struct IADs : IDispatch {
  // The object's name as a new BSTR.
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;

 protected:
  ~IADs() = default;
};

struct IADsGroup : IADs {
 protected:
  ~IADsGroup() = default;
};

// A collection of directory objects.
struct IADsMembers : IDispatch {
  // An enumerator of the members as VT_DISPATCH items.
  virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** enumerator) = 0;

 protected:
  ~IADsMembers() = default;
};

struct IADsUser : IADs {
  // The groups the user belongs to.
  virtual HRESULT STDMETHODCALLTYPE Groups(IADsMembers** groups) = 0;

 protected:
  ~IADsUser() = default;
};

extern "C" {

// Opens the directory object at `path` and answers the interface `riid`
// of it.  Paths are "WinNT://<domain>/<user>" (compared without regard to
// case); an unknown path answers E_ADS_UNKNOWN_OBJECT.  Credentials and
// flags are recorded, not checked.
QV_PLATFORM_API HRESULT ADsOpenObject(LPCWSTR path, LPCWSTR userName, LPCWSTR password,
                                      DWORD reserved, REFIID riid, void** object);
}

constexpr HRESULT E_ADS_UNKNOWN_OBJECT = static_cast<HRESULT>(0x80005004);
