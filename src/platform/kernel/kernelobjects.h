// The process's table of kernel objects behind HANDLE values (tokens,
// files).  Internal to the platform library.
//
// Handles are never reused, so a stale handle fails cleanly instead of
// reaching a newer object.  Objects are shared, so a call that found one
// keeps it alive even when another thread closes the handle meanwhile.
#pragma once

#include <memory>

#include "platform/base/windef.h"

namespace kernelobjects {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// Answers the new handle.
HANDLE Insert(std::shared_ptr<KernelObject> object);

std::shared_ptr<KernelObject> FindObject(HANDLE handle);

// The object behind `handle` when it is a T, else nullptr.
template <typename T>
std::shared_ptr<T> Find(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(FindObject(handle));
}

// Drops the table's reference; false for an unknown handle.
bool Remove(HANDLE handle);

}  // namespace kernelobjects
