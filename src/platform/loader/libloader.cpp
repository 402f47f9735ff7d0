/*
 * Emulates the Windows module loader over two kinds of module: registered export tables that live
 * in the process, and host shared objects opened with dlopen. Load turns a name into a handle and
 * AddReference counts it; FreeLibrary undoes one reference and ReleaseIfUnused closes an object
 * that has none left. A handle is either the address of a registered entry or the base address
 * that dladdr reports, and lookups compare it without dereferencing it. The shared state sits
 * behind one recursive mutex, which the public calls take before they use the helpers.
 */
#include "platform/loader/libloader.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/paths.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/kernel/debugapi.h"
#include "platform/kernel/textout.h"
#include "platform/loader/loader_testing.h"
#include "platform/nls/winnls.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/winsock/winsock2.h"

namespace {

constexpr char16_t kDefaultImagePath[] = u"C:\\Windows\\System32\\spoolsv.exe";
constexpr char16_t kKernel32[] = u"kernel32.dll";
constexpr char16_t kWs2_32[] = u"ws2_32.dll";

// An in-process module: a table of exports under a Windows name.
struct Registered {
  // Either a bare file name, which FileNameOf places in the system folder, or a full path.
  std::u16string name;
  std::vector<loader_testing::Export> exports;
  // With 0 references and no pin the module can be loaded but does not count as loaded, so
  // GetModuleHandleW does not find it.
  unsigned refs = 0;
  bool pinned = false;
};

// A shared object that the loader holds: one dlopen reference for all of
// the loader's references on it.
struct SharedObject {
  // The name that lookups compare and that GetModuleFileNameW answers.
  std::u16string windowsPath;
  std::string hostPath;
  void* dl = nullptr;
  unsigned refs = 0;
  // Once set it stays set; the object is then kept open even with 0 references.
  bool pinned = false;
};

// Tallies per file name, kept apart from the module records so that they outlive a closed module.
// An attempt is counted even when the load fails; `loads` grows with each reference taken, through
// GetModuleHandleExW as well.
struct Counts {
  unsigned loadAttempts = 0;
  unsigned loads = 0;
  unsigned frees = 0;
};

// Declared ahead because the LoaderState constructor needs them, while their bodies name functions
// that come later.
std::vector<loader_testing::Export> BuiltInKernel32Exports();
std::vector<loader_testing::Export> BuiltInWs2_32Exports();

// The loader's state.  Built on first use and never destroyed, so that
// static objects of any module may load libraries while the process starts
// and ends.
struct LoaderState {
  // Constructors of a library being loaded may call back into the loader.
  std::recursive_mutex mutex;
  std::list<Registered> registered;         // stable addresses: a handle is &entry
  std::map<void*, SharedObject> objects;    // by base address
  std::map<std::u16string, Counts> counts;  // by lower-cased file name
  std::u16string imagePath = kDefaultImagePath;

  LoaderState() { RegisterBuiltIns(); }
  // Also run by Reset, which must empty `registered` first or the built-in modules would be listed
  // twice.
  void RegisterBuiltIns() {
    Registered kernel32;
    kernel32.name = kKernel32;
    kernel32.exports = BuiltInKernel32Exports();
    // Pinned with 0 references: found as loaded from the start, yet FreeLibrary refuses it until
    // somebody has taken a reference.
    kernel32.pinned = true;
    registered.push_back(kernel32);
    // The sockets library is there to be loaded, not loaded from the start.
    Registered ws2_32;
    ws2_32.name = kWs2_32;
    ws2_32.exports = BuiltInWs2_32Exports();
    registered.push_back(ws2_32);
  }
};

LoaderState& State() {
  static LoaderState* state = new LoaderState;
  return *state;
}

// --- Windows names -------------------------------------------------------

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A drive colon counts as well, so "C:codec.dll" is treated as a path and not as a bare file name.
bool HasFolder(const std::u16string& name) {
  for (char16_t c : name)
    if (IsSeparator(c) || c == u':') return true;
  return false;
}

// "C:\Plug\a.dll" gives "a.dll" and "C:a.dll" gives "a.dll"; a path that ends in a separator gives
// an empty name.
std::u16string BaseName(const std::u16string& path) {
  size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1]) && path[i - 1] != u':') --i;
  return path.substr(i);
}

