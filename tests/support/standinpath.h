// Where the build puts the stand-ins of external libraries:
// ${build}/standins/<name>/<variant>/<file>.
#pragma once

#include <string>

namespace testsupport {

inline std::string StandinPath(const std::string& name, const std::string& variant,
                               const std::string& file) {
  return std::string(QV_BINARY_DIR) + "/standins/" + name + "/" + variant + "/" + file;
}

}  // namespace testsupport
