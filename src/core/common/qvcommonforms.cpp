// Forms, paper sizes and media types of the services object: the driver's
// paper and media lists, the size of a form, and the printer-data lists
// that switch a job to manual duplex or alternate letterhead off.
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "core/common/blobreader.h"
#include "core/common/cqvcommon.h"
#include "core/common/formlist.h"
#include "core/common/inchtext.h"
#include "core/common/printerhelper.h"
#include "core/common/textparts.h"
#include "core/devmode/privatedevmode.h"
#include "core/velkoappflags.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/kernel/debugapi.h"
#include "platform/kernel/globalmem.h"
#include "platform/time/systime.h"
#include "shared/memory/memory.h"
#include "shared/memory/scopedblock.h"
#include "shared/printeraccess.h"
#include "shared/trace/trace.h"

namespace {

// --- Device lists ------------------------------------------------------------

constexpr int kListRetries = 4;
// With four retries a failing list read sleeps for up to 4 x 500 ms = 2 s. A request that also
// retries its count query can block the caller for 2 s more.
constexpr DWORD kListRetryDelayMs = 500;

// What differs between the lists. The entry size must match the element type of the caller's list:
// names come in slots of CCHPAPERNAME units, paper codes as WORDs and media codes as DWORDs.
struct ListRequest {
  WORD capability;
  size_t entryBytes;
  // Debugger line of a failed read ("%u": the last error); NULL: the
  // request writes no debugger lines.
  const char* failureLine;
  // A failed count query is retried too.
  bool retryCount;
};

// The format must hold exactly one "%u". The last error is fetched while the text is built, before
// OutputDebugStringA can change it.
void DebugLineWithError(const char* format) {
  char line[128];
  std::snprintf(line, sizeof line, format, static_cast<unsigned>(GetLastError()));
  OutputDebugStringA(line);
}

// The count, a zero-filled block of count + 1 entries, and the list read
// into it.  The count kept is what both answers agree the block holds.
BOOL RequestDeviceList(const ListRequest& request, const WCHAR* device, const WCHAR* port,
                       const DEVMODEW* devmode, int* count, void** list) {
  // After this check a failure leaves *list NULL and *count as the caller had it, so callers may
  // free the list without looking at the result.
  if (count == nullptr || list == nullptr) return FALSE;
  *list = nullptr;
  // With a NULL output buffer DeviceCapabilitiesW returns only the number of entries, and a
  // negative number when it fails.
  int entries = DeviceCapabilitiesW(device, port, request.capability, nullptr, devmode);
  for (int retry = 0; entries < 0 && request.retryCount && retry < kListRetries; ++retry) {
    Sleep(kListRetryDelayMs);
    entries = DeviceCapabilitiesW(device, port, request.capability, nullptr, devmode);
  }
  if (entries < 0) return FALSE;

  // Worked out in 64 bits so that a large count can't wrap. Three names in slots of 128 bytes give
  // (3 + 1) * 128 = 512 bytes. The spare zero entry keeps the block non-empty for a count of 0 and
  // ends the last name when it fills its slot.
  const uint64_t bytes = (static_cast<uint64_t>(entries) + 1) * request.entryBytes;
  if (bytes > SIZE_MAX) return FALSE;
  void* block =
      ZeroFillBlock(TrackedMalloc(static_cast<size_t>(bytes)), static_cast<size_t>(bytes));
  if (block == nullptr) return FALSE;

  // DeviceCapabilitiesW takes its output as LPWSTR for every capability, so the block is passed as
  // text even when it receives WORDs or DWORDs.
  LPWSTR output = static_cast<LPWSTR>(block);
  int read = DeviceCapabilitiesW(device, port, request.capability, output, devmode);
  if (read < 0) {
    if (request.failureLine != nullptr) DebugLineWithError(request.failureLine);
    // Repeats the read into the same block until it succeeds or the four retries are used up. A
    // successful first read skips the loop.
    for (int retry = 0; read < 0 && retry < kListRetries; ++retry) {
      Sleep(kListRetryDelayMs);
      read = DeviceCapabilitiesW(device, port, request.capability, output, devmode);
      if (request.failureLine == nullptr) continue;
      // Written after each retry, a successful one included, so the number shown then is just
      // whatever the last error happens to be.
      DebugLineWithError("\n%u ");
      if (read >= 0) OutputDebugStringA("DeviceCapabilities Passed");
    }
  }
  if (read < 0) {
    FreeAndNull(&block);
    return FALSE;
  }
  *count = read < entries ? read : entries;
  *list = block;
  return TRUE;
}

// Typed front of the function above. The inner call passes a void**, which fits both overloads
// equally, and the non-template one wins such a tie. Without that overload the template would call
// itself.
template <typename T>
BOOL RequestDeviceList(const ListRequest& request, const WCHAR* device, const WCHAR* port,
                       const DEVMODEW* devmode, int* count, T** list) {
  // Checked here because *list is written below even when the request fails. A NULL count is
  // turned down by the inner call.
  if (list == nullptr) return FALSE;
  void* block = nullptr;
  const BOOL ok = RequestDeviceList(request, device, port, devmode, count, &block);
  *list = static_cast<T*>(block);
  return ok;
}

// --- Printer-data lists ------------------------------------------------------

// TRUE when one of the DWORDs of the printer-data list `listValue`, as many
// as `countValue` says and no more than the value holds, is one of `wanted`.
bool DwordListHolds(HANDLE printer, const WCHAR* countValue, const WCHAR* listValue,
                    const DWORD* wanted, size_t wantedCount) {
  DWORD count = 0;
  // A count of 0 means no list, so the blob isn't read at all.
  if (GetPrinterDataDword(printer, countValue, &count) != ERROR_SUCCESS || count == 0) return false;
  BYTE* data = nullptr;
  DWORD bytes = 0;
  if (ReadPrinterDataBlob(printer, listValue, &data, &bytes) != ERROR_SUCCESS) return false;
  // The product is taken in 64 bits, so an oversized count can't wrap to a small one. The shorter
  // of the two lengths wins: a count of 3 with a value of 8 bytes compares two DWORDs.
  const uint64_t listed = static_cast<uint64_t>(count) * sizeof(DWORD);
  const BYTE* cursor = data;
  const BYTE* end = data + (listed < bytes ? listed : bytes);
  bool found = false;
  DWORD value = 0;
  // Stops at the first match or as soon as no further DWORD can be read before the end.
  while (!found && ReadBlobDword(&cursor, end, &value)) {
    for (size_t i = 0; i < wantedCount && !found; ++i) found = value == wanted[i];
  }
  FreeAndNull(&data);
  return found;
}

// A public paper code as the installer stores it: the SHORT sign-extended.
DWORD StoredPaperCode(const DEVMODEW* devmode) {
  // Going through LONG keeps the sign: -1 becomes 0xFFFFFFFF, where a WORD cast would give
  // 0x0000FFFF and miss the stored entry. Positive codes stay as they are.
  return static_cast<DWORD>(static_cast<LONG>(devmode->dmPaperSize));
}

// Manual duplex may be switched on: the record falls back to it, it is not
// on yet, and the job is not simplex.
bool ManualDuplexMayStart(const PrivateDevmode& record) {
  // All three settings must agree. Both BReadFormInfo and BReadMediaTypeInfo pass through this
  // test before they read any printer data.
  return record.Dword(kPdmManualDuplexFallback) == 1 && record.Dword(kPdmManualDuplex) == 0 &&
         record.Short(kPdmDuplex) != DMDUP_SIMPLEX;
}

// Sets the record and the device block together so that they agree. The record's flag also makes
// ManualDuplexMayStart fail from then on, so a later reader of the same record returns FALSE
// although manual duplex is on.
BOOL SwitchOnManualDuplex(OEMPDEV* pdev, PrivateDevmode* record) {
  record->SetDword(kPdmManualDuplex, 1);
  pdev->bManualDuplexOn = TRUE;
  return TRUE;
}

// --- Paper pairing -----------------------------------------------------------

struct PaperPair {
  const char16_t* large;
  const char16_t* smaller;
};

// Names are compared whole and without case. A lookup takes a single step: A2 gives A3 and doesn't
// go on to A4.
constexpr PaperPair kPaperPairs[] = {
    {u"A3", u"A4"},
    {u"A2", u"A3"},
    {u"CSHEET", u"11x17"},
    {u"B4", u"A4"},
    {u"11x17", u"LETTER"},
    {u"TABLOID", u"LETTER"},
    {u"8K 273x394 mm", u"16K 197x273 mm"},
    {u"8K 270x390 mm", u"16K 195x270 mm"},
    {u"8K 260x368 mm", u"16K 184x260 mm"},
    {u"8K", u"16K"},
};

// Units of a form name that take part in the pairing, terminator included.
constexpr size_t kPairNameUnits = 33;

// NULL for a name that isn't in the left column, which callers take as "keep the size".
const char16_t* SmallerPaperOf(const WCHAR* name) {
  for (const PaperPair& pair : kPaperPairs) {
    if (wstr::CompareNoCaseAscii(name, pair.large) == 0) return pair.smaller;
  }
  return nullptr;
}

// --- Custom-size ranges ------------------------------------------------------

constexpr size_t kRangeNumbers = 4;
// Also the limit of the custom-size text in BReadFormInfo, so a range taken from there fits the
// copy made below.
constexpr size_t kRangeUnits = 256;

// The first four numbers of the range, separated by 'x' and '_'.  FALSE
// when there are fewer.
bool ReadRangeNumbers(const WCHAR* range, double (&numbers)[kRangeNumbers]) {
  // The split cuts the text where it stands, so it works on a copy and leaves the caller's range
  // whole.
  WCHAR text[kRangeUnits];
  wstr::Copy(text, kRangeUnits, range);
  WCHAR* parts[kRangeNumbers] = {};
  // "8.27x11.69_11.69x16.54" gives 8.27, 11.69, 11.69 and 16.54: smallest width and length, then
  // largest width and length. Both separators count alike, so only the order gives a number its
  // meaning.
  if (SplitTextInPlace(text, u"x_", parts, kRangeNumbers) < kRangeNumbers) return false;
  for (size_t i = 0; i < kRangeNumbers; ++i) numbers[i] = ReadDecimal(parts[i], kRangeUnits);
  return true;
}

// --- Paper names -------------------------------------------------------------

// TRUE when the paper's name, as the driver lists it for the printer, is the
// name of a user form of the printer.  A paper the driver does not list has
// no name.
bool IsUserFormPaper(CQVCommon& common, HANDLE printer, const DEVMODEW* devmode) {
  // Goes from the paper code to its name through the driver's two lists, then from the name to the
  // form's flags through the spooler's list. The printer name is an allocated copy, freed with the
  // lists below.
  WCHAR* device = PrinterHelper::GetPrinterName(printer);
  if (device == nullptr) return false;
  int codes = 0, names = 0;
  WORD* codeList = nullptr;
  WCHAR* nameList = nullptr;
  WCHAR name[CCHPAPERNAME + 1] = {};
  // The names are asked for only when the codes were read. Whichever list is missing stays NULL,
  // and the frees below run on every path from here.
  if (common.BGetPaperSizeIndices(device, u"LPT1:", devmode, &codes, &codeList) &&
      common.BGetPaperSizeNames(device, u"LPT1:", devmode, &names, &nameList)) {
    // The driver lists codes as WORDs, so the signed public code is brought to the same type
    // before comparing.
    const WORD paper = static_cast<WORD>(devmode->dmPaperSize);
    // The lists run in parallel but come from separate requests, so the index must stay below both
    // counts.
    for (int k = 0; k < codes && k < names; ++k) {
      if (codeList[k] != paper) continue;
      // A name that fills its slot has no terminator. The copy is therefore limited to
      // CCHPAPERNAME units and the local buffer has one unit more.
      wstr::Copy(name, CCHPAPERNAME + 1, nameList + static_cast<size_t>(k) * CCHPAPERNAME,
                 CCHPAPERNAME);
      break;
    }
  }
  FreeAndNull(&codeList);
  FreeAndNull(&nameList);
  FreeAndNull(&device);
  if (name[0] == 0) return false;

  DWORD count = 0;
  GlobalBlock forms(EnumFormsList(printer, 1, &count));
  const auto* list = forms.get<FORM_INFO_1W>();
  for (DWORD i = 0; i < count; ++i) {
    // The first form with exactly this name decides, case included. FORM_USER is 0, so the flags
    // are compared for equality; a bit test could never succeed.
    if (list[i].pName != nullptr && wstr::Compare(list[i].pName, name) == 0) {
      return list[i].Flags == FORM_USER;
    }
  }
  return false;
}

}  // namespace

