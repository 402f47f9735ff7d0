// Planar test tables for the colour transformation tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace imaging_test {

// `outputs` planes of grid^dims bytes (dims 3 or 4); entry(plane, indices)
// gives each byte, indices[k] the grid index of dimension k (dimension 2
// varies fastest, dimension 3 slowest, as the tables are laid out).
inline std::vector<uint8_t> MakeTable(int grid, int dims, int outputs,
                                      const std::function<int(int, const int*)>& entry) {
  int count = 1;
  for (int d = 0; d < dims; ++d) count *= grid;
  std::vector<uint8_t> bytes(size_t(count) * outputs);
  for (int p = 0; p < outputs; ++p) {
    for (int index = 0; index < count; ++index) {
      int i[4] = {0, 0, 0, 0};
      int rest = index;
      i[2] = rest % grid;
      rest /= grid;
      i[1] = dims > 1 ? rest % grid : 0;
      rest /= grid;
      i[0] = dims > 2 ? rest % grid : 0;
      rest /= grid;
      i[3] = rest;
      bytes[size_t(p) * count + index] = uint8_t(entry(p, i));
    }
  }
  return bytes;
}

}  // namespace imaging_test
