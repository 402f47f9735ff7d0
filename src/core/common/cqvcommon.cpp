/*
 * Reads GPD options and standard variables, writes spool bytes, loads localized strings and
 * answers PDL and plug-in queries, mostly through the Unidrv helper interface kept in the device
 * block. Option questions run through IReadConcealUIGPDOptionFromRender, which finds the block,
 * packs the private DEVMODE and then asks the helper; BGetGPDOptionIndex matches the ANSI text
 * that this leaves behind. String loading tries the cached language first and enumerates the
 * module's languages only when that one is missing. The language cache is shared by the whole
 * process, while the string library and the expression stacks belong to one object.
 */
#include "core/common/cqvcommon.h"

#include <atomic>
#include <cstring>
#include <iterator>

#include "core/common/cqvcommon_testing.h"
#include "core/common/gpdoptionreader.h"
#include "core/devmode/privatedevmodearea.h"
#include "core/devmode/privatedevmodepacker.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/loader/libloader.h"
#include "platform/loader/resources.h"
#include "platform/nls/winnls.h"
#include "shared/printeraccess.h"
#include "shared/trace/trace.h"

namespace {

// --- The cached user-interface language ------------------------------------
// Process-wide and without a lock: every writer stores a language that the
// fallback found, so readers see either the old or a new one.  The
// language the user interface really has is kept apart, for the fallback
// to compare with.
std::atomic<bool> g_uiLanguageRead{false};
std::atomic<LANGID> g_originalUILanguage{0};
std::atomic<LANGID> g_cachedUILanguage{0};

// 1033 is 0x0409, U.S. English. The module need not contain it: the second lookup in
// LoadLocalizedString then fails and the string counts as absent.
constexpr LANGID kFallbackLanguage = 1033;

// The flag is stored last with release order and read with acquire order, so a thread that sees it
// set also sees both languages. Several threads may get past the check together; each then stores
// what the system call gave it.
void ReadUILanguageOnce() {
  if (g_uiLanguageRead.load(std::memory_order_acquire)) return;
  const LANGID language = GetUserDefaultUILanguage();
  g_originalUILanguage.store(language, std::memory_order_relaxed);
  g_cachedUILanguage.store(language, std::memory_order_relaxed);
  g_uiLanguageRead.store(true, std::memory_order_release);
}

LANGID OriginalUILanguage() {
  ReadUILanguageOnce();
  return g_originalUILanguage.load(std::memory_order_relaxed);
}

// The first read has to happen before the store. Otherwise a later first read would overwrite the
// chosen language with the user's own.
void SetCachedUILanguage(LANGID language) {
  ReadUILanguageOnce();
  g_cachedUILanguage.store(language, std::memory_order_relaxed);
}

// --- Language fallback of the string table ---------------------------------
struct LanguageSearch {
  // Set before the enumeration starts; the callbacks only compare against it.
  LANGID original;
  LANGID found;
  // Kept apart from `found` because 0 is itself a valid language id (neutral) and could not serve
  // as "nothing found".
  bool matched;
};

// Compares only the low 10 bits, the primary language: for a user language of 0x0C07 a string
// table in 0x0407 matches, as both have primary language 0x07. FALSE ends the enumeration, so the
// first match wins.
BOOL CALLBACK MatchStringLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  auto* search = reinterpret_cast<LanguageSearch*>(param);
  if (PRIMARYLANGID(language) != PRIMARYLANGID(search->original)) return TRUE;
  search->found = language;
  search->matched = true;
  return FALSE;
}

// Only the first name of the string table is looked at.
BOOL CALLBACK SearchFirstStringName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
  // The result is not needed here: a callback that stops early makes the enumeration answer FALSE
  // too, so success travels through `param` alone.
  EnumResourceLanguagesW(module, type, name, MatchStringLanguage, param);
  return FALSE;
}

// A resource type is either a small integer stored in the pointer or a real text. The integer case
// must be sorted out first, since comparing it as text would read from an invalid address.
bool IsStringTableType(LPCWSTR type) {
  if (IS_INTRESOURCE(type)) return type == RT_STRING;
  return wstr::CompareNoCaseAscii(type, u"RT_STRING") == 0;
}

// Goes on to the next type after a string table without a match, so a module with both the numeric
// type and one named "RT_STRING" gets both searched.
BOOL CALLBACK SearchStringTypes(HMODULE module, LPWSTR type, LONG_PTR param) {
  if (!IsStringTableType(type)) return TRUE;
  EnumResourceNamesW(module, type, SearchFirstStringName, param);
  return reinterpret_cast<LanguageSearch*>(param)->matched ? FALSE : TRUE;
}