// A file name without an extension means a ".dll".
std::u16string WithDefaultExtension(const std::u16string& name) {
  // Only the base name is searched for a dot: "C:\v1.2\codec" still becomes "C:\v1.2\codec.dll",
  // while "codec." already has one and stays as it is.
  return BaseName(name).find(u'.') == std::u16string::npos ? name + u".dll" : name;
}

// Folder, case and a missing extension do not matter: "C:\Plug\Codec" and "codec.dll" share the
// key "codec.dll". Modules of the same file name in different folders therefore share one tally.
std::u16string CountsKey(const std::u16string& name) {
  std::u16string key = WithDefaultExtension(BaseName(name));
  for (char16_t& c : key) c = wstr::FoldAscii(c);
  return key;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
  return wstr::CompareNoCaseAscii(a.c_str(), b.c_str()) == 0;
}

// A host file name as Windows names it: ".so" read as ".dll".
std::string AsDllName(std::string name) {
  constexpr std::string_view kSo = ".so";
  // Only a name that ends in ".so" changes; "libx.so.6" keeps its name.
  if (name.ends_with(kSo)) name.replace(name.size() - kSo.size(), kSo.size(), ".dll");
  return name;
}

// The Windows name of a shared object of the host: its path under a drive
// root (or, outside every root, the host path with Windows separators), with
// ".so" read as ".dll".
std::u16string WindowsNameOfHostPath(const std::string& hostPath) {
  std::string host = AsDllName(hostPath);
  std::u16string w = paths::ToWindows(host);
  if (w.empty()) {
    char resolved[PATH_MAX];
    // The path may be a link into a drive root, so the resolved path gets a second try. It is
    // resolved from the original name, because the ".dll" form need not exist on the host.
    if (::realpath(hostPath.c_str(), resolved) != nullptr) {
      const std::string real = AsDllName(resolved);
      w = paths::ToWindows(real);
      if (w.empty()) host = real;
    }
  }
  if (w.empty()) {
    // Outside every root "/opt/x/libfoo.so" is answered as "\opt\x\libfoo.dll".
    w = paths::Utf16(host);
    for (char16_t& c : w)
      if (c == u'/') c = u'\\';
  }
  return w;
}

// Host file of a Windows path: the same folder, the base name's stem + ".so".
std::string HostFileFor(const std::u16string& windowsPath) {
  const std::u16string base = BaseName(windowsPath);
  const std::u16string folder = windowsPath.substr(0, windowsPath.size() - base.size());
  // The last dot counts: "C:\Plug\a.b.dll" looks for the host file of "C:\Plug\a.b.so".
  const size_t dot = base.rfind(u'.');
  const std::u16string stem = dot == std::u16string::npos ? base : base.substr(0, dot);
  return paths::ToHost(folder + stem + u".so");
}

// A module registered under a file name lies in the system folder.
std::u16string FileNameOf(const Registered& r) {
  if (HasFolder(r.name)) return r.name;
  WCHAR folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // If the system folder cannot be had, the bare name is still a usable answer.
  if (length == 0 || length >= MAX_PATH) return r.name;
  std::u16string path(folder, length);
  if (path.back() != u'\\') path += u'\\';
  return path + r.name;
}

// --- The process image and other shared objects in the process -----------

struct PhdrSearch {
  const void* address = nullptr;
  const char* wantedName = nullptr;
  bool first = true;
  bool found = false;
  ElfW(Addr) start = 0;  // first loaded segment of the object found
};

// Load offset plus the segment's own address. A program linked at a fixed address has offset 0, so
// a p_vaddr of 0x400000 is the answer by itself; a relocated one gets its place from the offset.
ElfW(Addr) FirstSegment(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_LOAD) return info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
  return info->dlpi_addr;
}

