/*
 * Answers Win32 resource lookups and enumerations from in-memory tables that SetResources fills. A
 * call turns its module handle into a path through the loader, picks the table registered for that
 * path or file name, and scans its entries in order. FindResourceExW hands out the address of an
 * entry as the HRSRC, which LoadResource and SizeofResource check against the table again before
 * they use it. One mutex guards the tables; the enumerations copy ids under it and release it
 * before calling back. Handles and data pointers last only until the module's resources are set
 * again or Reset runs.
 */
#include "platform/loader/resources.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/loader/libloader.h"
#include "platform/loader/resources_testing.h"

namespace {

using resources_testing::Resource;
using resources_testing::ResourceId;

struct Table {
  std::u16string module;
  std::list<Resource> entries;  // stable addresses: a block handle is &entry
};

struct ResourceState {
  std::mutex mutex;
  std::list<Table> tables;
};

// Allocated on first use and never deleted, so lookups made during static destruction still find a
// live mutex and table list.
ResourceState& State() {
  static ResourceState* state = new ResourceState;
  return *state;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/' || c == u':'; }

bool HasFolder(const std::u16string& name) {
  return std::any_of(name.begin(), name.end(), IsSeparator);
}

std::u16string BaseName(const std::u16string& path) {
  // Walks back to just after the last separator: "C:\a\b.dll" gives "b.dll", a bare name comes
  // back whole, and a path ending in a separator gives an empty string.
  size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  return path.substr(i);
}

bool SameText(const std::u16string& a, const std::u16string& b) {
  return wstr::CompareNoCaseAscii(a.c_str(), b.c_str()) == 0;
}

bool Matches(const ResourceId& id, LPCWSTR wanted) {
  // An id pointer may really be a small integer, so this test must come before anything reads it
  // as text. A NULL pointer counts as number 0.
  if (IS_INTRESOURCE(wanted)) {
    return id.name.empty() && id.number == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(wanted));
  }
  return !id.name.empty() && wstr::CompareNoCaseAscii(id.name.c_str(), wanted) == 0;
}

bool SameId(const ResourceId& a, const ResourceId& b) {
  return a.name.empty() == b.name.empty() && a.number == b.number && SameText(a.name, b.name);
}

// Named ids first, by their upper-cased names; then numbers, ascending.
bool IdBefore(const ResourceId& a, const ResourceId& b) {
  if (a.name.empty() != b.name.empty()) return !a.name.empty();
  if (a.name.empty()) return a.number < b.number;
  return wstr::CompareNoCaseAscii(a.name.c_str(), b.name.c_str()) < 0;
}

// The table of a module, matched by its path first and then by its file
// name; the caller holds the mutex.
Table* TableOf(HMODULE module) {
  WCHAR path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  // A truncated path is reported as a length of MAX_PATH, so such a module gets no table rather
  // than a match on a cut-off name.
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::u16string full(path, length);
  Table* byName = nullptr;
  for (Table& t : State().tables) {
    if (HasFolder(t.module)) {
      if (SameText(t.module, full)) return &t;
    } else if (byName == nullptr && SameText(t.module, BaseName(full))) {
      byName = &t;
    }
  }
  return byName;
}

// The error of a lookup that found nothing: no resources, no such type, no
// such name (when a name is given) or only other languages.
DWORD Missing(const Table* table, LPCWSTR type, LPCWSTR name) {
  if (table == nullptr || table->entries.empty()) return ERROR_RESOURCE_DATA_NOT_FOUND;
  bool typeSeen = false;
  for (const Resource& r : table->entries) {
    if (!Matches(r.type, type)) continue;
    typeSeen = true;
    // Only FindResourceExW can get here: it has already failed to match all three keys, so an
    // entry with the right type and name must differ in language.
    if (name != nullptr && Matches(r.name, name)) return ERROR_RESOURCE_LANG_NOT_FOUND;
  }
  return typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
}

// Compares the handle with each entry's address and never dereferences it, so a handle from
// another module's table gives null. The caller holds the mutex.
const Resource* EntryOf(HMODULE module, HRSRC resource) {
  Table* table = TableOf(module);
  if (table == nullptr || resource == nullptr) return nullptr;
  for (const Resource& r : table->entries) {
    if (reinterpret_cast<const Resource*>(resource) == &r) return &r;
  }
  return nullptr;
}

// Keeps the list sorted and free of duplicates; the first spelling of a name stays. Adding 3,
// "ICON", 1 and 3 gives "ICON", 1, 3.
void AddSorted(std::vector<ResourceId>& ids, const ResourceId& id) {
  for (const ResourceId& seen : ids) {
    if (SameId(seen, id)) return;
  }
  ids.insert(std::upper_bound(ids.begin(), ids.end(), id, IdBefore), id);
}

// An id as an enumeration hands it out: a number, or a text that lives as
// long as `id`.
LPWSTR AsArgument(ResourceId& id) {
  return id.name.empty() ? MAKEINTRESOURCEW(id.number) : id.name.data();
}

BOOL Stopped() {
  SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
  return FALSE;
}

BOOL Failed(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

extern "C" {

// The language must match exactly; there is no fallback to another one.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  std::lock_guard<std::mutex> lock(State().mutex);
  Table* table = TableOf(module);
  if (table != nullptr) {
    for (Resource& r : table->entries) {
      if (Matches(r.type, type) && Matches(r.name, name) && r.language == language)
        return reinterpret_cast<HRSRC>(&r);
    }
  }
  SetLastError(Missing(table, type, name));
  return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  // An empty vector's data() may be null, which callers would take for failure, so an empty entry
  // answers with the address of this byte instead.
  static const BYTE kEmpty = 0;
  std::lock_guard<std::mutex> lock(State().mutex);
  const Resource* entry = EntryOf(module, resource);
  if (entry == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // Points into the entry's own bytes without a copy. The cast only fits the handle type; callers
  // must not write through it.
  return const_cast<BYTE*>(entry->data.empty() ? &kEmpty : entry->data.data());
}

// LoadResource already returns the data pointer, so there is nothing left to do, and a null passes
// through.
LPVOID LockResource(HGLOBAL loaded) { return loaded; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  std::lock_guard<std::mutex> lock(State().mutex);
  const Resource* entry = EntryOf(module, resource);
  if (entry == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return static_cast<DWORD>(entry->data.size());
}

BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW proc, LONG_PTR param) {
  std::vector<ResourceId> types;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    Table* table = TableOf(module);
    if (table == nullptr || table->entries.empty()) return Failed(ERROR_RESOURCE_DATA_NOT_FOUND);
    for (const Resource& r : table->entries) AddSorted(types, r.type);
  }
  // The callbacks run without the lock: they may look up resources.
  for (ResourceId& type : types) {
    if (!proc(module, AsArgument(type), param)) return Stopped();
  }
  return TRUE;
}

BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc, LONG_PTR param) {
  std::vector<ResourceId> names;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    Table* table = TableOf(module);
    if (table != nullptr) {
      for (const Resource& r : table->entries) {
        if (Matches(r.type, type)) AddSorted(names, r.name);
      }
    }
    // Must stay inside the locked block, since Missing reads the table.
    if (names.empty()) return Failed(Missing(table, type, nullptr));
  }
  for (ResourceId& name : names) {
    if (!proc(module, type, AsArgument(name), param)) return Stopped();
  }
  return TRUE;
}

