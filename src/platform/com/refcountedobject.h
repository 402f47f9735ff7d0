// Reference counting and interface answers shared by the stand-ins' COM
// objects: an object implements one interface chain and answers IUnknown
// and every IID of that chain with itself.  It is born with one reference,
// owned by whoever made it; `Born` and `Gone` count the live objects of
// one family.
#pragma once

#include <initializer_list>

#include "platform/base/guid.h"
#include "platform/base/kernel.h"

template <class Interface, void (*Born)(), void (*Gone)()>
class RefCountedObject : public Interface {
 public:
  RefCountedObject(const RefCountedObject&) = delete;
  RefCountedObject& operator=(const RefCountedObject&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  RefCountedObject() { Born(); }
  virtual ~RefCountedObject() { Gone(); }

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
