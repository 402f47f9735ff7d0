// A fresh host folder that stands for drive C while a test runs, with the
// Windows, system and temporary folders in it; removed afterwards.
#pragma once

#include <string>

namespace testsupport {

class TempWindowsRoot {
 public:
  TempWindowsRoot();
  ~TempWindowsRoot();
  TempWindowsRoot(const TempWindowsRoot&) = delete;
  TempWindowsRoot& operator=(const TempWindowsRoot&) = delete;

  const std::string& root() const { return root_; }
  // Host path of a Windows path on drive C.
  std::string Host(const std::u16string& windowsPath) const;

  void WriteFile(const std::u16string& windowsPath, const std::string& bytes) const;
  // Copies a host file to a Windows path, making the folders on the way.
  void PlaceFile(const std::string& hostSource, const std::u16string& windowsPath) const;
  std::string ReadFile(const std::u16string& windowsPath) const;
  bool Exists(const std::u16string& windowsPath) const;
  // Names in a folder, for checks that nothing else was left behind.
  size_t EntryCount(const std::u16string& windowsFolder) const;

 private:
  std::string root_;
  std::string previousRoot_;
};

}  // namespace testsupport
