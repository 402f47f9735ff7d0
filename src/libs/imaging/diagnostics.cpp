/*
 * Sends each message either to stderr or, while capture is on, into a string that tests read back,
 * with one process-wide sink whose lock is held for the whole of each call.
 */
#include "libs/imaging/diagnostics.h"

#include <cstdio>
#include <mutex>

namespace {

constexpr size_t kKeptLimit = 1 << 20;

struct Sink {
  std::mutex lock;
  bool capture = false;
  std::string kept;
};

Sink& TheSink() {
  static Sink sink;
  return sink;
}

}  // namespace

namespace imaging {

void WriteDiagnostic(std::string_view text) {
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> guard(sink.lock);
  if (sink.capture) {
    // Cannot wrap, because each append is cut to the room left: with 10 bytes of room a 25-byte
    // message keeps its first 10.
    size_t room = kKeptLimit - sink.kept.size();
    sink.kept.append(text.substr(0, room));
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace imaging

namespace imaging_testing {

void CaptureDiagnostics() {
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> guard(sink.lock);
  sink.capture = true;
}

std::string CapturedDiagnostics() {
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> guard(sink.lock);
  return sink.kept;
}

void ClearDiagnostics() {
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> guard(sink.lock);
  sink.kept.clear();
}

void ReleaseDiagnostics() {
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> guard(sink.lock);
  sink.capture = false;
  sink.kept.clear();
}

}  // namespace imaging_testing
