// The directory stand-in: a table of users by domain and user name, each
// with the members of its Groups collection.
#include "platform/adsi/adsi.h"

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "platform/adsi/adsi_testing.h"
#include "platform/base/kernel.h"
#include "platform/com/refcountedobject.h"

namespace {

// Atomic, so objects can be counted without taking g_mutex. Reset leaves it alone, since objects
// handed out earlier may still be alive.
std::atomic<long> g_live{0};

struct State {
  // Keyed by the lower-cased "<domain>/<user>".
  std::map<std::u16string, std::vector<adsi_testing::Member>> users;
  bool recordCalls = false;  // the log below
  std::vector<adsi_testing::OpenCall> calls;
};

// Guards everything in TheState(); each function that calls TheState() holds it while using the
// result.
std::mutex g_mutex;

State& TheState() {
  static State s;
  return s;
}

// Folds only A to Z; other letters must match exactly. Stored keys and opened paths both pass
// through here, which makes the lookup ignore ASCII case.
std::u16string Folded(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

// Written in lower case because it is compared with a folded path.
constexpr char16_t kScheme[] = u"winnt://";

void CountBorn() { ++g_live; }
void CountGone() { --g_live; }

template <class Interface>
using DirectoryObject = RefCountedObject<Interface, CountBorn, CountGone>;

// The dispatch part that every object shares.
template <class Interface>
class Dispatching : public DirectoryObject<Interface> {
 public:
  // Reports that no type information is offered. With GetIDsOfNames not implemented either,
  // callers must use the typed interfaces and cannot look members up by name.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, LONG*) override {
    return E_NOTIMPL;
  }
};

template <class Interface>
class Named : public Dispatching<Interface> {
 public:
  explicit Named(std::u16string name) : name_(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
    // The caller gets a new string of its own and must free it with SysFreeString.
    if (name == nullptr) return E_POINTER;
    *name = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::u16string name_;
};

// Answers for IADsGroup, which PlainObject does not; asking for that interface is how a caller
// tells a group from another member.
class Group final : public Named<IADsGroup> {
 public:
  using Named::Named;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(riid, ppv, {&IID_IDispatch, &IID_IADs, &IID_IADsGroup});
  }
};

// A member that is no group.
class PlainObject final : public Named<IADs> {
 public:
  using Named::Named;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(riid, ppv, {&IID_IDispatch, &IID_IADs});
  }
};

// Makes a new object on each call, so two enumerations of one collection give different pointers
// for the same member. Null when memory runs out.
IDispatch* MakeMember(const adsi_testing::Member& member) {
  if (member.isGroup) return new (std::nothrow) Group(member.name);
  return new (std::nothrow) PlainObject(member.name);
}

class MemberEnumerator final : public DirectoryObject<IEnumVARIANT> {
 public:
  explicit MemberEnumerator(std::vector<adsi_testing::Member> members)
      : members_(std::move(members)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(riid, ppv, {&IID_IEnumVARIANT});
  }
  // Hands out up to `count` members from the current position. With three members, Next(2) gives
  // two and S_OK, and a second Next(2) gives one and S_FALSE. Each filled VARIANT carries a
  // reference that the caller releases, usually with VariantClear.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    if (items == nullptr && count != 0) return E_POINTER;
    ULONG got = 0;
    while (got < count && next_ < members_.size()) {
      IDispatch* member = MakeMember(members_[next_]);
      // The position has not moved yet, so the member that could not be made is tried again by the
      // next call.
      if (member == nullptr) break;
      VariantInit(&items[got]);
      items[got].vt = VT_DISPATCH;
      items[got].pdispVal = member;
      ++got;
      ++next_;
    }
    // Written on a short result too, as the caller needs it to know how many items to clear.
    if (fetched != nullptr) *fetched = got;
    return got == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<adsi_testing::Member> members_;
  size_t next_ = 0;
};

class Members final : public Dispatching<IADsMembers> {
 public:
  explicit Members(std::vector<adsi_testing::Member> members) : members_(std::move(members)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(riid, ppv, {&IID_IDispatch, &IID_IADsMembers});
  }
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** enumerator) override {
    if (enumerator == nullptr) return E_POINTER;
    // The enumerator gets its own copy of the list and starts at the first member, so several can
    // run independently and outlive this collection.
    auto* e = new (std::nothrow) MemberEnumerator(members_);
    if (e == nullptr) {
      *enumerator = nullptr;
      return E_OUTOFMEMORY;
    }
    *enumerator = e;
    return S_OK;
  }

 private:
  std::vector<adsi_testing::Member> members_;
};

class User final : public Named<IADsUser> {
 public:
  User(std::u16string name, std::vector<adsi_testing::Member> members)
      : Named(std::move(name)), members_(std::move(members)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(riid, ppv, {&IID_IDispatch, &IID_IADs, &IID_IADsUser});
  }
  HRESULT STDMETHODCALLTYPE Groups(IADsMembers** groups) override {
    if (groups == nullptr) return E_POINTER;
    *groups = new (std::nothrow) Members(members_);
    return *groups != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<adsi_testing::Member> members_;
};

// Keeps a null argument distinct from an empty string in the call log.
std::optional<std::u16string> Recorded(LPCWSTR text) {
  if (text == nullptr) return std::nullopt;
  return std::u16string(text);
}

}  // namespace

namespace adsi_testing {

// Replaces the list of a user already present. An empty list still makes the user known, so
// opening it succeeds and shows no groups.
void SetUserGroups(const std::u16string& domain, const std::u16string& user,
                   const std::vector<Member>& members) {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().users[Folded(domain + u"/" + user)] = members;
}

std::vector<OpenCall> OpenCalls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return TheState().calls;
}

long LiveObjectCount() { return g_live.load(); }

// Also switches call recording off, so RecordCalls(true) has to come after a Reset.
void Reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState() = State{};
}

void RecordCalls(bool on) {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().recordCalls = on;
}

}  // namespace adsi_testing

extern "C" {

HRESULT ADsOpenObject(LPCWSTR path, LPCWSTR userName, LPCWSTR password, DWORD reserved, REFIID riid,
                      void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (path == nullptr) return E_INVALIDARG;
  const std::u16string whole(path);
  std::vector<adsi_testing::Member> members;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Logged before the path is checked, so that failed opens of unknown paths appear as well.
    if (TheState().recordCalls)
      TheState().calls.push_back({whole, Recorded(userName), Recorded(password), reserved});
    const std::u16string folded = Folded(whole);
    const std::u16string scheme(kScheme);
    if (folded.compare(0, scheme.size(), scheme) != 0) return E_ADS_UNKNOWN_OBJECT;
    auto it = TheState().users.find(folded.substr(scheme.size()));
    if (it == TheState().users.end()) return E_ADS_UNKNOWN_OBJECT;
    // Copied under the lock, so the object is built without it and later changes to the table do
    // not reach a user already opened.
    members = it->second;
  }
  // Taken from the path as written, so the object's name keeps the caller's capitals. The scheme
  // matched above, so a slash is certain to be found.
  const size_t slash = whole.rfind(u'/');
  auto* user = new (std::nothrow) User(whole.substr(slash + 1), std::move(members));
  if (user == nullptr) return E_OUTOFMEMORY;
  // A successful query gives the caller its own reference, so the one from creation is dropped. If
  // riid is not supported, that Release discards the object and the error is returned.
  const HRESULT hr = user->QueryInterface(riid, object);
  user->Release();
  return hr;
}
}