// The language the module's string table offers for the user interface:
// the first of the same primary language, else 1033.
LANGID ChooseStringLanguage(HMODULE module) {
  // Searches for the user's real language, not the cached one, so a fallback made for one module
  // does not steer the choice for the next.
  LanguageSearch search{OriginalUILanguage(), 0, false};
  EnumResourceTypesW(module, SearchStringTypes, reinterpret_cast<LONG_PTR>(&search));
  return search.matched ? search.found : kFallbackLanguage;
}

// Joins two bytes, low byte first, so the offset need not be aligned: 05 01 reads as 0x0105, or
// 261. The caller must have checked that both bytes lie inside the data.
WORD ReadWordAt(const BYTE* data, size_t offset) {
  return static_cast<WORD>(data[offset] | (data[offset + 1] << 8));
}

// --- GPD options -----------------------------------------------------------

// The private DEVMODE area's size when it lies inside the public DEVMODE's
// driver-extra bytes; 0 when that is not known.
size_t KnownPrivateAreaSize(const DEVOBJ& devobj) {
  return PrivateAreaSizeWithin(devobj.pPublicDM, devobj.pOEMDM);
}

// Unidrv reads the private DEVMODE in its packed form: an expanded record
// is packed in place, but only in an area known to hold all of it.
void PackPrivateDevmodeInPlace(const DEVOBJ& devobj) {
  const size_t size = KnownPrivateAreaSize(devobj);
  // An area that is not expanded is left as it is, which lets this run before every option read.
  if (size == 0 || !CPrivateDevmodePacker::IsExpanded(devobj.pOEMDM, size)) return;
  CPrivateDevmodePacker packer;
  packer.PackInto(devobj.pOEMDM, size, devobj.pOEMDM, size);
}

// The helper's answer for `featureName` into scratch (ANSI, always
// terminated) and option (UTF-16).  Both start empty.
INT ReadOptionThroughHelper(PDEVOBJ pdevobj, IPrintOemDriverUni* helper, const WCHAR* featureName,
                            WCHAR* option, CHAR* scratch) {
  // The -1 length converts the terminator as well. A name that does not fit with it makes the
  // conversion answer 0, so the helper is not asked about a shortened name.
  char feature[kGPDOptionUnits];
  if (WideCharToMultiByte(CP_ACP, 0, featureName, -1, feature, sizeof feature, nullptr, nullptr) ==
      0) {
    return -1;
  }
  DWORD needed = 0;
  DWORD options = 0;
  // The call's result is not examined. The callers emptied `scratch` beforehand, so a call that
  // writes nothing leaves it empty and the test below answers -1.
  helper->DrvGetDriverSetting(pdevobj, feature, scratch, kGPDOptionUnits, &needed, &options);
  // A helper that filled the whole buffer left no terminator.
  scratch[kGPDOptionUnits - 1] = 0;
  if (scratch[0] == 0) return -1;
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, scratch, -1, option,
                          static_cast<int>(kGPDOptionUnits)) == 0) {
    // A failed conversion may have written part of the text.
    option[0] = 0;
    return -1;
  }
  return 1;
}

// Runs ahead of the callers' argument checks, so either pointer may still be null here.
void EmptyOptionBuffers(WCHAR* option, CHAR* scratch) {
  if (option != nullptr) option[0] = 0;
  if (scratch != nullptr) scratch[0] = 0;
}

struct StandardVariableName {
  const char* name;
  DWORD index;
};

constexpr StandardVariableName kStandardVariableNames[] = {
    {"TextXRes", SVI_TEXTXRES},           {"TextYRes", SVI_TEXTYRES},
    {"NumOfCopies", SVI_NUMCOPIES},       {"PhysPaperWidth", SVI_PAPERWIDTH},
    {"PhysPaperLength", SVI_PAPERLENGTH},
};

// The order is part of the result: GetPDLType answers the position, so "PDL_PCL6" gives 2. A new
// keyword belongs at the end, or the later codes shift.
const char* const kPDLKeywords[] = {"INVALID_PDL", "PDL_PCL5", "PDL_PCL6",
                                    "PDL_PS",      "PDL_PCL3", "PDL_QVGL2"};

// Folds "no block" and "block without a helper" into one null, so callers need a single test.
IPrintOemDriverUni* HelperOf(const OEMPDEV* block) {
  return block == nullptr ? nullptr : block->pOEMHelp;
}

}  // namespace

