/*
 * Decodes rows in one forward pass, applying each row's replacements to a buffer that carries over
 * to the next row and storing a copy after each. The first fault ends the pass through Fail, whose
 * result holds no rows.
 */
#include "tests/support/deltarowreader.h"

namespace deltarow {

namespace {

Decoded Fail(size_t row, size_t at, const std::string& what) {
  Decoded d;
  d.error = "row " + std::to_string(row) + ", byte " + std::to_string(at) + ": " + what;
  return d;
}

}  // namespace

Decoded Decode(const std::uint8_t* data, size_t length, size_t rowBytes, size_t rows) {
  Decoded result;
  std::vector<std::uint8_t> seed(rowBytes, 0);
  size_t at = 0;
  for (size_t r = 0; r < rows; ++r) {
    if (length - at < 2) return Fail(r, at, "truncated row count");
    const size_t n = data[at] | (size_t{data[at + 1]} << 8);
    at += 2;
    if (length - at < n) return Fail(r, at, "row code longer than the data");
    const size_t end = at + n;
    size_t position = 0;  // in the row, after the previous replacement
    while (at < end) {
      const std::uint8_t command = data[at++];
      // The top three bits hold count - 1 and the low five the offset: 0x23 is 2 bytes at offset
      // 3.
      const size_t count = (command >> 5) + 1;
      size_t offset = command & 0x1F;
      if (offset == 31) {
        std::uint8_t more = 0;
        do {
          if (at >= end) return Fail(r, at, "truncated offset");
          more = data[at++];
          offset += more;
        } while (more == 255);
      }
      if (end - at < count) return Fail(r, at, "truncated replacement");
      // position stays within rowBytes, so these subtractions cannot wrap, as adding a long offset
      // could.
      if (offset > rowBytes - position || count > rowBytes - position - offset) {
        return Fail(r, at, "replacement past the end of the row");
      }
      position += offset;
      for (size_t i = 0; i < count; ++i) seed[position++] = data[at++];
    }
    result.rows.push_back(seed);
  }
  if (at != length) return Fail(rows, at, "bytes after the last row");
  result.ok = true;
  return result;
}

}  // namespace deltarow
