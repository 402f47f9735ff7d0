#include "tests/support/craftedversionblock.h"

#include <algorithm>
#include <cstddef>

namespace crafted_version {

bool RetypeTextAsBinary(std::vector<BYTE>& block, const std::u16string& name) {
  std::vector<BYTE> key;
  for (char16_t c : name) {
    key.push_back(static_cast<BYTE>(c & 0xFF));
    key.push_back(static_cast<BYTE>(c >> 8));
  }
  key.push_back(0);
  key.push_back(0);
  for (size_t at = 6; at + key.size() <= block.size(); at += 2) {
    if (!std::equal(key.begin(), key.end(), block.begin() + static_cast<std::ptrdiff_t>(at)))
      continue;
    const size_t node = at - 6;
    const size_t characters = block[node + 2] | (block[node + 3] << 8);
    const size_t bytes = characters * 2;
    const size_t value = (at + key.size() + 3) & ~size_t{3};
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