// The one list here whose count query is retried, and the one that writes no debugger lines. Names
// lie in fixed slots: name k starts at unit k * CCHPAPERNAME. The caller frees the block with
// FreeAndNull.
BOOL CQVCommon::BGetPaperSizeNames(const WCHAR* device, const WCHAR* port, const DEVMODEW* devmode,
                                   int* count, WCHAR** names) {
  CTraceScope scope("CQVCommon::BGetPaperSizeNames()", __FILE__, __LINE__);
  static constexpr ListRequest kRequest{DC_PAPERNAMES, CCHPAPERNAME * sizeof(WCHAR), nullptr, true};
  return RequestDeviceList(kRequest, device, port, devmode, count, names);
}

// Entry k is the code of the paper whose name BGetPaperSizeNames puts in slot k; IsUserFormPaper
// relies on this. A failed count query ends the request at once.
BOOL CQVCommon::BGetPaperSizeIndices(const WCHAR* device, const WCHAR* port,
                                     const DEVMODEW* devmode, int* count, WORD** indices) {
  CTraceScope scope("CQVCommon::BGetPaperSizeIndices()", __FILE__, __LINE__);
  static constexpr ListRequest kRequest{DC_PAPERS, sizeof(WORD),
                                        "\nCQVCommon::BGetPaperSizeIndices(2)::- %u ", false};
  return RequestDeviceList(kRequest, device, port, devmode, count, indices);
}

