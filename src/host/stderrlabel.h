// Names the file behind the image libraries' messages.  The plug-in's JPEG
// and PNG code and the host's own decoder write their warnings to the
// standard error stream as the libraries word them; while a StderrLabel is
// alive every line written through the C library's stderr stream starts
// with its label ("photo.jpg: Premature end of JPEG file").  Lines written
// straight to file descriptor 2 are not touched.
#pragma once

#include <cstdio>
#include <string>

namespace host {

class StderrLabel {
 public:
  explicit StderrLabel(std::string label);
  ~StderrLabel();
  StderrLabel(const StderrLabel&) = delete;
  StderrLabel& operator=(const StderrLabel&) = delete;

  // Writes one message line under the label.
  void Line(const std::string& text);

 private:
  static ssize_t Write(void* cookie, const char* data, size_t size);

  std::string label_;
  std::string pending_;  // the start of a line not ended yet
  FILE* original_ = nullptr;
  FILE* labelled_ = nullptr;
};

}  // namespace host