// The first object that dl_iterate_phdr reports is the main program.
int MainProgramCallback(dl_phdr_info* info, size_t, void* data) {
  auto* s = static_cast<PhdrSearch*>(data);
  s->start = FirstSegment(info);
  if (s->address != nullptr) {
    const auto a = reinterpret_cast<ElfW(Addr)>(s->address);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
      const ElfW(Phdr)& p = info->dlpi_phdr[i];
      const ElfW(Addr) lo = info->dlpi_addr + p.p_vaddr;
      // The end is exclusive, so an address just past a segment does not count as inside it.
      if (p.p_type == PT_LOAD && a >= lo && a < lo + p.p_memsz) s->found = true;
    }
  }
  // A nonzero answer ends the iteration, so no object after the main program is looked at.
  return 1;
}

// The one source of base addresses here: keys of `objects` and handles of shared objects both come
// from it, so they can be compared directly.
void* BaseOfAddress(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

// Worked out once, as the main program does not move. The segment start goes through dladdr so
// that the handle equals the base that dladdr reports elsewhere; the start itself serves when
// dladdr knows nothing.
HMODULE ImageHandle() {
  static const HMODULE handle = [] {
    PhdrSearch s;
    ::dl_iterate_phdr(MainProgramCallback, &s);
    void* base = BaseOfAddress(reinterpret_cast<const void*>(s.start));
    return static_cast<HMODULE>(base != nullptr ? base : reinterpret_cast<void*>(s.start));
  }();
  return handle;
}

// Asks the segment table itself, so the answer does not depend on the base that dladdr gives for
// the address.
bool InMainProgram(const void* address) {
  PhdrSearch s;
  s.address = address;
  ::dl_iterate_phdr(MainProgramCallback, &s);
  return s.found;
}

// A shared object of the process (loaded by anyone) whose Windows name
// matches: a full path, or a file name.
int NameSearchCallback(dl_phdr_info* info, size_t, void* data) {
  auto* s = static_cast<PhdrSearch*>(data);
  // The main program comes first and is skipped: it answers to the configured image path, not to
  // its host file name.
  if (s->first) {
    s->first = false;
    return 0;
  }
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == 0) return 0;
  const std::u16string wanted = paths::Utf16(s->wantedName);
  bool match;
  if (HasFolder(wanted)) {
    // Only a full path pays for the path mapping, which may have to resolve links in the file
    // system.
    match = SameName(WindowsNameOfHostPath(info->dlpi_name), wanted);
  } else {
    // A file name needs only the object's own file name, ".so" read as ".dll".
    const std::string path = info->dlpi_name;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is compared.
    match = SameName(paths::Utf16(AsDllName(path.substr(path.rfind('/') + 1))), wanted);
  }
  if (!match) return 0;
  s->found = true;
  s->start = FirstSegment(info);
  return 1;
}

HMODULE FindProcessObjectByName(const std::u16string& name) {
  // Must outlive the search below, which holds only a pointer into it.
  const std::string utf8 = paths::Utf8(name);
  PhdrSearch s;
  s.wantedName = utf8.c_str();
  ::dl_iterate_phdr(NameSearchCallback, &s);
  if (!s.found) return nullptr;
  return static_cast<HMODULE>(BaseOfAddress(reinterpret_cast<const void*>(s.start)));
}

// A shared object that the loader does not hold but that is mapped at
// `handle`: its host path, or empty.
std::string ProcessObjectPath(HMODULE handle) {
  if (handle == nullptr || handle == ImageHandle()) return {};
  Dl_info info{};
  // The handle must be the exact base; an address somewhere inside an object is no module handle.
  if (::dladdr(handle, &info) == 0 || info.dli_fbase != handle || info.dli_fname == nullptr)
    return {};
  return info.dli_fname;
}

// --- Handles -------------------------------------------------------------

