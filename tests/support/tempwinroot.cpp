/*
 * Points drive C at a new host folder for the lifetime of the object and offers file operations by
 * Windows path. The constructor saves the earlier drive root and the destructor puts it back, so
 * nested objects must go in reverse order. Paths are translated by the shared mapping in paths,
 * not from root_.
 */
#include "tests/support/tempwinroot.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/base/paths.h"

namespace testsupport {

TempWindowsRoot::TempWindowsRoot() : previousRoot_(paths::DriveRoot('C')) {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X characters in place,
  // so pattern then holds the real folder name.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvwinXXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  std::filesystem::create_directories(root_ + "/Windows/System32");
  std::filesystem::create_directories(root_ + "/Windows/Temp");
  // Switched last, so that an exception above leaves the earlier mapping in force.
  paths::SetDriveRoot('C', root_);
}

TempWindowsRoot::~TempWindowsRoot() {
  paths::SetDriveRoot('C', previousRoot_);
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TempWindowsRoot::Host(const std::u16string& windowsPath) const {
  return paths::ToHost(windowsPath);
}

void TempWindowsRoot::WriteFile(const std::u16string& windowsPath, const std::string& bytes) const {
  // The parent folder must already exist; unlike PlaceFile, this makes none.
  std::ofstream out(Host(windowsPath), std::ios::binary | std::ios::trunc);
  out << bytes;
}

void TempWindowsRoot::PlaceFile(const std::string& hostSource,
                                const std::u16string& windowsPath) const {
  const std::filesystem::path target = Host(windowsPath);
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(hostSource, target, std::filesystem::copy_options::overwrite_existing);
}

std::string TempWindowsRoot::ReadFile(const std::u16string& windowsPath) const {
  std::ifstream in(Host(windowsPath), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempWindowsRoot::Exists(const std::u16string& windowsPath) const {
  return std::filesystem::exists(Host(windowsPath));
}

// Counts direct entries, folders included, without descending: in a fresh root, C:\Windows gives
// 2, for System32 and Temp.
size_t TempWindowsRoot::EntryCount(const std::u16string& windowsFolder) const {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Host(windowsFolder))) {
    (void)entry;
    ++n;
  }
  return n;
}

}  // namespace testsupport