BOOL EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name, ENUMRESLANGPROCW proc,
                            LONG_PTR param) {
  std::vector<WORD> languages;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    Table* table = TableOf(module);
    if (table != nullptr) {
      for (const Resource& r : table->entries) {
        if (Matches(r.type, type) && Matches(r.name, name)) languages.push_back(r.language);
      }
    }
    if (languages.empty()) return Failed(Missing(table, type, name));
  }
  // Sorting puts duplicates side by side, which std::unique needs: 1033, 1031, 1033 becomes 1031,
  // 1033.
  std::sort(languages.begin(), languages.end());
  languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
  for (WORD language : languages) {
    if (!proc(module, type, name, language, param)) return Stopped();
  }
  return TRUE;
}

}  // extern "C"

namespace resources_testing {

// Packs exactly 16 strings, each as a 16-bit length and then its UTF-16 units, low byte first,
// without a terminator. "Hi" becomes 02 00 48 00 69 00, and a missing string becomes 00 00.
// Strings past the sixteenth are ignored, and a text must stay below 65536 units for its length to
// fit.
std::vector<BYTE> StringBlock(const std::vector<std::u16string>& strings) {
  std::vector<BYTE> block;
  for (size_t i = 0; i < 16; ++i) {
    const std::u16string text = i < strings.size() ? strings[i] : std::u16string();
    block.push_back(static_cast<BYTE>(text.size() & 0xFF));
    block.push_back(static_cast<BYTE>(text.size() >> 8));
    for (char16_t c : text) {
      block.push_back(static_cast<BYTE>(c & 0xFF));
      block.push_back(static_cast<BYTE>(c >> 8));
    }
  }
  return block;
}

Resource StringTableBlock(UINT id, WORD language, const std::vector<std::u16string>& strings) {
  // Sixteen ids share a block: id 100 gives (100 >> 4) + 1 = 7, the block for ids 96 to 111. The
  // first string therefore belongs to id 96, not to the id passed in.
  return Resource{ResourceId(WORD{6}), ResourceId(static_cast<WORD>((id >> 4) + 1)), language,
                  StringBlock(strings)};
}

void SetResources(const std::u16string& moduleName, const std::vector<Resource>& resources) {
  std::lock_guard<std::mutex> lock(State().mutex);
  auto& tables = State().tables;
  auto it = std::find_if(tables.begin(), tables.end(),
                         [&](const Table& t) { return SameText(t.module, moduleName); });
  if (it == tables.end()) it = tables.insert(tables.end(), Table{moduleName, {}});
  // Replaces the whole set, which ends the life of earlier handles into it. An empty list leaves
  // the table in place, so one under a full path still hides a table under the bare file name.
  it->entries.assign(resources.begin(), resources.end());
}

void Reset() {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().tables.clear();
}

}  // namespace resources_testing
