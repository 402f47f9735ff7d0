// The in-memory registry: the hives of this machine and of every remote
// machine a test or the host named, the open handles and the scene rules,
// all behind one process-wide mutex.
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/base/winerror.h"
#include "platform/registry/keynode.h"
#include "platform/registry/registry_testing.h"
#include "platform/registry/winreg.h"

namespace {

// The values serve as indexes into Machine::roots, so they must stay consecutive from 0 and
// kRootCount must grow with them.
enum class Root { kCurrentUser, kLocalMachine, kUsers };
constexpr int kRootCount = 3;

const char16_t* RootName(Root root) {
  switch (root) {
    case Root::kCurrentUser:
      return u"HKEY_CURRENT_USER";
    case Root::kLocalMachine:
      return u"HKEY_LOCAL_MACHINE";
    case Root::kUsers:
      return u"HKEY_USERS";
  }
  return u"";
}

// One machine's hives and how a connection to it turns out. The constructor fills the roots, so a
// machine made merely by indexing the map is ready for use. The two connection fields are read by
// RegConnectRegistryW alone.
struct Machine {
  std::shared_ptr<KeyNode> roots[kRootCount];
  LSTATUS connectStatus = ERROR_SUCCESS;
  bool throwOnConnect = false;

  Machine() {
    for (auto& r : roots) r = std::make_shared<KeyNode>();
  }
};

// What a handle stands for. The path is stored beside the node because a node does not know its
// parent, and both the deny rules and the log need the full path.
struct OpenKey {
  std::u16string machine;  // folded; empty: this machine
  Root root = Root::kLocalMachine;
  std::vector<std::u16string> path;  // from the root
  // Shared, so that a key deleted while open still exists and can answer that it is deleted.
  std::shared_ptr<KeyNode> key;
  REGSAM access = 0;
};

// Refuses the access bits in mask on exactly one key; keys below it are not affected.
struct DenyRule {
  std::u16string machine;
  Root root;
  std::u16string path;  // folded, joined
  REGSAM mask;
};

struct State {
  std::mutex mutex;
  std::map<std::u16string, Machine> machines;  // by folded name; "" is this machine
  std::map<ULONG_PTR, OpenKey> handles;
  ULONG_PTR nextHandle = 0x10000;
  std::vector<DenyRule> rules;
  bool recordCalls = false;  // the log below
  std::vector<registry_testing::OpenRecord> log;