LANGID GetCachedUILanguage() {
  ReadUILanguageOnce();
  return g_cachedUILanguage.load(std::memory_order_relaxed);
}

namespace cqvcommon_testing {
// Clearing the flag is enough: the next read of either language stores both afresh, which also
// drops a language chosen by the fallback.
void ForgetCachedUILanguage() { g_uiLanguageRead.store(false, std::memory_order_release); }
}  // namespace cqvcommon_testing

CQVCommon::CQVCommon()
    : m_hStringResources(nullptr),
      m_iExprOperatorDepth(0),
      m_achExprOperators{},
      m_iExprValueDepth(0),
      m_aiExprValues{},
      m_bStringResourcesOwned(FALSE) {
  CTraceScope scope("CQVCommon::CQVCommon()", __FILE__, __LINE__);
}

CQVCommon::~CQVCommon() {
  CTraceScope scope("CQVCommon::~CQVCommon()", __FILE__, __LINE__);
  m_iExprOperatorDepth = 0;
  std::memset(m_achExprOperators, 0, sizeof m_achExprOperators);
  m_iExprValueDepth = 0;
  std::memset(m_aiExprValues, 0, sizeof m_aiExprValues);
  // Frees the string library only when this object owns it.
  SetStringResourceLibrary(nullptr, FALSE);
}

INT CQVCommon::IReadConcealUIGPDOptionFromRender(PDEVOBJ pdevobj, const WCHAR* featureName,
                                                 WCHAR* option, CHAR* scratch, BOOL /*bWrapped*/) {
  CTraceScope scope("CQVCommon::IReadConcealUIGPDOptionFromRender()", __FILE__, __LINE__);
  // Comes before the argument check so that a refused call also leaves empty texts in whichever
  // buffers were given.
  EmptyOptionBuffers(option, scratch);
  if (featureName == nullptr || option == nullptr || scratch == nullptr) return -1;
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  IPrintOemDriverUni* helper = HelperOf(block);
  if (helper == nullptr) return -1;
  // Done only once a helper is known, so a call that cannot read anything leaves the DEVMODE area
  // unchanged.
  PackPrivateDevmodeInPlace(*pdevobj);
  return ReadOptionThroughHelper(pdevobj, helper, featureName, option, scratch);
}

INT CQVCommon::IReadConcealUIGPDOptionFromRenderEX(PDEVOBJ pdevobj, OEMPDEV* block,
                                                   const WCHAR* featureName, WCHAR* option,
                                                   CHAR* scratch) {
  // The option is an output: it is emptied before the scope shows it.
  EmptyOptionBuffers(option, scratch);
  CTraceScope scope(__FILE__, __LINE__, "CQVCommon::IReadConcealUIGPDOptionFromRenderEX(,,%S,%S)",
                    featureName, static_cast<const WCHAR*>(option));
  if (pdevobj == nullptr || featureName == nullptr || option == nullptr || scratch == nullptr)
    return -1;
  IPrintOemDriverUni* helper = HelperOf(block);
  if (helper == nullptr) return -1;
  return ReadOptionThroughHelper(pdevobj, helper, featureName, option, scratch);
}

BOOL CQVCommon::BGetGPDOptionIndex(PDEVOBJ pdevobj, const WCHAR* featureName,
                                   const char* const* keywords, DWORD count, DWORD* pIndex,
                                   BOOL bWrapped) {
  if (featureName == nullptr || pIndex == nullptr) return FALSE;
  // The length count is bounded by the buffer size: 255 characters plus the terminator make 256
  // and pass, 256 make 257 and are refused.
  if (wstr::Length(featureName, kGPDOptionUnits) + 1 > kGPDOptionUnits) return FALSE;
  WCHAR option[kGPDOptionUnits];
  CHAR scratch[kGPDOptionUnits];
  if (IReadConcealUIGPDOptionFromRender(pdevobj, featureName, option, scratch, bWrapped) != 1)
    return FALSE;
  for (DWORD i = 0; keywords != nullptr && i < count; ++i) {
    // Null entries are skipped but still take up a position. With duplicate keywords the lowest
    // position wins.
    if (keywords[i] != nullptr && std::strcmp(scratch, keywords[i]) == 0) {
      *pIndex = i;
      return TRUE;
    }
  }
  *pIndex = 0;
  // The index is 0 here just as for a match on the first keyword, so only the return value tells
  // the two apart.
  return FALSE;
}

BOOL CQVCommon::BIsJobByJobOverride(PDEVOBJ pdevobj, BOOL bWrapped) {
  return GpdOptionReader(*this, pdevobj, bWrapped).Is(u"QVJobByJobOverride", u"JBJO");
}

