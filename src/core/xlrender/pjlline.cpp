/*
 * Builds PJL text in a fixed buffer, one whole line at a time, keeping it NUL-terminated after
 * each append and clear so that it can go to the spool in one write.
 */
#include "core/xlrender/pjlline.h"

#include <cstring>

#include "core/common/cqvcommon.h"

BOOL PJLLineBuffer::AppendLine(std::initializer_list<std::string_view> parts) {
  size_t needed = 1;  // the line feed
  for (std::string_view part : parts) needed += part.size();
  // length_ never passes 999, so the subtraction cannot wrap. At length_ 990 nine bytes are left:
  // eight characters and the feed fit, nine do not.
  if (needed > kCapacity - 1 - length_) return FALSE;
  for (std::string_view part : parts) {
    std::memcpy(text_ + length_, part.data(), part.size());
    length_ += part.size();
  }
  text_[length_++] = '\n';
  text_[length_] = 0;
  return TRUE;
}

BOOL PJLLineBuffer::AppendQuotedLine(std::string_view keyword, std::string_view value) {
  return AppendLine({keyword, "\"", value, "\""});
}

void PJLLineBuffer::Clear() {
  length_ = 0;
  text_[0] = 0;
}

DWORD PJLLineBuffer::WriteTo(CQVCommon* common, PDEVOBJ pdevobj, BOOL bWrapped) const {
  if (common == nullptr || length_ == 0) return 0;
  return common->WriteToSpool(pdevobj, text_, Length(), bWrapped);
}