// Slots have the same width as paper names and are read the same way, so a full slot again has no
// terminator of its own.
BOOL CQVCommon::BGetMediaTypeNames(const WCHAR* device, const WCHAR* port, const DEVMODEW* devmode,
                                   int* count, WCHAR** names) {
  CTraceScope scope("CQVCommon::BGetMediaTypeNames()", __FILE__, __LINE__);
  static constexpr ListRequest kRequest{DC_MEDIATYPENAMES, CCHPAPERNAME * sizeof(WCHAR),
                                        "\nCQVCommon::BGetMediaTypeNames(2)::- %u ", false};
  return RequestDeviceList(kRequest, device, port, devmode, count, names);
}

// Media codes are DWORDs, unlike the WORD paper codes, so both the entry size and the list type
// differ from BGetPaperSizeIndices.
BOOL CQVCommon::BGetMediaTypeIndices(const WCHAR* device, const WCHAR* port,
                                     const DEVMODEW* devmode, int* count, DWORD** codes) {
  CTraceScope scope("CQVCommon::BGetMediaTypeIndices()", __FILE__, __LINE__);
  static constexpr ListRequest kRequest{DC_MEDIATYPES, sizeof(DWORD),
                                        "\nCQVCommon::BGetMediaTypeIndices(2)::- %u ", false};
  return RequestDeviceList(kRequest, device, port, devmode, count, codes);
}