Registered* FindRegisteredByHandle(HMODULE handle) {
  for (Registered& r : State().registered)
    if (reinterpret_cast<HMODULE>(&r) == handle) return &r;
  return nullptr;
}

SharedObject* FindObjectByHandle(HMODULE handle) {
  auto it = State().objects.find(handle);
  return it == State().objects.end() ? nullptr : &it->second;
}

// A bare name matches a module in whatever folder it lies; a name with a folder must match the
// whole path.
bool NameMatches(const std::u16string& fileName, const std::u16string& wanted) {
  return HasFolder(wanted) ? SameName(fileName, wanted) : SameName(BaseName(fileName), wanted);
}

// A module that is loaded now, by name.
HMODULE FindLoadedByName(const std::u16string& name) {
  const std::u16string wanted = WithDefaultExtension(name);
  // The order decides between equal names: the process image first, then registered modules in
  // use, then objects the loader holds, and last objects that something else brought into the
  // process.
  if (NameMatches(State().imagePath, wanted)) return ImageHandle();
  for (Registered& r : State().registered)
    if ((r.refs > 0 || r.pinned) && NameMatches(FileNameOf(r), wanted))
      return reinterpret_cast<HMODULE>(&r);
  for (auto& [base, object] : State().objects)
    if (NameMatches(object.windowsPath, wanted)) return static_cast<HMODULE>(base);
  return FindProcessObjectByName(wanted);
}

// Unlike FindLoadedByName this also finds modules without a reference, which is how Load gets at
// one for the first time.
Registered* FindRegisteredByName(const std::u16string& name) {
  const std::u16string wanted = WithDefaultExtension(name);
  for (Registered& r : State().registered)
    if (NameMatches(FileNameOf(r), wanted)) return &r;
  return nullptr;
}

