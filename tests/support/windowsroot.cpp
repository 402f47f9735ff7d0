/*
 * Points drive C at a new, empty host folder and puts files into it by Windows path. HostPathOf
 * translates paths from root_ alone, without asking the drive mapping, and both PlaceFile and
 * WriteFile go through it and create missing parent folders. StandinPath supplies host paths of
 * built libraries, which can serve as sources for PlaceFile.
 */
#include "tests/support/windowsroot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/base/paths.h"

namespace qvtest {

TempWindowsRoot::TempWindowsRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/qvrootXXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  paths::SetDriveRoot('C', root_);
}

TempWindowsRoot::~TempWindowsRoot() {
  // Removal errors go into this object, because an exception leaving a destructor would end the
  // test program.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TempWindowsRoot::HostPathOf(const std::u16string& windowsPath) const {
  std::string path = paths::Utf8(windowsPath);
  // Drops the drive prefix without looking at the letter. "C:x.txt" becomes "x.txt", and the
  // return line adds the missing slash to give "<root>/x.txt".
  if (path.size() >= 2 && path[1] == ':') path = path.substr(2);
  for (char& c : path)
    if (c == '\\') c = '/';
  return root_ + (path.empty() || path[0] != '/' ? "/" : "") + path;
}

void TempWindowsRoot::PlaceFile(const std::string& hostSource,
                                const std::u16string& windowsPath) const {
  const std::filesystem::path target = HostPathOf(windowsPath);
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(hostSource, target, std::filesystem::copy_options::overwrite_existing);
}

void TempWindowsRoot::WriteFile(const std::u16string& windowsPath, const std::string& bytes) const {
  const std::filesystem::path target = HostPathOf(windowsPath);
  std::filesystem::create_directories(target.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the method returns.
  std::ofstream(target, std::ios::binary) << bytes;
}

std::string StandinPath(const std::string& name, const std::string& variant,
                        const std::string& file) {
  return std::string(QV_BINARY_DIR) + "/standins/" + name + "/" + variant + "/" + file;
}

}  // namespace qvtest
