// Reference counting and interface answers shared by every DOM object.
#pragma once

#include <initializer_list>
#include <new>

#include "platform/base/guid.h"
#include "platform/base/kernel.h"

namespace xmldom {

void CountObjectCreated();
void CountObjectDestroyed();

// Runs the body of a COM method; memory that runs out inside it becomes
// E_OUTOFMEMORY instead of an exception crossing the interface.
template <class Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Base of a DOM object that implements one interface chain: the object
// answers IUnknown and every IID of that chain with itself.  It is born with
// one reference, owned by whoever made it.
template <class Interface>
class DomObject : public Interface {
 public:
  DomObject(const DomObject&) = delete;
  DomObject& operator=(const DomObject&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  DomObject() { CountObjectCreated(); }
  virtual ~DomObject() { CountObjectDestroyed(); }

  HRESULT AnswerInterface(REFIID riid, void** ppv, std::initializer_list<const IID*> chain) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID* iid : chain) known = known || IsEqualIID(riid, *iid);
    if (!known) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<Interface*>(this);
    return S_OK;
  }

 private:
  volatile LONG refs_ = 1;
};

}  // namespace xmldom
