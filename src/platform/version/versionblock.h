// The version-information block: built from a resource description, and
// walked by path.  Internal to the platform library.
//
// Every node is WORD wLength (node and children), WORD wValueLength (bytes
// for binary values, characters for text values), WORD wType (0 binary,
// 1 text), the key as terminated UTF-16, padding to 4 bytes, the value,
// padding to 4 bytes, then the children, each starting on 4 bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/version/version_testing.h"

namespace versionblock {

// Empty when the block would not fit into a WORD length.
std::vector<BYTE> Build(const version_testing::VersionResource& resource);

struct Value {
  size_t offset;  // from the start of the block
  UINT length;    // wValueLength as stored
  WORD type;      // wType: 0 binary, 1 text
  size_t bytes;   // the value's bytes, all inside the block
};

// The value at `path` ("\StringFileInfo\040904B0\ProductVersion", "\" for
// the root); nullopt when a node is missing or malformed.
std::optional<Value> Find(const BYTE* block, const std::u16string& path);

}  // namespace versionblock