  // This machine must be in the map from the start, since RegConnectRegistryW looks names up
  // without adding them.
  State() { machines[u""]; }
};

State& TheState() {
  static State* state = new State;  // outlives every module's static destructors
  return *state;
}

// "\\srv" and "srv" name the same machine.
std::u16string MachineKey(const WCHAR* name) {
  // NULL, "" and a name of backslashes alone all give the empty key, which is this machine.
  if (name == nullptr) return {};
  while (*name == u'\\') ++name;
  return keypath::Fold(name);
}

bool PredefinedRoot(HKEY key, Root* root) {
  if (key == HKEY_CURRENT_USER) {
    *root = Root::kCurrentUser;
  } else if (key == HKEY_LOCAL_MACHINE) {
    *root = Root::kLocalMachine;
  } else if (key == HKEY_USERS) {
    *root = Root::kUsers;
  } else {
    return false;
  }
  return true;
}

// The key behind a handle: a predefined root of this machine or an open
// handle.  Null when the handle is not known.
const OpenKey* Resolve(State& s, HKEY key, OpenKey* scratch) {
  // The answer points either into the caller's scratch or into the handle table. It is good only
  // while scratch lives, the mutex is held and the handle is not erased. Predefined roots are
  // built afresh on each call with full access, so they need no entry in the table.
  Root root;
  if (PredefinedRoot(key, &root)) {
    scratch->machine.clear();
    scratch->root = root;
    scratch->path.clear();
    scratch->key = s.machines[u""].roots[static_cast<int>(root)];
    scratch->access = KEY_ALL_ACCESS;
    return scratch;
  }
  auto it = s.handles.find(reinterpret_cast<ULONG_PTR>(key));
  return it == s.handles.end() ? nullptr : &it->second;
}

// The key behind a handle for a call that needs `right` on it; null, with
// the status to answer, when the handle is unknown, its key deleted or the
// right missing.
KeyNode* UsableKey(State& s, HKEY hKey, REGSAM right, LSTATUS* status) {
  // scratch ends with this function, so only the bare node goes out; the caller must keep holding
  // the mutex while using it.
  OpenKey scratch;
  const OpenKey* key = Resolve(s, hKey, &scratch);
  if (key == nullptr) {
    *status = ERROR_INVALID_HANDLE;
  } else if (key->key->IsDeleted()) {
    *status = ERROR_KEY_DELETED;
  } else if ((key->access & right) == 0) {
    *status = ERROR_ACCESS_DENIED;
  } else {
    return key->key.get();  // kept alive by the hive or the handle table
  }
  return nullptr;
}

// A NULL value name means the key's unnamed value, stored under the empty name.
const WCHAR* OrEmpty(const WCHAR* name) { return name != nullptr ? name : u""; }

bool Denied(const State& s, const OpenKey& base, const std::vector<std::u16string>& path,
            REGSAM access) {
  // The path is brought to the form in which DenyAccess stores it, so that plain equality is
  // enough. Rules are consulted when a key is opened, created or deleted; a rule added later does
  // not take rights from a handle already open.
  const std::u16string folded = keypath::Fold(keypath::Join(path));
  for (const auto& rule : s.rules) {
    if (rule.machine == base.machine && rule.root == base.root && rule.path == folded &&
        (rule.mask & access) != 0) {
      return true;
    }
  }
  return false;
}

HKEY NewHandle(State& s, OpenKey key) {
  const ULONG_PTR id = s.nextHandle;
  s.nextHandle += 8;
  s.handles.emplace(id, std::move(key));
  return reinterpret_cast<HKEY>(id);
}

LSTATUS Log(State& s, const OpenKey& base, const std::vector<std::u16string>& path, REGSAM access,
            bool create, DWORD options, LSTATUS status) {
  if (!s.recordCalls) return status;
  registry_testing::OpenRecord r;
  r.machine = base.machine;
  r.path = RootName(base.root);
  if (!path.empty()) r.path += u"\\" + keypath::Join(path);
  r.access = access;
  r.create = create;
  r.options = options;
  r.status = status;
  s.log.push_back(std::move(r));
  return status;
}

std::vector<std::u16string> Concat(const std::vector<std::u16string>& a,
                                   const std::vector<std::u16string>& b) {
  std::vector<std::u16string> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// These bits are dropped before the access is checked, logged or stored, so both registry views
// lead to the same tree.
constexpr REGSAM kIgnoredAccessBits = KEY_WOW64_32KEY | KEY_WOW64_64KEY;

// RegOpenKeyExW and RegCreateKeyExW: open hKey\subKey, with `create`
// making what is missing.  Everything is checked before anything is made,
// so that a refused call leaves the tree as it was.
LSTATUS OpenOrCreate(HKEY hKey, LPCWSTR subKey, bool create, DWORD options, REGSAM samDesired,
                     PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  OpenKey scratch;
  const OpenKey* base = Resolve(s, hKey, &scratch);
  // Not logged, since without a base there is no machine or root to name in the record.
  if (base == nullptr) return ERROR_INVALID_HANDLE;
  const REGSAM access = samDesired & ~kIgnoredAccessBits;
  std::vector<std::u16string> parts;
  if (!keypath::Split(subKey, &parts)) {
    // The record shows the base path only, because parts may be incomplete after a failed split.
    return Log(s, *base, base->path, access, create, options, ERROR_BAD_PATHNAME);
  }
  // The full path from the root, so that a rule applies the same way whether the key is reached
  // directly or through a handle halfway down.
  const auto path = Concat(base->path, parts);
  auto record = [&](LSTATUS status) {
    return Log(s, *base, path, access, create, options, status);
  };
  if (base->key->IsDeleted()) return record(ERROR_KEY_DELETED);

  std::shared_ptr<KeyNode> node = base->key;
  size_t existing = 0;  // parts that exist already
  // Walks down as far as the keys exist. With parts A, B, C and only A present, existing ends at 1
  // and node is A, below which the rest would be made.
  while (existing < parts.size()) {
    auto child = node->Child(parts[existing]);
    if (!child) break;
    node = child;
    ++existing;
  }
  const bool isVolatile = (options & REG_OPTION_VOLATILE) != 0;
  if (existing < parts.size()) {
    if (!create) return record(ERROR_FILE_NOT_FOUND);
    // The handle's own right is asked once, on the key the call started from; the rules are then
    // asked for every key that would get a new child.
    if ((base->access & KEY_CREATE_SUB_KEY) == 0) return record(ERROR_ACCESS_DENIED);
    for (size_t i = existing; i < parts.size(); ++i) {
      // The key in which parts[i] would be made. With base Software, parts A, B, C and existing at
      // 1, this gives Software\A and then Software\A\B.
      const std::vector<std::u16string> parent(path.begin(), path.begin() + base->path.size() + i);
      if (Denied(s, *base, parent, KEY_CREATE_SUB_KEY)) return record(ERROR_ACCESS_DENIED);
    }
    // Only the deepest existing key needs the test, as all new keys below it share one flag.
    if (node->IsVolatile() && !isVolatile) return record(ERROR_CHILD_MUST_BE_VOLATILE);
  }
  // Applies to opening and creating alike, and must come before the loop that adds keys, so that a
  // refusal leaves nothing behind.
  if (Denied(s, *base, path, access)) return record(ERROR_ACCESS_DENIED);

  if (disposition != nullptr) {
    *disposition = existing < parts.size() ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  // Does nothing when the whole path exists, so the volatile option has no effect on an existing
  // key.
  for (size_t i = existing; i < parts.size(); ++i) node = node->AddChild(parts[i], isVolatile);
  OpenKey opened{base->machine, base->root, path, node, access};
  record(ERROR_SUCCESS);
  *result = NewHandle(s, std::move(opened));
  return ERROR_SUCCESS;
}

// Copies a value's bytes out with the registry's size rules.
LSTATUS CopyValueOut(const TypedValue& v, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  // The type is answered even when the data then does not fit.
  if (lpType != nullptr) *lpType = v.type;
  const DWORD size = static_cast<DWORD>(v.data.size());
  // Without a buffer the call is a question for the size.
  if (lpData == nullptr) {
    if (lpcbData != nullptr) *lpcbData = size;
    return ERROR_SUCCESS;
  }
  // Callers must have refused a buffer without a size before coming here. For an 8-byte value and
  // a 4-byte buffer, *lpcbData becomes 8 and nothing is copied.
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (size != 0) std::memcpy(lpData, v.data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

// Copies a key or value name into a buffer of *cch characters; on success
// *cch answers the length without the terminator.
LSTATUS CopyNameOut(const std::u16string& name, LPWSTR out, LPDWORD cch) {
  // The terminator counts here: "Port" needs *cch of at least 5 and then answers 4. When the name
  // does not fit, *cch stays as it was, unlike the size in CopyValueOut.
  if (*cch < name.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(out, name.data(), name.size() * sizeof(WCHAR));
  out[name.size()] = 0;
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Root and path of a scene call, for the local machine or a named one.
std::shared_ptr<KeyNode> SceneRoot(State& s, HKEY root, const std::u16string& machine) {
  Root r;
  if (!PredefinedRoot(root, &r)) return nullptr;
  // Indexing adds a machine the first time it is named, so any scene call that gets this far also
  // makes that machine known to RegConnectRegistryW.
  return s.machines[MachineKey(machine.c_str())].roots[static_cast<int>(r)];
}

std::shared_ptr<KeyNode> SceneKey(State& s, HKEY root, const std::u16string& path,
                                  const std::u16string& machine, bool create, bool isVolatile) {
  std::vector<std::u16string> parts;
  if (!keypath::Split(path.c_str(), &parts)) return nullptr;
  auto node = SceneRoot(s, root, machine);
  // Queries stop here and never add keys.
  if (!create) return KeyNode::Walk(node, parts);
  for (const auto& p : parts) {
    if (!node) return nullptr;
    // The flag reaches only the keys made now. Scene calls pass by the deny rules and the volatile
    // check, so a test can build any tree it needs.
    node = node->AddChild(p, isVolatile);
  }
  return node;
}

}  // namespace

extern "C" {

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired,
                      PHKEY phkResult) {
  return OpenOrCreate(hKey, lpSubKey, false, 0, samDesired, phkResult, nullptr);
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/, LPWSTR /*lpClass*/,
                        DWORD dwOptions, REGSAM samDesired,
                        const SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  // Opening accepts NULL and gives a second handle to the same key; creating does not.
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  return OpenOrCreate(hKey, lpSubKey, true, dwOptions, samDesired, phkResult, lpdwDisposition);
}

LSTATUS RegCloseKey(HKEY hKey) {
  Root root;
  // A predefined root has no entry in the table, so closing it succeeds and changes nothing.
  if (PredefinedRoot(hKey, &root)) return ERROR_SUCCESS;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A second close of the same handle finds nothing to erase and answers ERROR_INVALID_HANDLE.
  return s.handles.erase(reinterpret_cast<ULONG_PTR>(hKey)) == 1 ? ERROR_SUCCESS
                                                                 : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData) {
  // Checked here because CopyValueOut reads *lpcbData without a test whenever there is a buffer.
  if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  LSTATUS status;
  KeyNode* key = UsableKey(s, hKey, KEY_QUERY_VALUE, &status);
  if (key == nullptr) return status;
  const KeyNode::Value* v = key->FindValue(OrEmpty(lpValueName));
  if (v == nullptr) return ERROR_FILE_NOT_FOUND;
  return CopyValueOut(v->value, lpType, lpData, lpcbData);
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                       const BYTE* lpData, DWORD cbData) {
  if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  LSTATUS status;
  KeyNode* key = UsableKey(s, hKey, KEY_SET_VALUE, &status);
  if (key == nullptr) return status;
  // The bytes are copied, so the caller may reuse its buffer. NULL with a size of 0 makes an empty
  // range and stores an empty value.
  TypedValue v{dwType, std::vector<BYTE>(lpData, lpData + cbData)};
  key->SetValue(OrEmpty(lpValueName), std::move(v));
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  LSTATUS status;
  KeyNode* key = UsableKey(s, hKey, KEY_SET_VALUE, &status);
  if (key == nullptr) return status;
  return key->DeleteValue(OrEmpty(lpValueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  OpenKey scratch;
  const OpenKey* base = Resolve(s, hKey, &scratch);
  if (base == nullptr) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> parts;
  if (!keypath::Split(lpSubKey, &parts)) return ERROR_BAD_PATHNAME;
  // An empty path would mean the handle's own key, and the parent range below needs at least one
  // part.
  if (parts.empty()) return ERROR_INVALID_PARAMETER;
  if (base->key->IsDeleted()) return ERROR_KEY_DELETED;
  const std::vector<std::u16string> parentParts(parts.begin(), parts.end() - 1);
  auto parent = KeyNode::Walk(base->key, parentParts);
  auto target = parent ? parent->Child(parts.back()) : nullptr;
  // A missing parent and a missing key get the same answer.
  if (!target) return ERROR_FILE_NOT_FOUND;
  // A key with subkeys is refused, so a caller has to delete a tree from the leaves up.
  if (target->ChildCount() != 0 || Denied(s, *base, Concat(base->path, parts), DELETE)) {
    return ERROR_ACCESS_DENIED;
  }
  // Also marks the key deleted, so handles still open on it answer ERROR_KEY_DELETED from now on.
  parent->RemoveChild(parts.back());
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                      LPDWORD /*lpReserved*/, LPWSTR lpClass, LPDWORD lpcchClass,
                      PFILETIME lpftLastWriteTime) {
  if (lpName == nullptr || lpcchName == nullptr) return ERROR_INVALID_PARAMETER;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  LSTATUS status;
  KeyNode* key = UsableKey(s, hKey, KEY_ENUMERATE_SUB_KEYS, &status);
  if (key == nullptr) return status;
  // Indexes follow the folded names and close up after a deletion, so a caller that deletes while
  // counting upwards skips keys; asking for index 0 again, or counting down, does not.
  auto child = key->ChildAt(dwIndex);
  if (!child) return ERROR_NO_MORE_ITEMS;
  status = CopyNameOut(child->Name(), lpName, lpcchName);
  if (status != ERROR_SUCCESS) return status;
  // No class is stored for a key, so it is answered as empty.
  if (lpClass != nullptr && lpcchClass != nullptr && *lpcchClass > 0) {
    lpClass[0] = 0;
    *lpcchClass = 0;
  }
  // Write times are not kept either; the answer is zero.
  if (lpftLastWriteTime != nullptr) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpValueName == nullptr || lpcchValueName == nullptr || lpReserved != nullptr ||
      (lpData != nullptr && lpcbData == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  LSTATUS status;
  KeyNode* key = UsableKey(s, hKey, KEY_QUERY_VALUE, &status);
  if (key == nullptr) return status;
  const auto& values = key->Values();
  // Values come in the order they were first set, unlike subkeys, and deleting one moves the later
  // ones down.
  if (dwIndex >= values.size()) return ERROR_NO_MORE_ITEMS;
  const KeyNode::Value& v = values[dwIndex];
  // The name is copied before the data, so a call that fails for want of data space has already
  // changed *lpcchValueName. For "Port" it then holds 4, and a retry must set it back to the
  // buffer's size, as 4 leaves no room for the terminator.
  status = CopyNameOut(v.name, lpValueName, lpcchValueName);
  if (status != ERROR_SUCCESS) return status;
  return CopyValueOut(v.value, lpType, lpData, lpcbData);
}

LSTATUS RegConnectRegistryW(LPCWSTR lpMachineName, HKEY hKey, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Root root;
  // Only the machine and users hives can be reached this way; an ordinary open handle is refused
  // as well.
  if (!PredefinedRoot(hKey, &root) || root == Root::kCurrentUser) return ERROR_INVALID_HANDLE;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  OpenKey opened;
  opened.machine = MachineKey(lpMachineName);
  opened.root = root;
  opened.access = KEY_ALL_ACCESS;
  auto it = s.machines.find(opened.machine);
  // Looked up with find so that an unknown name fails instead of being added.
  if (it == s.machines.end()) return Log(s, opened, {}, 0, false, 0, ERROR_BAD_NETPATH);
  // Takes precedence over connectStatus. The attempt is logged before the throw, *phkResult stays
  // null, and the lock is released as the exception leaves.
  if (it->second.throwOnConnect) {
    Log(s, opened, {}, 0, false, 0, RPC_S_SERVER_UNAVAILABLE);
    throw std::runtime_error("remote registry connection faulted");
  }
  if (it->second.connectStatus != ERROR_SUCCESS) {
    return Log(s, opened, {}, 0, false, 0, it->second.connectStatus);
  }
  opened.key = it->second.roots[static_cast<int>(root)];
  // Logged first, because the next step moves opened away.
  Log(s, opened, {}, 0, false, 0, ERROR_SUCCESS);
  *phkResult = NewHandle(s, std::move(opened));
  return ERROR_SUCCESS;
}

}  // extern "C"

namespace registry_testing {

void Reset() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.machines.clear();
  s.machines[u""];
  s.handles.clear();
  s.rules.clear();
  s.recordCalls = false;
  s.log.clear();
}

void RecordCalls(bool on) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.recordCalls = on;
}

void CreateKey(HKEY root, const std::u16string& path, bool isVolatile,
               const std::u16string& machine) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The flag goes to each level that is missing, not just to the last. An unknown root or a
  // malformed path makes nothing and is not reported.
  SceneKey(s, root, path, machine, true, isVolatile);
}

void SetValue(HKEY root, const std::u16string& path, const std::u16string& name,
              const TypedValue& value, const std::u16string& machine) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Missing keys on the way are made non-volatile.
  if (auto key = SceneKey(s, root, path, machine, true, false)) key->SetValue(name, value);
}

bool KeyExists(HKEY root, const std::u16string& path, const std::u16string& machine) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return SceneKey(s, root, path, machine, false, false) != nullptr;
}

bool IsVolatileKey(HKEY root, const std::u16string& path, const std::u16string& machine) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto key = SceneKey(s, root, path, machine, false, false);
  return key && key->IsVolatile();
}

std::optional<TypedValue> GetValue(HKEY root, const std::u16string& path,
                                   const std::u16string& name, const std::u16string& machine) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto key = SceneKey(s, root, path, machine, false, false);
  if (!key) return std::nullopt;
  const KeyNode::Value* v = key->FindValue(name);
  if (v == nullptr) return std::nullopt;
  // Returned as a copy, which stays good after the lock is gone.
  return v->value;
}

void DenyAccess(HKEY root, const std::u16string& path, REGSAM mask, const std::u16string& machine) {
  Root r;
  std::vector<std::u16string> parts;
  // A bad root or path adds no rule, and the caller is not told.
  if (!PredefinedRoot(root, &r) || !keypath::Split(path.c_str(), &parts)) return;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Machine and path are folded here once, so Denied can compare them directly.
  s.rules.push_back(
      DenyRule{MachineKey(machine.c_str()), r, keypath::Fold(keypath::Join(parts)), mask});
}

void AddMachine(const std::u16string& machine) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A machine already known keeps its keys and settings.
  s.machines[MachineKey(machine.c_str())];
}

void FailConnect(const std::u16string& machine, LSTATUS status) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Adds the machine if needed, so a connection fails with this status rather than
  // ERROR_BAD_NETPATH. Passing ERROR_SUCCESS lets connections through again.
  s.machines[MachineKey(machine.c_str())].connectStatus = status;
}

void ThrowOnConnect(const std::u16string& machine) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Stays in force until Reset.
  s.machines[MachineKey(machine.c_str())].throwOnConnect = true;
}

size_t OpenHandleCount() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Counts connected remote roots too, as they take a table entry; the predefined roots do not.
  return s.handles.size();
}

std::vector<OpenRecord> OpenLog() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.log;
}

}  // namespace registry_testing
