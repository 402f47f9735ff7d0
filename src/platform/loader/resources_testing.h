// Scene-setting for module resources: the tables that FindResourceExW and
// the enumerations read, attached to a module by its file name.
#pragma once

#include <string>
#include <vector>

#include "platform/base/windef.h"

namespace resources_testing {

// A resource id: a number, or a name when `name` is not empty.
struct ResourceId {
  ResourceId(WORD n) : number(n) {}
  ResourceId(const char16_t* n) : name(n) {}
  WORD number = 0;
  std::u16string name;
};

struct Resource {
  ResourceId type;
  ResourceId name;
  WORD language = 0;
  std::vector<BYTE> data;
};

// The bytes of one string-table block: each string a little-endian 16-bit
// length and its UTF-16 units.  Fewer than 16 strings leave the rest empty.
QV_PLATFORM_API std::vector<BYTE> StringBlock(const std::vector<std::u16string>& strings);
// The block of string table RT_STRING that holds string `id`, in
// `language`, with the block's 16 strings.
QV_PLATFORM_API Resource StringTableBlock(UINT id, WORD language,
                                          const std::vector<std::u16string>& strings);

// Gives the module named `moduleName` these resources, replacing what it
// had.  A file name ("QVKST507.DLL") names the module of that file name in
// any folder; a path names one file.  Both are compared without regard to
// ASCII case.
QV_PLATFORM_API void SetResources(const std::u16string& moduleName,
                                  const std::vector<Resource>& resources);
// Forgets every table.
QV_PLATFORM_API void Reset();

}  // namespace resources_testing
