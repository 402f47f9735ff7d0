/*
 * Turns the bytes of a private area into a full current record by trying three results in turn.
 * The area is unpacked first, then offered to a converter for earlier layouts. When no converter
 * takes it, an inflated record of the exact current size is copied unchanged. A failure at any of
 * these steps ends in the defaults, so the caller still gets TRUE and a whole record. The second
 * function works out the area size that such a read needs.
 */
#include "core/devmode/privatedevmodearea.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/devmode/privatedevmodepacker.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/unidrv/printoem.h"
#include "shared/convertoemdevmode/privatedevmodeconverter.h"
#include "shared/trace/trace.h"

namespace {

BOOL WriteDefaults(const DEVMODEW* pub, const UserCountrySource* country, PrivateDevmode* out) {
  // The default setters leave a few fields untouched, such as the one at 1928, so zeroing first
  // keeps stale caller bytes out of the record.
  std::memset(out, 0, sizeof *out);
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.pPublicDMIn = const_cast<DEVMODEW*>(pub);
  return BSetPrivateDevmodeDefaults(&param, out, country);
}

// The record of the area in the current layout, or FALSE when there is
// none that can be used.
BOOL ReadUsableRecord(const void* area, size_t areaSize, const DEVMODEW* pub,
                      const UserCountrySource* country, PrivateDevmode* out,
                      PrivateDevmodeReading* reading) {
  CPrivateDevmodePacker packer;
  DWORD inflated = 0;
  const BYTE* record = packer.Unpack(area, areaSize, nullptr, &inflated);
  if (record == nullptr) return FALSE;
  // An inflated record's size is known; an expanded one lies in the area.
  const bool packed = CPrivateDevmodePacker::IsPacked(area, areaSize);
  const size_t recordSize = packed ? inflated : areaSize;

  std::unique_ptr<CPrivateDevmodeConverter> converter(
      CreatePrivateDevmodeConverter(record, recordSize));
  if (converter != nullptr) {
    TraceLogF("BConvertMergePrivateDevmode before MergeAll version 0x%x",
              converter->GetSourceVersion());
    // The defaults go in before the conversion, which writes over them. If the conversion fails,
    // out may be half written; the caller then runs WriteDefaults again, which starts from zero.
    if (!WriteDefaults(pub, country, out) || !converter->Convert(record, recordSize, pub, out))
      return FALSE;
    reading->origin = PrivateDevmodeOrigin::Converted;
    reading->sourceVersion = converter->GetSourceVersion();
    return TRUE;
  }
  // Only an inflation reports a size; an expanded record handed over
  // directly is not taken.
  if (!packed || inflated != kPrivateDevmodeSize) return FALSE;
  std::memcpy(out->ab, record, kPrivateDevmodeSize);
  reading->origin = PrivateDevmodeOrigin::Stored;
  return TRUE;
}

}  // namespace

BOOL BReadPrivateDevmodeArea(const void* area, size_t areaSize, const DEVMODEW* pub,
                             const UserCountrySource* country, PrivateDevmode* out,
                             PrivateDevmodeReading* reading) {
  if (out == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  PrivateDevmodeReading found;
  if (!ReadUsableRecord(area, areaSize, pub, country, out, &found)) {
    found = PrivateDevmodeReading{};
    WriteDefaults(pub, country, out);
    TraceLog("BConvertMergePrivateDevmode Use default oem devmode");
  }
  if (reading != nullptr) *reading = found;
  return TRUE;
}

size_t PrivateAreaSizeWithin(const DEVMODEW* pub, const void* area) {
  if (pub == nullptr || area == nullptr) return 0;
  const auto publicStart = reinterpret_cast<std::uintptr_t>(pub);
  const std::uintptr_t extraStart = publicStart + pub->dmSize;
  const std::uintptr_t extraEnd = extraStart + pub->dmDriverExtra;
  const auto at = reinterpret_cast<std::uintptr_t>(area);
  // With dmSize 220 and dmDriverExtra 1000, an area 260 bytes after the start gives 1220 - 260 =
  // 960. An area exactly at the end holds no bytes and gives 0.
  if (at < extraStart || at >= extraEnd) return 0;
  return extraEnd - at;
}