// Gives the size in tenths of a millimetre, from the forms list when the paper has a usable entry
// there and otherwise from the public devmode. Without a forms list it fails, even if a devmode
// was passed.
BOOL CQVCommon::BGetFormSize(HANDLE printer, const DEVMODEW* devmode, WORD paper, SIZE* size,
                             const PrivateDevmode* record) {
  if (size == nullptr) return FALSE;
  size->cx = 0;
  size->cy = 0;
  DWORD count = 0;
  GlobalBlock forms(EnumFormsList(printer, 1, &count));
  if (!forms) return FALSE;
  const auto* list = forms.get<FORM_INFO_1W>();
  // The signed test comes first: paper 0 gives index -1, which would turn into a huge number as a
  // DWORD.
  auto inList = [count](LONG index) { return index >= 0 && static_cast<DWORD>(index) < count; };

  // Paper codes count from 1 and the list from 0, so paper 1 is list[0].
  const LONG index = static_cast<LONG>(paper) - 1;
  WORD recordPaper = 0;
  bool resize = false, formRule = false;
  if (record != nullptr) {
    recordPaper = record->Word(kPdmPaperSize);
    // Resizing counts only when the paper asked for isn't the record's own.
    resize = record->Dword(kPdmResizeOn) == 1 && paper != recordPaper;
    formRule = (record->Dword(kPdmAppFlags) & kAppFlagFormSizeFromForm) != 0;
  }
  // Without the form rule only codes 1 to 255 are looked up; code 256 has index 255 and takes the
  // devmode size. The rule lifts that limit, but the index is checked against the list again
  // below.
  if ((inList(index) && index < 255) || formRule) {
    LONG chosen = index;
    const LONG recordIndex = static_cast<LONG>(recordPaper) - 1;
    // Under the rule a user form chosen in the record replaces the paper asked for, unless the job
    // is being resized, when the two papers differ on purpose.
    if (formRule && recordPaper != paper && !resize && inList(recordIndex) &&
        list[recordIndex].Flags == FORM_USER) {
      chosen = recordIndex;
    }
    if (inList(chosen)) {
      // Forms are measured in thousandths of a millimetre. A width of 215900 gives 2159, and a
      // part of a tenth is rounded up: 215950 gives 2160.
      size->cx = static_cast<LONG>(CeilFloat(static_cast<float>(list[chosen].Size.cx / 100.0)));
      size->cy = static_cast<LONG>(CeilFloat(static_cast<float>(list[chosen].Size.cy / 100.0)));
      return TRUE;
    }
  }
  // The devmode already holds tenths of a millimetre, so its values are copied unscaled. Without
  // one the size stays 0 x 0.
  if (devmode == nullptr) return FALSE;
  size->cx = devmode->dmPaperWidth;
  size->cy = devmode->dmPaperLength;
  return TRUE;
}

