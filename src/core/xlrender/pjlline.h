// The buffer in which a PJL writer builds its lines: 1,000 bytes (999
// characters and a terminator), filled only with whole lines, and sent to
// the spool in one write of its text.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "platform/base/windef.h"
#include "platform/unidrv/printoem.h"

class CQVCommon;

class PJLLineBuffer {
 public:
  static constexpr size_t kCapacity = 1000;

  PJLLineBuffer() = default;
  PJLLineBuffer(const PJLLineBuffer&) = delete;
  PJLLineBuffer& operator=(const PJLLineBuffer&) = delete;

  // Appends the parts as one line, followed by a line feed.  A line that
  // does not fit whole is left out (FALSE) and the buffer stays as it was.
  BOOL AppendLine(std::initializer_list<std::string_view> parts);
  // `keyword` followed by the quoted value and a line feed, e.g.
  // @PJL SET USERNAME="name".  The value is one from MakePJLQuotedValue.
  BOOL AppendQuotedLine(std::string_view keyword, std::string_view value);

  const char* Text() const { return text_; }
  DWORD Length() const { return static_cast<DWORD>(length_); }
  bool Empty() const { return length_ == 0; }
  void Clear();

  // One spool write of the text through the services object; nothing for
  // an empty buffer.  Answers the bytes written.
  DWORD WriteTo(CQVCommon* common, PDEVOBJ pdevobj, BOOL bWrapped) const;

 private:
  char text_[kCapacity] = {};
  size_t length_ = 0;
};
