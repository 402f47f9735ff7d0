// The profile entry points over IniFile: path lookup, the buffer protocol
// of the answers, and the read-modify-replace of a write.
#include <mutex>
#include <optional>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/files/hostfile.h"
#include "platform/kernel/ansitext.h"
#include "platform/profile/inifile.h"
#include "platform/profile/profile.h"
#include "platform/sysinfo/sysinfo_testing.h"

namespace {

// Profile files larger than this are not read.
constexpr size_t kMaxProfileBytes = 16u << 20;

// One lock for every profile file: a write reads, edits and replaces the
// file, and no other call may come between.
std::mutex g_mutex;

std::u16string ResolvePath(const std::u16string& file) {
  // A name with a slash, backslash or colon is taken as a path as it stands; only a bare name goes
  // to the Windows folder.
  if (file.find_first_of(u"\\/:") != std::u16string::npos) return file;
  return sysinfo_testing::WindowsDirectory() + u"\\" + file;
}

// The file's lines, or nullopt with *error set; a missing file is an empty
// document with ERROR_FILE_NOT_FOUND.
std::optional<inifile::IniFile> Load(const std::string& hostPath, DWORD* error) {
  std::string bytes;
  if (!hostfile::ReadAll(hostPath, kMaxProfileBytes, &bytes, error)) {
    // *error keeps ERROR_FILE_NOT_FOUND for the readers to report, while a write can go on with
    // the empty document and so create the file.
    if (*error == ERROR_FILE_NOT_FOUND) return inifile::IniFile::Parse("");
    return std::nullopt;
  }
  *error = ERROR_SUCCESS;
  return inifile::IniFile::Parse(bytes);
}

DWORD CopyValue(const std::u16string& text, WCHAR* out, DWORD size) {
  // size must be at least 1, or size - 1 would wrap around. "abcdef" with size 4 copies "abc" and
  // the terminator and answers 3.
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  text.copy(out, n);
  out[n] = 0;
  return static_cast<DWORD>(n);
}

DWORD CopyList(const std::vector<std::u16string>& names, WCHAR* out, DWORD size) {
  std::u16string list;
  for (const std::u16string& name : names) list += name + u'\0';
  // The names "ab" and "c" make 5 characters and need a size of 6. With size 5 the cut below
  // copies 3, adds two terminators and answers 3.
  if (list.size() + 1 <= size) {
    list.copy(out, list.size());
    out[list.size()] = 0;
    // An empty list has no name to supply the first of its two terminators, so the second is added
    // here where there is room.
    if (list.empty() && size >= 2) out[1] = 0;
    return static_cast<DWORD>(list.size());
  }
  // With room for one character, size - 2 would wrap around, so only a terminator is written.
  if (size < 2) {
    out[0] = 0;
    return 0;
  }
  list.copy(out, size - 2);
  out[size - 2] = 0;
  out[size - 1] = 0;
  return size - 2;
}

std::u16string TrimTrailingBlanks(const WCHAR* text) {
  std::u16string s(text == nullptr ? u"" : text);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
  return s;
}

bool HasLineBreak(const std::u16string& s) { return s.find_first_of(u"\r\n") != s.npos; }

BOOL WriteProfile(const std::optional<std::u16string>& section,
                  const std::optional<std::u16string>& key,
                  const std::optional<std::u16string>& value, const std::u16string& file) {
  if (!section && !key && !value) return FALSE;  // a flush: nothing is cached
  // Such texts would not read back as the same entry: section "a]b" would be read as "a", and key
  // "a=b" with value "c" as key "a" with value "b=c".
  if (!section || HasLineBreak(*section) || section->find(u']') != section->npos ||
      (key && (HasLineBreak(*key) || key->find(u'=') != key->npos)) ||
      (value && HasLineBreak(*value))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string hostPath;
  const std::u16string path = ResolvePath(file);
  if (!hostfile::Map(path.c_str(), &hostPath)) return FALSE;

  // Held from Load until the file is replaced, so that two writers cannot both start from the same
  // old content and lose one edit.
  std::lock_guard<std::mutex> lock(g_mutex);
  DWORD error = ERROR_SUCCESS;
  std::optional<inifile::IniFile> ini = Load(hostPath, &error);
  if (!ini) {
    SetLastError(error);
    return FALSE;
  }
  bool changed = true;
  // A missing key decides first, so the section is deleted even when a value was passed.
  if (!key) {
    changed = ini->DeleteSection(*section);
  } else if (!value) {
    changed = ini->DeleteKey(*section, *key);
  } else {
    ini->Set(*section, *key, *value);
  }
  if (!changed) return TRUE;  // nothing to delete: the file stays as it is
  if (!hostfile::WriteReplacing(hostPath, ini->Serialize(), &error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

std::optional<std::u16string> FromAnsi(const char* text) {
  // NULL and "" must stay apart: a missing value deletes the key, an empty one sets it to nothing.
  if (text == nullptr) return std::nullopt;
  return ansitext::ToWide(text);
}

}  // namespace

extern "C" {

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR out,
                               DWORD size, LPCWSTR file) {
  if (out == nullptr || size == 0) return 0;
  // Terminated up front, so that the early return below also leaves an empty string.
  out[0] = 0;
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string hostPath;
  const std::u16string path = ResolvePath(file);
  std::optional<inifile::IniFile> ini;
  // Stands as the answer for the name lists when the path cannot be mapped and Load never runs.
  DWORD error = ERROR_PATH_NOT_FOUND;
  if (hostfile::Map(path.c_str(), &hostPath)) {
    // The lock covers the read only; after it ini is a private copy.
    std::lock_guard<std::mutex> lock(g_mutex);
    ini = Load(hostPath, &error);
  }
  // A file that cannot be read acts as an empty one: the lists come out empty and a value falls
  // back to the default.
  if (!ini) ini = inifile::IniFile::Parse("");

  if (section == nullptr) {
    SetLastError(error);
    return CopyList(ini->SectionNames(), out, size);
  }
  if (key == nullptr) {
    SetLastError(error);
    return CopyList(ini->KeyNames(section), out, size);
  }
  if (const auto value = ini->Value(section, key)) {
    SetLastError(ERROR_SUCCESS);
    return CopyValue(*value, out, size);
  }
  // A value that is not found reports this error even when Load failed for another reason.
  SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyValue(TrimTrailingBlanks(defaultValue), out, size);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return WriteProfile(FromAnsi(section), FromAnsi(key), FromAnsi(value), ansitext::ToWide(file));
}
}
