/*
 * Translates paths between drive-letter form and host folders, and text between UTF-16 and UTF-8.
 * The shared state is one map from upper-case letter to host folder, guarded by a mutex; drive C
 * falls back to a computed default when it has no entry. Towards the host, a path is split into
 * parts and rebuilt below its root, each part matched in the folder found so far. On the way back,
 * a root that prefixes the path is replaced by its letter. Unpaired surrogates and incomplete byte
 * sequences become U+FFFD.
 */
#include "platform/base/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/wstr.h"

namespace paths {
namespace {

std::mutex& RootsMutex() {
  static std::mutex m;
  return m;
}

// Keys are upper-case letters. Callers hold RootsMutex() for as long as they use the reference.
std::map<char, std::string>& Roots() {
  static std::map<char, std::string> roots;
  return roots;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// A variable that is set but empty counts as unset. The environment is read on each call, and
// nothing is stored in the map.
std::string DefaultRoot() {
  if (const char* env = std::getenv("QV_WINDOWS_ROOT"); env != nullptr && *env) return env;
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/qvwinroot";
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// The entry of `folder` whose name equals `name` without regard to case.
std::string MatchInFolder(const std::string& folder, const std::string& name) {
  // An exact match comes first; the scan below would take whichever case variant the folder
  // happens to list first.
  if (Exists(folder + "/" + name)) return name;
  DIR* d = ::opendir(folder.empty() ? "/" : folder.c_str());
  // A folder that cannot be opened, such as one not created yet, leaves the name as given, so
  // paths of new files still come out.
  if (d == nullptr) return name;
  std::string found = name;
  while (dirent* e = ::readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

void SetDriveRoot(char letter, const std::string& hostFolder) {
  std::lock_guard<std::mutex> lock(RootsMutex());
  // Trailing slashes go because ToHost puts a "/" before each part and ToWindows looks for one
  // right after the root: "/srv/win/" is kept as "/srv/win".
  std::string folder = hostFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  Roots()[Upper(letter)] = folder;
}

std::string DriveRoot(char letter) {
  std::lock_guard<std::mutex> lock(RootsMutex());
  auto it = Roots().find(Upper(letter));
  if (it != Roots().end()) return it->second;
  return Upper(letter) == 'C' ? DefaultRoot() : std::string();
}

std::string ToHost(const WCHAR* windowsPath) {
  if (windowsPath == nullptr) return {};
  return ToHost(std::u16string(windowsPath, wstr::Length(windowsPath)));
}

std::string ToHost(const std::u16string& windowsPath) {
  std::string path = Utf8(windowsPath);
  if (path.empty()) return {};
  char drive = 'C';
  if (path.size() >= 2 && path[1] == ':') {
    drive = Upper(path[0]);
    path = path.substr(2);
  }
  const std::string root = DriveRoot(drive);
  if (root.empty()) return {};
  std::vector<std::string> parts;
  std::string part;
  // The added "\" closes the last part through the same branch as the others. Empty and "." parts
  // vanish, while ".." is refused even where it would stay below the root, as in "a\..\b".
  for (char c : path + "\\") {
    if (c == '\\' || c == '/') {
      if (part == "..") return {};
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  std::string host = root;
  // host is both the result and the folder to search, so the parts must be matched from the root
  // down.
  for (const std::string& p : parts) host += "/" + MatchInFolder(host, p);
  return host;
}

std::u16string ToWindows(const std::string& hostPath) {
  std::lock_guard<std::mutex> lock(RootsMutex());
  // Works on a copy, so the default for C is not registered as a side effect. DriveRoot cannot be
  // called here, since it takes the same non-recursive mutex.
  auto roots = Roots();
  if (roots.find('C') == roots.end()) roots['C'] = DefaultRoot();
  for (const auto& [letter, root] : roots) {
    // The match must end at a component boundary: root "/srv/win" covers "/srv/win/a" but not
    // "/srv/windows".
    if (hostPath.compare(0, root.size(), root) == 0 &&
        (hostPath.size() == root.size() || hostPath[root.size()] == '/')) {
      std::string rest = hostPath.substr(root.size());
      for (char& c : rest)
        if (c == '/') c = '\\';
      if (rest.empty()) rest = "\\";
      return Utf16(std::string(1, letter) + ":" + rest);
    }
  }
  return {};
}

std::string Utf8(const WCHAR* text) {
  if (text == nullptr) return {};
  return Utf8(std::u16string(text, wstr::Length(text)));
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Joins the two halves: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as
      // F0 9F 98 80. The extra step of i skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string Utf16(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = 0xFFFD;
    size_t n = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4;
    }
    if (n > 1) {
      if (i + n > text.size()) {
        n = 1;
      } else {
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for n of 2, 3 or 4. E2
        // 82 AC runs through 0x2 and 0x82 to 0x20AC.
        c = b & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; ++k) {
          const auto cb = static_cast<unsigned char>(text[i + k]);
          if ((cb & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is read afresh:
            // C3 41 gives U+FFFD, then "A".
            c = 0xFFFD;
            n = 1;
            break;
          }
          c = (c << 6) | (cb & 0x3F);
        }
      }
    }
    i += n;
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c));
    }
  }
  return out;
}

}  // namespace paths
