/*
 * Turns the printing user's group memberships into numbered PJL lines for the job header. After
 * the printer check, WriteGroupPJL settles on one source, the policy cache under HKCU or the
 * directory, which appends names to a vector that GroupLines then cleans and numbers.
 * WriteGroupPJL judges a source only by the names it adds, so a failed lookup and a user without
 * groups look the same. The directory source uses ADSI and needs COM initialised on the calling
 * thread beforehand.
 */
#include "core/xlrender/groupnames.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/common/bidicache.h"
#include "core/devmode/privatedevmode.h"
#include "core/devmode/privatedevmodearea.h"
#include "core/xlrender/jobinfo.h"
#include "core/xlrender/oempdev.h"
#include "core/xlrender/pjltext.h"
#include "core/xlrender/rawspooling.h"
#include "platform/adsi/adsi.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/com/combase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/localmem.h"
#include "platform/registry/winreg.h"
#include "platform/security/security.h"
#include "platform/spooler/winspool.h"
#include "platform/sysinfo/sysinfo.h"
#include "shared/com/bstrtext.h"
#include "shared/com/cominittracker.h"
#include "shared/com/comref.h"
#include "shared/memory/memory.h"
#include "shared/memory/scopedblock.h"
#include "shared/sizedvalue.h"
#include "shared/spoolerinfoblock.h"
#include "shared/strings/textblock.h"
#include "shared/widetext.h"

namespace {

constexpr WCHAR kGroupMembershipKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Group Policy\\GroupMembership";
constexpr DWORD kSidTextBytes = 260 * sizeof(WCHAR);
constexpr DWORD kAccountUnits = 260;
// LookupDirectoryGroups passes no user name or password, so secure authentication binds with the
// calling thread's own security context.
constexpr DWORD kDirectoryFlags = ADS_SECURE_AUTHENTICATION | ADS_READONLY_SERVER;

// The process token's group SIDs as their canonical texts.
std::vector<std::u16string> TokenGroupTexts() {
  std::vector<std::u16string> texts;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return texts;
  DWORD needed = 0;
  // The sizing call is expected to fail; it only puts the byte count in needed. A count too small
  // for one TOKEN_GROUPS skips the read.
  GetTokenInformation(token, TokenGroups, nullptr, 0, &needed);
  if (needed >= sizeof(TOKEN_GROUPS)) {
    TrackedBlock block = ZeroedTrackedBlock(needed);
    if (block && GetTokenInformation(token, TokenGroups, block.get(), needed, &needed)) {
      const auto* groups = block.get<const TOKEN_GROUPS>();
      for (DWORD i = 0; i < groups->GroupCount; ++i) {
        WCHAR* text = nullptr;
        if (ConvertSidToStringSidW(groups->Groups[i].Sid, &text)) texts.emplace_back(text);
        LocalFree(text);
      }
    }
  }
  CloseHandle(token);
  return texts;
}

bool Contains(const std::vector<std::u16string>& texts, std::u16string_view text) {
  for (const std::u16string& t : texts) {
    if (widetext::EqualNoCase(t, text)) return true;
  }
  return false;
}

// The group account that a cached SID text names, when the token holds it.
bool GroupOfCachedSid(const std::u16string& sidText, const std::vector<std::u16string>& tokenGroups,
                      std::u16string& name) {
  PSID sid = nullptr;
  // Going from text to binary SID and back gives the spelling that TokenGroupTexts uses, so the
  // two can be compared as text. An alias such as BA, for instance, comes back as S-1-5-32-544.
  if (!ConvertStringSidToSidW(sidText.c_str(), &sid)) return false;
  bool found = false;
  WCHAR* canonical = nullptr;
  if (ConvertSidToStringSidW(sid, &canonical) && Contains(tokenGroups, canonical)) {
    WCHAR account[kAccountUnits] = {};
    WCHAR domain[kAccountUnits] = {};
    DWORD accountUnits = kAccountUnits;
    DWORD domainUnits = kAccountUnits;
    SID_NAME_USE use = SidTypeUnknown;
    // Only SidTypeGroup passes. Local groups such as BUILTIN\Administrators are reported as
    // SidTypeAlias and Everyone as SidTypeWellKnownGroup, so neither yields a name even when the
    // token holds it.
    if (LookupAccountSidW(nullptr, sid, account, &accountUnits, domain, &domainUnits, &use) &&
        use == SidTypeGroup) {
      name.assign(account, wstr::Length(account, kAccountUnits));
      found = true;
    }
  }
  LocalFree(canonical);
  LocalFree(sid);
  return found;
}

// The part is pasted into a WinNT path, where a slash would start another path element and a comma
// a class name: a user of ann,group would ask for a group called ann.
bool IsDirectoryPathPart(const WCHAR* part) {
  if (part == nullptr || part[0] == 0) return false;
  for (const WCHAR* c = part; *c != 0; ++c) {
    if (*c == u'/' || *c == u'\\' || *c == u',') return false;
  }
  return true;
}

void AddDirectoryMember(VARIANT& item, std::vector<std::u16string>& groups) {
  if (item.vt != VT_DISPATCH || item.pdispVal == nullptr) return;
  ComRef<IADsGroup> group;
  if (FAILED(item.pdispVal->QueryInterface(IID_IADsGroup, group.OutVoid())) || !group) return;
  BstrText name;
  if (SUCCEEDED(group->get_Name(name.Out())) && name.Get() != nullptr)
    groups.emplace_back(name.Get(), SysStringLen(name.Get()));
}

// The job's owner as the spooler records it.
std::u16string SpoolerJobOwner(HANDLE printer, DWORD jobId) {
  SpoolerInfoBlock info(SpoolerBlockHeap::kTracked);
  info.Read([&](BYTE* block, DWORD size, DWORD* needed, DWORD* /*returned*/) {
    return GetJobW(printer, jobId, 2, block, size, needed);
  });
  const auto* job = info.Get<JOB_INFO_2W>();
  // The name lies inside the block that info holds, so it is copied out before info is destroyed.
  // A job that cannot be read gives an empty text, which LookupDirectoryGroups later refuses.
  const WCHAR* owner = job != nullptr ? info.Text(job->pUserName) : nullptr;
  return owner != nullptr ? std::u16string(owner) : std::u16string();
}

std::u16string SettingsText(const PrivateDevmode& settings, PdmText field) {
  const WCHAR* text = settings.Text(field);
  return std::u16string(text, wstr::Length(text, field.units));
}

// The GROUP lines of the names, each cleaned for the encoding; names of
// kGroupNameUnits units or more keep their numbers free.
std::string GroupLines(const std::vector<std::u16string>& groups, const char* encoding) {
  std::string lines;
  for (size_t i = 0; i < groups.size(); ++i) {
    // The number comes from the position in the vector, so a skipped name leaves a gap: Sales, a
    // name of 90 units and Lab give GROUP1 and GROUP3.
    if (groups[i].size() >= kGroupNameUnits) continue;
    std::string value;
    if (!MakePJLQuotedValue(groups[i].c_str(), encoding, kPJLValueUnbounded, value)) continue;
    char number[24];
    std::snprintf(number, sizeof number, "%zu", i + 1);
    lines += "@PJL SET GROUP";
    lines += number;
    lines += "=\"";
    lines += value;
    lines += "\"\n";
  }
  return lines;
}

}  // namespace

