// The pairing of device objects with the stand-in's per-device objects (spool
// sink, helper, drawing recorder, plug-in of the spool route): one entry per
// device object, shared by every thread.
#pragma once

#include <map>
#include <mutex>

namespace unidrv {

template <typename T>
class DeviceTable {
 public:
  void Set(const void* devobj, T* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    map_[devobj] = value;
  }
  // Removes the entry of `devobj` when it pairs it with `value`.
  void Erase(const void* devobj, const T* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(devobj);
    if (it != map_.end() && it->second == value) map_.erase(it);
  }
  void EraseAny(const void* devobj) {
    std::lock_guard<std::mutex> lock(mutex_);
    map_.erase(devobj);
  }
  // Removes every entry that pairs a device object with `value`.
  void EraseValue(const T* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = map_.begin(); it != map_.end();) {
      it = it->second == value ? map_.erase(it) : std::next(it);
    }
  }
  T* Find(const void* devobj) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(devobj);
    return it == map_.end() ? nullptr : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<const void*, T*> map_;
};

}  // namespace unidrv
