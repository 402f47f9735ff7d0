// The debug-information calls that name a code address: symbol names come
// from the dynamic symbol tables of the loaded objects (dladdr), C++ names
// demangled.  Source lines are not available here: SymGetLineFromAddr64
// always fails, so callers fall back to an empty file and line 0.
#pragma once

#include "platform/base/windef.h"

constexpr DWORD SYMOPT_UNDNAME = 0x00000002;
constexpr DWORD SYMOPT_DEFERRED_LOADS = 0x00000004;
constexpr DWORD SYMOPT_DEBUG = 0x80000000;

struct SYMBOL_INFO {
  ULONG SizeOfStruct;
  ULONG TypeIndex;
  ULONGLONG Reserved[2];
  ULONG Index;
  ULONG Size;
  ULONGLONG ModBase;
  ULONG Flags;
  ULONGLONG Value;
  ULONGLONG Address;
  ULONG Register;
  ULONG Scope;
  ULONG Tag;
  ULONG NameLen;
  ULONG MaxNameLen;
  CHAR Name[1];
};
using PSYMBOL_INFO = SYMBOL_INFO*;

struct IMAGEHLP_LINE64 {
  DWORD SizeOfStruct;
  PVOID Key;
  DWORD LineNumber;
  CHAR* FileName;
  DWORD64 Address;
};
using PIMAGEHLP_LINE64 = IMAGEHLP_LINE64*;

extern "C" {
QV_PLATFORM_API DWORD SymGetOptions();
QV_PLATFORM_API DWORD SymSetOptions(DWORD options);
// Only a real handle of the own process (OpenProcess) can be initialised;
// once per handle until SymCleanup.
QV_PLATFORM_API BOOL SymInitialize(HANDLE process, PCSTR userSearchPath, BOOL invadeProcess);
QV_PLATFORM_API BOOL SymCleanup(HANDLE process);
// The nearest exported symbol at or below the address, its name cut to
// MaxNameLen - 1 characters.  FALSE with ERROR_MOD_NOT_FOUND when the
// address has none.
QV_PLATFORM_API BOOL SymFromAddr(HANDLE process, DWORD64 address, DWORD64* displacement,
                                 PSYMBOL_INFO symbol);
QV_PLATFORM_API BOOL SymGetLineFromAddr64(HANDLE process, DWORD64 address, PDWORD displacement,
                                          PIMAGEHLP_LINE64 line);
// The search path of an initialised handle (the one given to SymInitialize
// or set later), cut to the buffer.
QV_PLATFORM_API BOOL SymGetSearchPath(HANDLE process, PSTR searchPath, DWORD searchPathLength);
QV_PLATFORM_API BOOL SymSetSearchPath(HANDLE process, PCSTR searchPath);
}
