// SIDs between their text and binary forms.  Internal to the platform
// library.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/windef.h"

namespace sidcodec {

using Bytes = std::vector<BYTE>;

// "S-1-<authority>-<sub>..." (authority in decimal, or 0x and 12 hex
// digits; at most 15 sub-authorities, each a 32-bit decimal).
std::optional<Bytes> Parse(const std::u16string& text);

std::u16string Format(const Bytes& sid);

// The binary SID at `sid`, read within the size its header states; empty
// for NULL or a header that is not a SID.
std::optional<Bytes> Read(const void* sid);

}  // namespace sidcodec
