/*
 * Maps handle values to shared objects in one mutex-guarded table. Insert gives out a value,
 * FindObject shares the object behind it, and CloseHandle drops the table's reference through
 * Remove; the object itself dies only when the last caller still holding it lets go.
 */
#include "platform/kernel/kernelobjects.h"

#include <map>
#include <mutex>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/kernel_testing.h"

namespace kernelobjects {
namespace {

struct Table {
  std::mutex mutex;
  std::map<UINT_PTR, std::shared_ptr<KernelObject>> objects;
  UINT_PTR next = 0x1000;
};

Table& TheTable() {
  // Never destroyed: handles are still closed by objects that are destroyed
  // at process exit after this library's own static objects.
  static Table& t = *new Table;
  return t;
}

}  // namespace

HANDLE Insert(std::shared_ptr<KernelObject> object) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Values run 0x1000, 0x1004, 0x1008 and so on; the counter only moves forward.
  const UINT_PTR value = t.next;
  t.next += 4;
  t.objects[value] = std::move(object);
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> FindObject(HANDLE handle) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<UINT_PTR>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool Remove(HANDLE handle) {
  std::shared_ptr<KernelObject> released;  // destroyed outside the lock
  Table& t = TheTable();
  // Declared after `released`, so the lock is undone first; an object's destructor may then use
  // the table again without blocking on this non-recursive mutex.
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<UINT_PTR>(handle));
  if (it == t.objects.end()) return false;
  released = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace kernelobjects

namespace kernel_testing {
size_t OpenHandleCount() {
  auto& t = kernelobjects::TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.objects.size();
}
}  // namespace kernel_testing

extern "C" BOOL CloseHandle(HANDLE hObject) {
  if (!kernelobjects::Remove(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
