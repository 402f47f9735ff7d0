// The driver's device-status COM servers as the plug-in calls them: a probe
// that says whether a printer answers device queries, a connection opened
// by printer name, and a request that carries object identifiers and their
// values to and from the device.
//
// The servers are installed with the driver; the methods are declared in
// their places in each interface (the slots the plug-in does not call keep
// their places as Unused*).  Value data handed out by GetValue comes from
// the COM task allocator and the caller frees it with CoTaskMemFree.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/windef.h"

// {5a5aa0aa-1deb-4683-96b0-b43301e83971}
inline constexpr CLSID CLSID_QVDeviceProbe = {
    0x5a5aa0aa, 0x1deb, 0x4683, {0x96, 0xb0, 0xb4, 0x33, 0x01, 0xe8, 0x39, 0x71}};
// {454cb2ab-0024-4434-a5c0-0df0fb3c3e74}
inline constexpr IID IID_IQVDeviceProbe = {
    0x454cb2ab, 0x0024, 0x4434, {0xa5, 0xc0, 0x0d, 0xf0, 0xfb, 0x3c, 0x3e, 0x74}};
// {88721c50-bc58-11d3-a99d-81eaec5e8e45}
inline constexpr CLSID CLSID_QVDeviceConnection = {
    0x88721c50, 0xbc58, 0x11d3, {0xa9, 0x9d, 0x81, 0xea, 0xec, 0x5e, 0x8e, 0x45}};
// {88721c4f-bc58-11d3-a99d-81eaec5e8e45}
inline constexpr IID IID_IQVDeviceConnection = {
    0x88721c4f, 0xbc58, 0x11d3, {0xa9, 0x9d, 0x81, 0xea, 0xec, 0x5e, 0x8e, 0x45}};
// {88721c4d-bc58-11d3-a99d-81eaec5e8e45}
inline constexpr CLSID CLSID_QVDeviceRequest = {
    0x88721c4d, 0xbc58, 0x11d3, {0xa9, 0x9d, 0x81, 0xea, 0xec, 0x5e, 0x8e, 0x45}};
// {88721c4c-bc58-11d3-a99d-81eaec5e8e45}
inline constexpr IID IID_IQVDeviceRequest = {
    0x88721c4c, 0xbc58, 0x11d3, {0xa9, 0x9d, 0x81, 0xea, 0xec, 0x5e, 0x8e, 0x45}};

// Value types of a request item: 0, 4 and 5 carry texts or bytes, 1, 2 and
// 8 32-bit numbers.
constexpr BYTE kDeviceValueNumber = 2;

struct IQVDeviceProbe : IUnknown {
  // 3: whether the printer on that port answers device queries: *value is
  // non-zero when it does.
  virtual HRESULT STDMETHODCALLTYPE Probe(LPCWSTR printerName, LPCWSTR portName, LONG* value,
                                          LONG* secondValue) = 0;

 protected:
  ~IQVDeviceProbe() = default;
};

struct IQVDeviceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
  // 6: the item at `index` names the object identifier (dotted text).
  virtual HRESULT STDMETHODCALLTYPE Add(LONG index, LPCWSTR identifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
  // 8: forgets every item.
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused11() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused12() = 0;
  // 13: the value that a Set writes for the item.
  virtual HRESULT STDMETHODCALLTYPE SetValue(LONG index, BYTE type, const void* value,
                                             DWORD size) = 0;
  // 14: the value that the last Get read for the item; *data from
  // CoTaskMemAlloc (NULL for a value of no bytes).
  virtual HRESULT STDMETHODCALLTYPE GetValue(LONG index, BYTE* type, BYTE** data, DWORD* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused15() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused16() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused17() = 0;
  // 18: *status S_OK when the device answered the item.
  virtual HRESULT STDMETHODCALLTYPE GetStatus(LONG index, HRESULT* status) = 0;

 protected:
  ~IQVDeviceRequest() = default;
};

struct IQVDeviceConnection : IUnknown {
  // 3: connects to the printer's device.
  virtual HRESULT STDMETHODCALLTYPE Open(LPCWSTR printerName) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
  // 5: reads the value of every item of the request from the device.
  virtual HRESULT STDMETHODCALLTYPE Get(IQVDeviceRequest* request) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
  // 7: writes the values set in the request to the device.
  virtual HRESULT STDMETHODCALLTYPE Set(IQVDeviceRequest* request) = 0;
  // 8: ends the connection.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // 9: connection options, called once after Open.
  virtual HRESULT STDMETHODCALLTYPE Configure(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f,
                                              LONG g) = 0;

 protected:
  ~IQVDeviceConnection() = default;
};
