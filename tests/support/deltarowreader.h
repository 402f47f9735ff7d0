// Decoder of PCL XL delta-row image data for tests: each row is a 2-byte
// code length (low byte first) and the commands that replace bytes of the
// seed row, which starts as zeros.  Anything malformed (a truncated count,
// command, offset or replacement, a replacement past the end of the row,
// bytes left after the last row) makes the decode fail with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace deltarow {

struct Decoded {
  bool ok = false;
  std::string error;
  std::vector<std::vector<std::uint8_t>> rows;  // in the order they were coded
};

Decoded Decode(const std::uint8_t* data, size_t length, size_t rowBytes, size_t rows);
inline Decoded Decode(const std::vector<std::uint8_t>& data, size_t rowBytes, size_t rows) {
  return Decode(data.data(), data.size(), rowBytes, rows);
}

}  // namespace deltarow