// Tries three sources in turn: the stored paper codes, the custom-size range, and the user forms
// of the spooler. TRUE means that this call switched manual duplex on.
BOOL CQVCommon::BReadFormInfo(OEMPDEV* pdev, PrivateDevmode* record, const DEVMODEW* devmode,
                              HANDLE printer) {
  if (pdev == nullptr || record == nullptr || devmode == nullptr || printer == nullptr)
    return FALSE;
  if (!ManualDuplexMayStart(*record) || record->Dword(kPdmResizeOn) != 0) return FALSE;

  const DWORD paper = StoredPaperCode(devmode);
  if (DwordListHolds(printer, u"QVFormCount", u"QVFORMINFOREGDATA", &paper, 1)) {
    return SwitchOnManualDuplex(pdev, record);
  }

  // A non-zero count settles the question in this block. The user-form test further down is
  // reached only when no custom sizes are recorded.
  DWORD ranges = 0;
  if (GetPrinterDataDword(printer, u"QVCustomPaperSizeCount", &ranges) == ERROR_SUCCESS &&
      ranges != 0) {
    BYTE* data = nullptr;
    DWORD bytes = 0;
    WCHAR text[kRangeUnits] = {};
    if (ReadPrinterDataBlob(printer, u"QVCustomPaperSizeDimensions", &data, &bytes) ==
        ERROR_SUCCESS) {
      // The blob's extra zero bytes terminate the text.
      wstr::Copy(text, kRangeUnits, reinterpret_cast<const WCHAR*>(data));
      FreeAndNull(&data);
    }
    // Only the first part is asked for. It points into the local text, which must outlive the
    // range test.
    WCHAR* first = nullptr;
    // 2 means a valid range that the paper lies outside of. A paper inside it (1) and an unusable
    // range (0) both leave manual duplex off.
    if (SplitTextInPlace(text, u"^", &first, 1) == 1 &&
        ICustomSizeInRange(printer, first, devmode) == 2) {
      return SwitchOnManualDuplex(pdev, record);
    }
    return FALSE;
  }

  if (IsUserFormPaper(*this, printer, devmode)) return SwitchOnManualDuplex(pdev, record);
  return FALSE;
}

// Can only turn alternate letterhead off: when the paper isn't in the list the flag keeps its
// value and the result is FALSE.
BOOL CQVCommon::BReadConstraintFormInfo(OEMPDEV* pdev, const DEVMODEW* devmode, HANDLE printer) {
  if (pdev == nullptr || devmode == nullptr || printer == nullptr) return FALSE;
  const DWORD paper = StoredPaperCode(devmode);
  if (!DwordListHolds(printer, u"QVConstraintFormCount", u"QVCONSTRAINTFORMINFOREGDATA", &paper,
                      1)) {
    return FALSE;
  }
  pdev->bAlternateLetterhead = FALSE;
  return TRUE;
}