bool FileExists(const std::string& hostPath) {
  struct stat st;
  // Lets LoadSharedObject tell a missing file (ERROR_MOD_NOT_FOUND) from one that dlopen refuses
  // (ERROR_BAD_EXE_FORMAT).
  return !hostPath.empty() && ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void* BaseOfDl(void* dl) {
  link_map* map = nullptr;
  if (::dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  // l_ld points at the dynamic section, which lies inside the object, so dladdr leads from it to
  // the same base as from any other address there.
  return BaseOfAddress(map->l_ld);
}

// Takes a record for a shared object (the caller adds the reference).
SharedObject* OpenSharedObject(const std::string& hostPath, const std::u16string& windowsPath,
                               int mode) {
  void* dl = ::dlopen(hostPath.c_str(), mode);
  if (dl == nullptr) return nullptr;
  void* base = BaseOfDl(dl);
  if (base == nullptr) {
    ::dlclose(dl);
    return nullptr;
  }
  // Looked up only after dlopen: the library's constructors may have called the loader and made
  // the record meanwhile, and two paths may lead to one object.
  auto it = State().objects.find(base);
  if (it != State().objects.end()) {
    ::dlclose(dl);  // the record holds its reference already
    return &it->second;
  }
  // A map does not move its elements, so the pointer answered here stays good while other records
  // come and go.
  SharedObject& object = State().objects[base];
  object.windowsPath = windowsPath;
  object.hostPath = hostPath;
  object.dl = dl;
  return &object;
}

// Finds the key again by the record's address, since a record does not store its own base.
HMODULE HandleOf(const SharedObject* object) {
  for (auto& [base, o] : State().objects)
    if (&o == object) return static_cast<HMODULE>(base);
  return nullptr;
}

HMODULE LoadSharedObject(const std::u16string& windowsPath) {
  const std::string host = HostFileFor(windowsPath);
  if (!FileExists(host)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  SharedObject* object = OpenSharedObject(host, windowsPath, RTLD_NOW | RTLD_LOCAL);
  if (object == nullptr) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  return HandleOf(object);
}

// A null handle means the process image. `found` is needed besides the text, so that an unknown
// handle is told apart by more than an empty name.
std::u16string FileNameOfHandle(HMODULE handle, bool* found) {
  *found = true;
  if (handle == nullptr || handle == ImageHandle()) return State().imagePath;
  if (const Registered* r = FindRegisteredByHandle(handle)) return FileNameOf(*r);
  if (const SharedObject* o = FindObjectByHandle(handle)) return o->windowsPath;
  const std::string host = ProcessObjectPath(handle);
  if (!host.empty()) return WindowsNameOfHostPath(host);
  *found = false;
  return {};
}

// Adds one reference (and pins when asked); a shared object of the process
// that the loader does not hold yet gets a record first.
bool AddReference(HMODULE handle, bool pin) {
  // The image needs no reference: it cannot be unloaded, and it is left out of the tallies.
  if (handle == ImageHandle()) return true;
  bool found = false;
  const std::u16string key = CountsKey(FileNameOfHandle(handle, &found));
  if (!found) return false;
  if (Registered* r = FindRegisteredByHandle(handle)) {
    ++r->refs;
    r->pinned = r->pinned || pin;
  } else {
    SharedObject* o = FindObjectByHandle(handle);
    if (o == nullptr) {
      const std::string host = ProcessObjectPath(handle);
      // RTLD_NOLOAD takes a dlopen reference on what is already mapped and fails when it is gone,
      // so nothing is loaded by accident.
      o = OpenSharedObject(host, WindowsNameOfHostPath(host), RTLD_NOW | RTLD_NOLOAD);
      if (o == nullptr) return false;
    }
    ++o->refs;
    o->pinned = o->pinned || pin;
  }
  // Reached only once the reference is taken, so a failed call leaves `loads` unchanged.
  ++State().counts[key].loads;
  return true;
}

HMODULE Load(LPCWSTR fileName) {
  if (fileName == nullptr || fileName[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::u16string name(fileName, wstr::Length(fileName));
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  // Counted before the search, so that a test can see attempts that fail.
  ++State().counts[CountsKey(name)].loadAttempts;
  HMODULE handle = nullptr;
  if (!HasFolder(name)) {
    // A bare name is tried as a loaded module, then as a registered one, and only then as a host
    // file.
    handle = FindLoadedByName(name);
    if (handle == nullptr) {
      if (Registered* r = FindRegisteredByName(name)) handle = reinterpret_cast<HMODULE>(r);
    }
    if (handle == nullptr) {
      const std::u16string image = State().imagePath;
      // The folder of the process image is the only one searched: with the image "C:\App\host.exe"
      // the name "codec" leads to "C:\App\codec.dll", whose host file ends in ".so".
      handle = LoadSharedObject(image.substr(0, image.size() - BaseName(image).size()) +
                                WithDefaultExtension(name));
    }
  } else {
    // With a folder in the name, a registered module matches only if it was registered under that
    // same path; otherwise the path goes to the host file.
    for (Registered& r : State().registered)
      if (HasFolder(r.name) && SameName(r.name, WithDefaultExtension(name)))
        handle = reinterpret_cast<HMODULE>(&r);
    if (handle == nullptr) handle = LoadSharedObject(WithDefaultExtension(name));
  }
  if (handle == nullptr) return nullptr;
  if (!AddReference(handle, false)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return handle;
}

// Drops a record that holds no reference any more.
void ReleaseIfUnused(HMODULE handle) {
  auto it = State().objects.find(handle);
  if (it == State().objects.end() || it->second.refs > 0 || it->second.pinned) return;
  void* dl = it->second.dl;
  // The record goes before dlclose, because destructors run by dlclose may call the loader on this
  // thread and must not find a record of a closing object. The dlopen handle is copied first,
  // since erasing destroys the record.
  State().objects.erase(it);
  ::dlclose(dl);
}

}  // namespace

extern "C" {

HMODULE LoadLibraryW(LPCWSTR fileName) { return Load(fileName); }

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) {
  // DONT_RESOLVE_DLL_REFERENCES is accepted but changes nothing; the load goes the same way as
  // LoadLibraryW.
  if (file != nullptr || (flags & ~DONT_RESOLVE_DLL_REFERENCES) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(fileName);
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  // Freeing the image succeeds without any count being touched.
  if (module != nullptr && module == ImageHandle()) return TRUE;
  unsigned* refs = nullptr;
  std::u16string fileName;
  if (Registered* r = FindRegisteredByHandle(module)) {
    refs = &r->refs;
    fileName = FileNameOf(*r);
  } else if (SharedObject* o = FindObjectByHandle(module)) {
    refs = &o->refs;
    // Copied, because ReleaseIfUnused may destroy the record that holds the name.
    fileName = o->windowsPath;
  }
  // Also refuses a pinned module without references, and an object that is in the process but was
  // never referenced through the loader.
  if (refs == nullptr || *refs == 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  --*refs;
  ++State().counts[CountsKey(fileName)].frees;
  ReleaseIfUnused(module);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  // Exports by ordinal are not served.
  if (procName == nullptr || reinterpret_cast<uintptr_t>(procName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  void* symbol = nullptr;
  if (const Registered* r = FindRegisteredByHandle(module)) {
    // Names must match exactly, case included. A name that is not in the table leaves `symbol`
    // null and ends in ERROR_PROC_NOT_FOUND.
    for (const loader_testing::Export& e : r->exports)
      if (std::string(e.name) == procName) return e.proc;
  } else if (const SharedObject* o = FindObjectByHandle(module)) {
    symbol = ::dlsym(o->dl, procName);
  } else {
    const std::string host = ProcessObjectPath(module);
    if (host.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    // The object is not the loader's, so a reference is borrowed just for the lookup and given
    // back at once.
    if (void* dl = ::dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      symbol = ::dlsym(dl, procName);
      ::dlclose(dl);
    }
  }
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

// Takes no reference, so the handle lasts only as long as somebody else keeps the module loaded.
HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (moduleName == nullptr) return ImageHandle();
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  HMODULE handle = FindLoadedByName(std::u16string(moduleName, wstr::Length(moduleName)));
  if (handle == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
  return handle;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
  constexpr DWORD kKnown = GET_MODULE_HANDLE_EX_FLAG_PIN |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                           GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  // Cleared before the checks, so that a failing call leaves NULL behind.
  if (module != nullptr) *module = nullptr;
  const bool pin = (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0;
  const bool unchanged = (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0;
  // Pinning changes the reference state, which contradicts leaving it unchanged.
  if (module == nullptr || (flags & ~kKnown) != 0 || (pin && unchanged)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  HMODULE handle = nullptr;
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0) {
    // With this flag the argument is an address inside a module and must not be read as text.
    const void* address = moduleName;
    if (address != nullptr && InMainProgram(address)) {
      handle = ImageHandle();
    } else if (address != nullptr) {
      handle = static_cast<HMODULE>(BaseOfAddress(address));
      bool found = false;
      // Called only to learn whether the base belongs to a known module; the name itself is
      // dropped.
      FileNameOfHandle(handle, &found);
      if (!found) handle = nullptr;
    }
  } else if (moduleName == nullptr) {
    handle = ImageHandle();
  } else {
    handle = FindLoadedByName(std::u16string(moduleName, wstr::Length(moduleName)));
  }
  // Without the unchanged flag the caller gets a reference of its own, to be given back with
  // FreeLibrary.
  if (handle == nullptr || (!unchanged && !AddReference(handle, pin))) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  *module = handle;
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::u16string name;
  {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    bool found = false;
    // The name is copied under the lock, so writing to the caller's buffer can wait until the lock
    // is released.
    name = FileNameOfHandle(module, &found);
    if (!found) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
  }
  return textout::Truncated(name, fileName, size);
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module) {
  // An address must pass through untouched; converting it would read the module's bytes as text. A
  // null name needs no conversion.
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0 || moduleName == nullptr)
    return GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(moduleName), module);
  WCHAR wide[MAX_PATH + 1] = {};
  // The length -1 converts the terminator too; a name that does not fit into the buffer is
  // refused, not cut.
  if (MultiByteToWideChar(CP_ACP, 0, moduleName, -1, wide, MAX_PATH + 1) == 0) {
    if (module != nullptr) *module = nullptr;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return GetModuleHandleExW(flags, wide, module);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  WCHAR wide[1024] = {};
  const DWORD length = GetModuleFileNameW(module, wide, 1024);
  // An answer of 1024 means that the wide name was cut, and a cut name is not passed on.
  if (length == 0 || length >= 1024) {
    if (length != 0) SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  char narrow[4096] = {};
  // Converts `length` units without a terminator. Even at four bytes a unit, 1023 units take 4092
  // bytes, which fits into the 4095 offered.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), narrow,
                                        sizeof(narrow) - 1, nullptr, nullptr);
  if (bytes <= 0) return 0;
  if (fileName == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // With size 5 and a longer name, four bytes and a terminator are written and the answer is 5, as
  // the wide call does it.
  if (static_cast<DWORD>(bytes) >= size) {
    std::memcpy(fileName, narrow, size - 1);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, narrow, static_cast<size_t>(bytes));
  fileName[bytes] = 0;
  return static_cast<DWORD>(bytes);
}
}

namespace {
std::vector<loader_testing::Export> BuiltInKernel32Exports() {
  return {loader_testing::MakeExport("GetModuleHandleExW", &::GetModuleHandleExW),
          loader_testing::MakeExport("IsDebuggerPresent", &::IsDebuggerPresent)};
}

// The stand-in's own inet_pton (Windows address families), not the C
// library's of the same name.
std::vector<loader_testing::Export> BuiltInWs2_32Exports() {
  return {loader_testing::MakeExport("inet_pton", &::inet_pton)};
}
}  // namespace

namespace loader_testing {

void RegisterModule(const std::u16string& windowsName, const std::vector<Export>& exports) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  for (Registered& r : State().registered) {
    if (SameName(r.name, windowsName)) {
      // Only the table is replaced: the entry keeps its address and its references, so handles
      // already given out see the new exports.
      r.exports = exports;
      return;
    }
  }
  Registered r;
  r.name = windowsName;
  r.exports = exports;
  State().registered.push_back(r);
}

void UnregisterModule(const std::u16string& windowsName) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  // Removes the entry whatever its reference count; handles to it are no longer valid afterwards.
  State().registered.remove_if([&](const Registered& r) { return SameName(r.name, windowsName); });
}

void SetProcessImagePath(const std::u16string& windowsPath) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  // Changes the name that the image answers to and the folder where Load looks for bare names; the
  // image's handle stays the same.
  State().imagePath = windowsPath;
}

std::u16string ProcessImagePath() {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  return State().imagePath;
}

ModuleStats Stats(const std::u16string& fileName) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  const std::u16string key = CountsKey(fileName);
  ModuleStats s;
  auto it = State().counts.find(key);
  if (it != State().counts.end()) {
    s.loadAttempts = it->second.loadAttempts;
    s.loads = it->second.loads;
    s.frees = it->second.frees;
  }
  // References are summed from the live records, not worked out as loads minus frees, so entries
  // sharing a file name add up.
  for (const Registered& r : State().registered)
    if (CountsKey(FileNameOf(r)) == key) s.references += r.refs;
  for (const auto& [base, o] : State().objects)
    if (CountsKey(o.windowsPath) == key) s.references += o.refs;
  return s;
}

void Reset() {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  // Handles of registered modules end here, the built-in ones included. Records of shared objects
  // are left in place with their references, so Stats can still report references for them while
  // its tallies start again at 0.
  State().registered.clear();
  State().RegisterBuiltIns();
  State().counts.clear();
  State().imagePath = kDefaultImagePath;
}

}  // namespace loader_testing
