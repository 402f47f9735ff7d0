// The image libraries' own message stream.  The colour transformation
// library and the JPEG and PNG libraries report their problems as text lines
// here instead of the process's standard error stream; the pipeline never
// ends the process for them.  The texts stay exactly as the libraries give
// them.  Messages meant for an attached debugger go to OutputDebugStringA
// instead.
#pragma once

#include <string>
#include <string_view>

namespace imaging {

// Writes one message.  Thread-safe.  By default the text goes to the
// standard error stream; tests capture it instead.
void WriteDiagnostic(std::string_view text);

}  // namespace imaging

namespace imaging_testing {

// From now on messages are kept (at most 1 MiB) instead of printed.
void CaptureDiagnostics();
// Everything kept since the last clear.
std::string CapturedDiagnostics();
void ClearDiagnostics();
// Back to the standard error stream; drops what was kept.
void ReleaseDiagnostics();

}  // namespace imaging_testing