BOOL BSupportCACGroups(HANDLE printer) {
  DWORD value = 0;
  return ReadDwordValue(PrinterDataValue(printer, u"PrinterDriverData", u"SupportCACGroups"),
                        &value) == ERROR_SUCCESS &&
                 value != 0
             ? TRUE
             : FALSE;
}

BOOL BIsGroupPJLEnabled(HANDLE printer) {
  if (!BSupportCACGroups(printer)) return FALSE;
  BidiCache cache(printer);
  return cache.AreGroupNamesSupported();
}

void ReadGroupPolicyGroups(std::vector<std::u16string>& groups) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kGroupMembershipKey, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return;
  DWORD count = 0;
  if (ReadDwordValue(RegistryValue(key, u"Count"), &count) != ERROR_SUCCESS) count = 0;
  const std::vector<std::u16string> tokenGroups =
      count != 0 ? TokenGroupTexts() : std::vector<std::u16string>();
  // The index bounds the values read and groups.size() the names collected, which include any the
  // vector held on entry.
  for (DWORD i = 0; i < count && i < kMaxGroups && groups.size() < kMaxGroups; ++i) {
    char valueName[24];
    std::snprintf(valueName, sizeof valueName, "Group%u", static_cast<unsigned>(i));
    const std::u16string name16 = wstr::FromAscii(valueName);
    std::u16string sidText;
    // An unreadable value ends the loop with break, so the key is still closed. A SID that merely
    // fails GroupOfCachedSid is skipped and later names close up: if Group1 does not qualify, the
    // name from Group2 becomes the second entry and is written as GROUP2.
    if (ReadTextValue(RegistryValue(key, name16.c_str()), kSidTextBytes, sidText) != ERROR_SUCCESS)
      break;
    std::u16string group;
    if (GroupOfCachedSid(sidText, tokenGroups, group)) groups.push_back(std::move(group));
  }
  RegCloseKey(key);
}

