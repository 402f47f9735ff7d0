// The error manager of the program's libjpeg decoders and encoders: library
// errors return to the caller's recovery point (setjmp) instead of ending
// the process, and every library message goes to the image diagnostics as
// one line.  Frames that a longjmp crosses hold plain data only.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace imaging {

// output_message of every libjpeg error manager of the program: the
// library's formatted message plus a line end, to WriteDiagnostic.
void WriteJpegMessage(j_common_ptr cinfo);

struct JpegErrorManager {
  jpeg_error_mgr pub;  // first, so that cinfo->err is the manager
  std::jmp_buf jump;
};

// The library's standard manager with WriteJpegMessage, and an error_exit
// that writes the message and jumps to `manager->jump`.  Answers `&pub`.
jpeg_error_mgr* InitJpegErrorManager(JpegErrorManager* manager);

}  // namespace imaging
