/*
 * Keeps a tree of named keys with typed values, and splits, folds and joins the paths that address
 * it. Names are compared in folded form: children sit in a map keyed by it, while values are a
 * vector scanned with both sides folded, so the stored spelling stays that of the first use. Nodes
 * are shared, so a removed key lives on while something still holds it, and its deleted mark is
 * how the holder can tell.
 */
#include "platform/registry/keynode.h"

#include <iterator>

namespace keypath {

bool Split(const WCHAR* path, std::vector<std::u16string>* parts) {
  parts->clear();
  if (path == nullptr || path[0] == 0) return true;
  if (path[0] == u'\\') return false;
  std::u16string current;
  // The terminator is handled like a separator so that the last component is stored too: "a\b" and
  // "a\b\" both give a and b. On failure parts may already hold the components before the bad one.
  for (const WCHAR* p = path;; ++p) {
    if (*p == u'\\' || *p == 0) {
      if (current.empty()) return *p == 0 && !parts->empty();  // only a trailing "\" may be empty
      parts->push_back(std::move(current));
      current.clear();
      if (*p == 0) return true;
      if (p[1] == 0) return true;  // trailing "\"
    } else {
      current.push_back(*p);
    }
  }
}

std::u16string Fold(const std::u16string& name) {
  std::u16string out = name;
  for (WCHAR& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - 32);
  }
  return out;
}

std::u16string Join(const std::vector<std::u16string>& parts) {
  std::u16string out;
  for (const auto& p : parts) {
    if (!out.empty()) out.push_back(u'\\');
    out += p;
  }
  return out;
}

}  // namespace keypath

KeyNode::KeyNode(std::u16string name, bool isVolatile)
    : name_(std::move(name)), volatile_(isVolatile) {}

std::shared_ptr<KeyNode> KeyNode::Child(const std::u16string& name) const {
  auto it = children_.find(keypath::Fold(name));
  return it == children_.end() ? nullptr : it->second;
}

std::shared_ptr<KeyNode> KeyNode::AddChild(const std::u16string& name, bool isVolatile) {
  // The index operator leaves a null slot for a new name, which is filled at once. An existing
  // child keeps its spelling and its volatility, whatever isVolatile says.
  auto& slot = children_[keypath::Fold(name)];
  if (!slot) slot = std::make_shared<KeyNode>(name, isVolatile);
  return slot;
}

bool KeyNode::RemoveChild(const std::u16string& name) {
  auto it = children_.find(keypath::Fold(name));
  if (it == children_.end()) return false;
  // Marked before the erase, which ends the iterator and may drop the last reference to the child.
  it->second->MarkDeleted();
  children_.erase(it);
  return true;
}

void KeyNode::MarkDeleted() {
  deleted_ = true;
  for (auto& [folded, child] : children_) child->MarkDeleted();
}

std::shared_ptr<KeyNode> KeyNode::ChildAt(size_t index) const {
  if (index >= children_.size()) return nullptr;
  // Steps through the map from its start, and adding or removing a child shifts the indexes after
  // it.
  return std::next(children_.begin(), static_cast<std::ptrdiff_t>(index))->second;
}

const KeyNode::Value* KeyNode::FindValue(const std::u16string& name) const {
  const std::u16string folded = keypath::Fold(name);
  for (const auto& v : values_) {
    if (keypath::Fold(v.name) == folded) return &v;
  }
  return nullptr;
}

void KeyNode::SetValue(const std::u16string& name, TypedValue value) {
  // Type and data are replaced in place, so the value keeps its position and its first spelling.
  if (auto* existing = const_cast<Value*>(FindValue(name))) {
    existing->value = std::move(value);
    return;
  }
  values_.push_back(Value{name, std::move(value)});
}

bool KeyNode::DeleteValue(const std::u16string& name) {
  const std::u16string folded = keypath::Fold(name);
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    if (keypath::Fold(it->name) == folded) {
      values_.erase(it);
      return true;
    }
  }
  return false;
}

std::shared_ptr<KeyNode> KeyNode::Walk(const std::shared_ptr<KeyNode>& from,
                                       const std::vector<std::u16string>& parts) {
  std::shared_ptr<KeyNode> node = from;
  // No parts at all answers from itself.
  for (const auto& part : parts) {
    if (!node) return nullptr;
    node = node->Child(part);
  }
  return node;
}
