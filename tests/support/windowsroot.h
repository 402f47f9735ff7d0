// A temporary folder that stands for drive C while a test runs: files are
// placed by Windows path and the folder is removed at the end.
#pragma once

#include <string>

namespace qvtest {

class TempWindowsRoot {
 public:
  TempWindowsRoot();
  ~TempWindowsRoot();
  TempWindowsRoot(const TempWindowsRoot&) = delete;
  TempWindowsRoot& operator=(const TempWindowsRoot&) = delete;

  const std::string& HostPath() const { return root_; }
  // Host path of a Windows path on drive C ("C:\a\b" -> "<root>/a/b").
  std::string HostPathOf(const std::u16string& windowsPath) const;
  // Copies a host file to a Windows path, making its folders.
  void PlaceFile(const std::string& hostSource, const std::u16string& windowsPath) const;
  // Writes a file with the given bytes at a Windows path.
  void WriteFile(const std::u16string& windowsPath, const std::string& bytes) const;

 private:
  std::string root_;
};

// A stand-in library built by the project: ${build}/standins/<name>/<variant>/<file>.
std::string StandinPath(const std::string& name, const std::string& variant,
                        const std::string& file);

}  // namespace qvtest
