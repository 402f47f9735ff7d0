/*
 * Turns libjpeg's fatal errors into a longjmp to the caller's setjmp point, after the message has
 * gone out through the manager's own output hook.
 */
#include "libs/imaging/jpegerrormanager.h"

#include <string>

#include "libs/imaging/diagnostics.h"

namespace imaging {

namespace {

void JumpToRecovery(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  // The cast holds because pub is the first member.
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

}  // namespace

void WriteJpegMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  std::string line(text);
  line += '\n';
  WriteDiagnostic(line);
}

jpeg_error_mgr* InitJpegErrorManager(JpegErrorManager* manager) {
  jpeg_std_error(&manager->pub);
  manager->pub.error_exit = JumpToRecovery;
  manager->pub.output_message = WriteJpegMessage;
  return &manager->pub;
}

}  // namespace imaging
