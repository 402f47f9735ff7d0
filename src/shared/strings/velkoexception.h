// The exception type of the service layer: a Win32 error code with a debug
// part (function, source file with its base name, line).
//
// The string classes, the bidi settings object and the usage-data client
// throw it by value; no throw site fills the debug part, so it keeps its
// initial values ("NULL", "NULL", line 0).
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

class CVelkoDebugInfo {
 public:
  // Size of each text field, terminator included.
  static constexpr size_t kTextSize = 260;

  CVelkoDebugInfo();
  // Both copy the texts and the line and point the file name into the
  // copy's own file text.
  CVelkoDebugInfo(const CVelkoDebugInfo& other);
  CVelkoDebugInfo& operator=(const CVelkoDebugInfo& other);
  virtual ~CVelkoDebugInfo() = default;

  virtual const char* GetFunction() const { return function_; }
  virtual const char* GetFile() const { return file_; }
  // The part of the file text after its last '\'; the whole text when it
  // holds none or ends with one.
  virtual const char* GetFileName() const { return fileName_; }
  virtual INT GetLine() const { return line_; }
  // A non-NULL text is copied, cut to kTextSize - 1 characters; NULL leaves
  // the field as it is.
  virtual void SetFunction(const char* text);
  virtual void SetFile(const char* text);
  virtual void SetLine(INT line) { line_ = line; }

 protected:
  void FindFileName();

 private:
  char function_[kTextSize];
  char file_[kTextSize];
  const char* fileName_;
  INT line_;
};

class CVelkoException : public CVelkoDebugInfo {
 public:
  explicit CVelkoException(DWORD errorCode) : errorCode_(errorCode) {}
  CVelkoException(const CVelkoException& other) = default;
  CVelkoException& operator=(const CVelkoException& other) = default;
  ~CVelkoException() override = default;

  virtual DWORD GetErrorCode() const { return errorCode_; }
  virtual void SetErrorCode(DWORD errorCode) { errorCode_ = errorCode; }

 private:
  DWORD errorCode_;
};
