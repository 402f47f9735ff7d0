// Version blocks damaged on purpose, for the readers of version values.
#pragma once

#include <string>
#include <vector>

#include "platform/base/windef.h"

namespace crafted_version {

// The value node named `name` in `block` retyped as binary, its value
// length given in bytes (so read as characters it would run twice as far)
// and its terminator overwritten, so that nothing inside the block ends a
// text read of it.  False when the block holds no such node.
bool RetypeTextAsBinary(std::vector<BYTE>& block, const std::u16string& name);

}  // namespace crafted_version
