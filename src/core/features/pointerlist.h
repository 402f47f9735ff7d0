// An owning, ordered list of pointers: the list deletes every object it
// holds when it is emptied or goes.
#pragma once

#include <cstddef>
#include <list>
#include <memory>

template <typename T>
class PointerList;

template <typename T>
class PointerList<T*> {
 public:
  using const_iterator = typename std::list<T*>::const_iterator;

  PointerList() = default;
  PointerList(const PointerList&) = delete;
  PointerList& operator=(const PointerList&) = delete;
  virtual ~PointerList() { DeleteAll(); }

  // Deletes every object and empties the list.
  virtual void DeleteAll() {
    for (T* item : items_) delete item;
    items_.clear();
  }

  // Unlinks every entry that holds `item`, deletes the object once and
  // clears the caller's pointer.
  virtual void Remove(T*& item) {
    if (item == nullptr) return;
    items_.remove(item);
    delete item;
    item = nullptr;
  }

  // Takes the object over and appends it; a null object is not appended.
  bool Append(std::unique_ptr<T> item) {
    if (!item) return false;
    items_.push_back(item.get());
    item.release();
    return true;
  }

  size_t Count() const { return items_.size(); }
  bool IsEmpty() const { return items_.empty(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  std::list<T*> items_;
};