BOOL CQVCommon::BIsBornOnDateEnabled(PDEVOBJ pdevobj, BOOL bWrapped) {
  return GpdOptionReader(*this, pdevobj, bWrapped).Is(u"QVBornOnDate", u"QVBOD");
}

BOOL CQVCommon::BGetStandardVariable(PDEVOBJ pdevobj, OEMPDEV* block, DWORD index, PVOID buffer,
                                     DWORD size, PDWORD pNeeded) {
  if (pdevobj == nullptr) return FALSE;
  // A block with a helper settles the matter: when the helper fails, the procedure table is not
  // tried.
  if (IPrintOemDriverUni* helper = HelperOf(block)) {
    return SUCCEEDED(helper->DrvGetStandardVariable(pdevobj, index, buffer, size, pNeeded)) ? TRUE
                                                                                            : FALSE;
  }
  if (pdevobj->pDrvProcs == nullptr || pdevobj->pDrvProcs->DrvGetStandardVariable == nullptr)
    return FALSE;
  return pdevobj->pDrvProcs->DrvGetStandardVariable(pdevobj, index, buffer, size, pNeeded);
}

INT CQVCommon::IGetStandardVariableByName(PDEVOBJ pdevobj, OEMPDEV* block, const char* name) {
  if (name == nullptr) return 0;
  for (const StandardVariableName& entry : kStandardVariableNames) {
    if (std::strcmp(entry.name, name) != 0) continue;
    INT value = 0;
    DWORD needed = 0;
    // A failed read answers 0, which a caller cannot tell from a variable whose value is 0.
    if (!BGetStandardVariable(pdevobj, block, entry.index, &value, sizeof value, &needed)) return 0;
    return value;
  }
  return 0;
}

DWORD CQVCommon::WriteToSpool(PDEVOBJ pdevobj, const void* bytes, DWORD count, BOOL /*bWrapped*/) {
  IPrintOemDriverUni* helper = HelperOf(ResolveOEMPDEV(pdevobj));
  if (helper == nullptr) return 0;
  // Starts at 0 so that a call that fails without reporting a count answers 0. The cast below is
  // needed because the helper takes a non-const pointer.
  DWORD written = 0;
  helper->DrvWriteSpoolBuf(pdevobj, const_cast<void*>(bytes), count, &written);
  return written;
}

BOOL CQVCommon::WriteStringToSpool(PDEVOBJ pdevobj, const char* text, BOOL bWrapped) {
  if (text == nullptr) return FALSE;
  const DWORD length = static_cast<DWORD>(std::strlen(text));
  // A partial write also answers TRUE; a caller that needs the whole text out must compare the
  // count from WriteToSpool.
  return WriteToSpool(pdevobj, text, length, bWrapped) > 0 ? TRUE : FALSE;
}

// Each path that answers 0 leaves `buffer` unwritten, so a caller must not use its contents then.
INT CQVCommon::LoadLocalizedString(HMODULE module, UINT id, WCHAR* buffer, INT count) {
  if (module == nullptr || buffer == nullptr || count <= 0 || id > 0xFFFF) return 0;
  // Sixteen strings to a block; block n holds the ids 16 (n - 1) and up.
  const LPCWSTR blockName = MAKEINTRESOURCEW(static_cast<WORD>((id >> 4) + 1));
  HRSRC found = FindResourceExW(module, RT_STRING, blockName, GetCachedUILanguage());
  if (found == nullptr) {
    // Only a missing language starts the fallback. With any other error, such as no such block,
    // another language would not help, and the cached language stays as it is.
    if (GetLastError() != ERROR_RESOURCE_LANG_NOT_FOUND) return 0;
    // The choice is stored for the whole process, so later loads, from other modules too, begin
    // with it and skip the enumeration when it fits.
    SetCachedUILanguage(ChooseStringLanguage(module));
    found = FindResourceExW(module, RT_STRING, blockName, GetCachedUILanguage());
    // Can still happen: the language was chosen from the table's first name, and this block may
    // not exist in it.
    if (found == nullptr) return 0;
  }
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  const size_t size = SizeofResource(module, found);
  if (data == nullptr) return 0;

  // Each string: a 16-bit length, then that many UTF-16 units.  The walk
  // stays inside the resource, whatever the lengths claim.
  size_t offset = 0;
  // String 174 lies in block 11 (ids 160 to 175) behind 14 others. An absent string keeps its slot
  // as a zero length, for which the walk moves on by just the two length bytes.
  for (UINT skipped = 0; skipped < (id & 15); ++skipped) {
    // The length word must fit before it is read. A false length may push the offset past the end;
    // the next check, here or after the loop, then catches it.
    if (offset + sizeof(WORD) > size) return 0;
    offset += sizeof(WORD) + sizeof(WCHAR) * size_t{ReadWordAt(data, offset)};
  }
  if (offset + sizeof(WORD) > size) return 0;
  const size_t length = ReadWordAt(data, offset);
  offset += sizeof(WORD);
  if (length == 0 || offset + sizeof(WCHAR) * length > size) return 0;

  // One unit is kept for the terminator, so a count of 1 gives an empty text.
  const size_t copied = length < static_cast<size_t>(count - 1) ? length : count - 1;
  std::memcpy(buffer, data + offset, copied * sizeof(WCHAR));
  buffer[copied] = 0;
  // This is the full length, not the copied one: a 300-unit string with a count of 256 copies 255
  // units and answers 300, which is how a caller can notice the cut.
  return static_cast<INT>(length);
}

