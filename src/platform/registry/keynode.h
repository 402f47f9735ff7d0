// One key of an in-memory key tree: named subkeys and typed values, names
// compared without regard to ASCII case.  The registry hives and each
// printer's data are trees of these.  Not locked: the owner of a tree holds
// its own mutex around every use.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/typedvalue.h"

class KeyNode {
 public:
  struct Value {
    std::u16string name;
    TypedValue value;
  };

  explicit KeyNode(std::u16string name = {}, bool isVolatile = false);
  KeyNode(const KeyNode&) = delete;
  KeyNode& operator=(const KeyNode&) = delete;

  const std::u16string& Name() const { return name_; }
  bool IsVolatile() const { return volatile_; }
  // A key removed from its tree; handles that still hold it see this.
  bool IsDeleted() const { return deleted_; }

  std::shared_ptr<KeyNode> Child(const std::u16string& name) const;
  // The existing child of that name, or a new one.
  std::shared_ptr<KeyNode> AddChild(const std::u16string& name, bool isVolatile);
  // Removes a child and marks it and everything below it deleted.
  bool RemoveChild(const std::u16string& name);
  size_t ChildCount() const { return children_.size(); }
  // Children in the registry's order: names compared upper-cased.
  std::shared_ptr<KeyNode> ChildAt(size_t index) const;

  const Value* FindValue(const std::u16string& name) const;
  void SetValue(const std::u16string& name, TypedValue value);
  bool DeleteValue(const std::u16string& name);
  // Values in the order they were first set.
  const std::vector<Value>& Values() const { return values_; }

  // The key at the end of `parts` below `from`, or null.
  static std::shared_ptr<KeyNode> Walk(const std::shared_ptr<KeyNode>& from,
                                       const std::vector<std::u16string>& parts);

 private:
  void MarkDeleted();

  std::u16string name_;
  bool volatile_;
  bool deleted_ = false;
  std::map<std::u16string, std::shared_ptr<KeyNode>> children_;  // by upper-cased name
  std::vector<Value> values_;
};

namespace keypath {

// Splits a key path at "\".  NULL or empty gives no parts.  One trailing
// "\" is allowed; a leading "\" or an empty component answers false.
bool Split(const WCHAR* path, std::vector<std::u16string>* parts);

// The name with ASCII letters upper-cased: the key under which names are
// compared and ordered.
std::u16string Fold(const std::u16string& name);

std::u16string Join(const std::vector<std::u16string>& parts);

}  // namespace keypath