// Unlike BReadFormInfo, this doesn't ask whether resizing is on.
BOOL CQVCommon::BReadMediaTypeInfo(OEMPDEV* pdev, PrivateDevmode* record, const DEVMODEW* devmode,
                                   HANDLE printer) {
  if (pdev == nullptr || record == nullptr || devmode == nullptr || printer == nullptr)
    return FALSE;
  if (!ManualDuplexMayStart(*record)) return FALSE;
  // One match among these six is enough. The first is the public media type, the rest come from
  // the private record.
  const DWORD media[] = {
      devmode->dmMediaType,
      record->Dword(kPdmMedia2),
      record->Dword(kPdmMedia3),
      record->Dword(kPdmFurtherSourceMedia[1]),
      record->Dword(kPdmFurtherSourceMedia[3]),
      record->Dword(kPdmFurtherSourceMedia[5]),
  };
  if (!DwordListHolds(printer, u"QVMediaTypeCountRegKey", u"QVMediaTypeInfoRegKey", media,
                      std::size(media))) {
    return FALSE;
  }
  return SwitchOnManualDuplex(pdev, record);
}

// Takes and returns tenths of a millimetre, length before width. With A3 and A4 in the list, 4200
// x 2970 becomes 2970 x 2100. Both values stay unchanged when the size matches no form, the form
// has no pair, or the smaller form isn't listed.
void CQVCommon::VPairToSmallerPaper(const FORM_INFO_1W* forms, DWORD count, int* length,
                                    int* width) {
  if (forms == nullptr || length == nullptr || width == nullptr) return;
  WCHAR name[kPairNameUnits] = {};
  for (DWORD i = 0; i < count; ++i) {
    // Integer division drops parts of a tenth, so forms that differ by less can both match. The
    // loop runs on, and the last match supplies the name.
    if (forms[i].Size.cy / 100 == *length && forms[i].Size.cx / 100 == *width) {
      wstr::Copy(name, kPairNameUnits, forms[i].pName);
    }
  }
  const char16_t* smaller = name[0] != 0 ? SmallerPaperOf(name) : nullptr;
  if (smaller == nullptr) return;
  for (DWORD i = 0; i < count; ++i) {
    if (forms[i].pName != nullptr && wstr::CompareNoCaseAscii(forms[i].pName, smaller) == 0) {
      *length = forms[i].Size.cy / 100;
      *width = forms[i].Size.cx / 100;
      return;
    }
  }
}

// Returns 0 for missing arguments or an unusable range, 1 for a paper inside it and 2 for one
// outside. A paper that has a smaller partner is judged by the partner's size.
INT CQVCommon::ICustomSizeInRange(HANDLE printer, const WCHAR* range, const DEVMODEW* devmode) {
  if (range == nullptr || devmode == nullptr) return 0;
  int width = devmode->dmPaperWidth;
  int length = devmode->dmPaperLength;
  {
    // The inner scope releases the forms list as soon as the pairing is done. If there is no list
    // the devmode size is used unchanged.
    DWORD count = 0;
    GlobalBlock forms(EnumFormsList(printer, 1, &count));
    VPairToSmallerPaper(forms.get<FORM_INFO_1W>(), count, &length, &width);
  }
  // Rounding puts the paper on the same two decimals as a range such as 8.27x11.69. A width of
  // 2100 is 8.2677 inches and would fall below a minimum of 8.27 without it.
  const double widthInches = RoundToTwoDecimals(width / kTenthsMmPerInch);
  const double lengthInches = RoundToTwoDecimals(length / kTenthsMmPerInch);

  double n[kRangeNumbers] = {};
  if (!ReadRangeNumbers(range, n)) return 0;
  const double minWidth = n[0], minLength = n[1], maxWidth = n[2], maxLength = n[3];
  if (minWidth == 0 || minLength == 0 || maxWidth == 0 || maxLength == 0) return 0;
  // Both ends must be at least as long as they are wide, and the maximum may not be below the
  // minimum. Equal values pass, so a range may describe a single size.
  if (minLength < minWidth || maxLength < maxWidth || maxWidth < minWidth ||
      maxLength < minLength) {
    return 0;
  }
  // The limits themselves count as inside. An A3 job paired down to A4 measures 8.27 x 11.69 and
  // gives 1 for the range 8.27x11.69_11.69x16.54.
  const bool inside = minWidth <= widthInches && widthInches <= maxWidth &&
                      minLength <= lengthInches && lengthInches <= maxLength;
  return inside ? 1 : 2;
}