BOOL LookupDirectoryGroups(const WCHAR* domain, const WCHAR* user,
                           std::vector<std::u16string>& groups) {
  if (!IsDirectoryPathPart(domain) || !IsDirectoryPathPart(user)) return FALSE;
  const std::u16string path = u"WinNT://" + std::u16string(domain) + u"/" + std::u16string(user);
  ComRef<IADsUser> account;
  if (FAILED(ADsOpenObject(path.c_str(), nullptr, nullptr, kDirectoryFlags, IID_IADsUser,
                           account.OutVoid())) ||
      !account)
    return FALSE;
  ComRef<IADsMembers> members;
  ComRef<IUnknown> unknown;
  ComRef<IEnumVARIANT> enumerator;
  if (FAILED(account->Groups(members.Out())) || !members ||
      FAILED(members->get__NewEnum(unknown.Out())) || !unknown ||
      FAILED(unknown->QueryInterface(IID_IEnumVARIANT, enumerator.OutVoid())) || !enumerator)
    return FALSE;
  // Names already in the vector must not count as a find, though they do use up room under
  // kMaxGroups.
  const size_t before = groups.size();
  enumerator->Reset();
  while (groups.size() < kMaxGroups) {
    VARIANT item;
    VariantInit(&item);
    ULONG fetched = 0;
    const HRESULT hr = enumerator->Next(1, &item, &fetched);
    // The end of the list is reported as S_FALSE, which is a success code, so a FAILED test would
    // not stop the loop here.
    if (hr != S_OK || fetched != 1) {
      VariantClear(&item);
      break;
    }
    AddDirectoryMember(item, groups);
    VariantClear(&item);
  }
  return groups.size() > before ? TRUE : FALSE;
}

void WriteGroupPJL(OEMPDEV* block, PDEVOBJ pdevobj, char** text) {
  if (block == nullptr || pdevobj == nullptr || text == nullptr) return;
  if (!BIsGroupPJLEnabled(pdevobj->hPrinter)) return;

  PrivateDevmode expanded;
  // The block's settings come first. Otherwise the private devmode is read into expanded, which is
  // declared at function level because settings may point to it until the end.
  const PrivateDevmode* settings = block->pSettings;
  if (settings == nullptr && pdevobj->pOEMDM != nullptr) {
    const size_t areaSize = PrivateAreaSizeWithin(pdevobj->pPublicDM, pdevobj->pOEMDM);
    if (areaSize != 0 && BReadPrivateDevmodeArea(pdevobj->pOEMDM, areaSize, pdevobj->pPublicDM,
                                                 nullptr, &expanded, nullptr))
      settings = &expanded;
  }
  if (settings == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }

  CThreadComInitStack& com = ComInitForCurrentThread(__FILE__, __LINE__);
  const HRESULT init = com.Initialize();
  std::vector<std::u16string> groups;
  // RPC_E_CHANGED_MODE means the thread already runs COM in another apartment model, so COM is
  // usable all the same.
  if (SUCCEEDED(init) || init == RPC_E_CHANGED_MODE) {
    const bool localRaw = settings->Dword(kPdmRawSpoolingFlag) != 0 &&
                          BCanSpoolRaw(pdevobj, FALSE) && !block->bManualDuplexOn;
    if (!localRaw && BIsJobFromOtherMachine(pdevobj->hPrinter, block->dwJobId)) {
      // The domain comes from the job's settings but the name from the spooler's record of the
      // job.
      const std::u16string domain = SettingsText(*settings, kPdmUserDomain);
      const std::u16string owner = SpoolerJobOwner(pdevobj->hPrinter, block->dwJobId);
      LookupDirectoryGroups(domain.c_str(), owner.c_str(), groups);
    } else {
      ReadGroupPolicyGroups(groups);
    }
  }
  // Interface pointers must be gone before this call; LookupDirectoryGroups keeps its own as
  // locals, and the vector holds plain strings.
  com.Uninitialize();

  const std::string lines = GroupLines(groups, PJLEncodingKeyword(block));
  if (lines.empty()) return;
  *text = DuplicateNarrowTextBlock(lines.data(), lines.size());
}