BOOL CQVCommon::LoadStringResource(UINT id, WCHAR* buffer) {
  if (m_hStringResources == nullptr) return FALSE;
  return LoadLocalizedString(m_hStringResources, id, buffer,
                             static_cast<INT>(kStringResourceUnits)) != 0
             ? TRUE
             : FALSE;
}

void CQVCommon::SetStringResourceLibrary(HMODULE module, BOOL owned) {
  // An owned component holds one reference of its own, even when the new
  // one is the same module.
  if (m_hStringResources != nullptr && m_bStringResourcesOwned) FreeLibrary(m_hStringResources);
  m_hStringResources = module;
  // A null module is never marked as owned, whatever the caller passed.
  m_bStringResourcesOwned = module != nullptr && owned ? TRUE : FALSE;
}

BOOL CQVCommon::GetPDLType(HANDLE hPrinter, DWORD* pPdl, PDEVOBJ pdevobj) {
  CTraceScope scope(__FILE__, __LINE__, "CQVCommon::GetPDLType(%X, %d, %X)", hPrinter, pPdl,
                    pdevobj);
  if (pPdl == nullptr) return FALSE;
  DWORD stored = 0;
  // Read into a local, so a failed read leaves *pPdl alone. A stored value takes precedence over
  // the GPD and is passed on as it is.
  if (hPrinter != nullptr && GetPDLTypeValue(hPrinter, &stored) == ERROR_SUCCESS) {
    *pPdl = stored;
    return TRUE;
  }
  // A local again, because BGetGPDOptionIndex sets its index to 0 when no keyword matches, and
  // that must not reach *pPdl.
  DWORD index = 0;
  if (pdevobj != nullptr && BGetGPDOptionIndex(pdevobj, u"QVPDLType", kPDLKeywords,
                                               std::size(kPDLKeywords), &index, FALSE)) {
    *pPdl = index;
    return TRUE;
  }
  return FALSE;
}

BOOL CQVCommon::OEMGetInfo(DWORD dwInfo, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded,
                           BOOL renderSide) {
  CTraceScope scope(__FILE__, __LINE__, "CQVCommon::OEMGetInfo(%d, 0x%X, %d, 0x%X)", dwInfo,
                    pBuffer, cbSize, pcbNeeded);
  // A null buffer is refused before the size is reported, so a caller asking for the size must
  // pass a real pointer with a small cbSize.
  if (pcbNeeded == nullptr || pBuffer == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  *pcbNeeded = sizeof(DWORD);
  // The needed size, 4 bytes, is already set at this point, so a caller with too small a buffer
  // learns it from the failed call.
  if (cbSize < sizeof(DWORD)) return FALSE;
  DWORD answer = 0;
  switch (dwInfo) {
    case OEMGI_GETSIGNATURE:
      answer = kPackedPrivateDevmodeSignature;
      break;
    case OEMGI_GETINTERFACEVERSION:
      answer = PRINTER_OEMINTF_VERSION;
      break;
    case OEMGI_GETVERSION:
      answer = kPrivateDevmodeVersion;
      break;
    case OEMGI_GETREQUESTEDHELPERINTERFACES:
      if (!renderSide) return FALSE;
      answer = 0;
      break;
    default:
      return FALSE;
  }
  // Reached only for an answered query; an unknown code leaves the buffer untouched. Copying bytes
  // makes no demand on the buffer's alignment.
  std::memcpy(pBuffer, &answer, sizeof answer);
  return TRUE;
}
