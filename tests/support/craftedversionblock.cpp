/*
 * Turns the text value of a named version node into a binary one inside the caller's block.
 * RetypeTextAsBinary tries successive 16-bit positions with KeyAt, and on the first match rewrites
 * the value length and type in the six bytes before the key, then the value's last character.
 */
#include "tests/support/craftedversionblock.h"

#include <cstddef>

namespace crafted_version {

// Whether the UTF-16 units at `at` spell `name` and its terminator.
bool KeyAt(const std::vector<BYTE>& block, size_t at, const std::u16string& name) {
  if (at + 2 * (name.size() + 1) > block.size()) return false;
  for (size_t i = 0; i <= name.size(); ++i) {
    const char16_t unit = static_cast<char16_t>(block[at + 2 * i] | (block[at + 2 * i + 1] << 8));
    if (unit != (i < name.size() ? name[i] : u'\0')) return false;
  }
  return true;
}

bool RetypeTextAsBinary(std::vector<BYTE>& block, const std::u16string& name) {
  for (size_t at = 6; at < block.size(); at += 2) {
    if (!KeyAt(block, at, name)) continue;
    const size_t node = at - 6;
    const size_t characters = block[node + 2] | (block[node + 3] << 8);
    const size_t bytes = characters * 2;
    // The value starts at the next multiple of 4 after the key: a key of 11 characters at 6 ends
    // at 30, so 32.
    const size_t value = (at + 2 * (name.size() + 1) + 3) & ~size_t{3};
    if (value + bytes > block.size() || bytes == 0) return false;
    block[node + 2] = static_cast<BYTE>(bytes & 0xFF);
    block[node + 3] = static_cast<BYTE>(bytes >> 8);
    block[node + 4] = 0;  // binary
    block[node + 5] = 0;
    block[value + bytes - 2] = 'x';  // the terminator
    return true;
  }
  return false;
}

}  // namespace crafted_version
