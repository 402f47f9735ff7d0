// Reference counting and interface answers shared by every DOM object.
#pragma once

#include <new>

#include "platform/base/guid.h"
#include "platform/base/kernel.h"
#include "platform/com/refcountedobject.h"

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

// Base of a DOM object that implements one interface chain.
template <class Interface>
using DomObject = RefCountedObject<Interface, CountObjectCreated, CountObjectDestroyed>;

}  // namespace xmldom
