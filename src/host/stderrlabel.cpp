/*
 * Swaps the C library's stderr for a glibc fopencookie stream whose writes come to
 * StderrLabel::Write, which gathers characters into lines and has Line print them with the label
 * on the original stream. The destructor puts the original back.
 */
#include "host/stderrlabel.h"

namespace host {
namespace {

// A longer line is written out in pieces.
constexpr size_t kLongestLine = 4096;

}  // namespace

StderrLabel::StderrLabel(std::string label) : label_(std::move(label)) {
  cookie_io_functions_t io{};
  io.write = &StderrLabel::Write;
  labelled_ = fopencookie(this, "w", io);
  if (labelled_ == nullptr) return;  // messages then go out unlabelled
  setvbuf(labelled_, nullptr, _IONBF, 0);
  std::fflush(stderr);
  original_ = stderr;
  stderr = labelled_;
}

StderrLabel::~StderrLabel() {
  if (labelled_ == nullptr) return;
  std::fflush(labelled_);
  // Restored before the labelled stream is closed, so that stderr never points to a closed stream.
  stderr = original_;
  std::fclose(labelled_);
  // A last line without a line end is still printed.
  if (!pending_.empty()) {
    Line(pending_);
    pending_.clear();
  }
}

void StderrLabel::Line(const std::string& text) {
  FILE* out = original_ != nullptr ? original_ : stderr;
  std::fprintf(out, "%s: %s\n", label_.c_str(), text.c_str());
  std::fflush(out);
}

ssize_t StderrLabel::Write(void* cookie, const char* data, size_t size) {
  auto* self = static_cast<StderrLabel*>(cookie);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') {
      self->pending_.push_back(data[i]);
      if (self->pending_.size() < kLongestLine) continue;
    }
    self->Line(self->pending_);
    self->pending_.clear();
  }
  return static_cast<ssize_t>(size);
}

}  // namespace host
