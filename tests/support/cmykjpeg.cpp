/*
 * Encodes rows of ink bytes as a CMYK JPEG in memory, using libjpeg's standard error handler,
 * which ends the process on a fatal error.
 */
#include "tests/support/cmykjpeg.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace testsupport {

std::vector<std::uint8_t> EncodeCmykJpeg(std::uint32_t width, std::uint32_t height,
                                         const std::vector<std::uint8_t>& inks, bool adobeInverted,
                                         int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_CMYK);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // jpeg_set_colorspace turns the Adobe marker on for CMYK, so this assignment has to follow it,
  // or plain files would carry the marker too.
  cinfo.write_Adobe_marker = adobeInverted ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(static_cast<size_t>(width) * 4);
  while (cinfo.next_scanline < height) {
    const std::uint8_t* in = &inks[static_cast<size_t>(cinfo.next_scanline) * width * 4];
    for (size_t i = 0; i < row.size(); ++i) {
      // Inverted, ink 0 is stored as 255 and ink 200 as 55.
      row[i] = adobeInverted ? static_cast<std::uint8_t>(255 - in[i]) : in[i];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  // jpeg_mem_dest got this buffer from malloc and leaves it to the caller, so it is freed once its
  // bytes are copied.
  std::free(buffer);
  return out;
}

}  // namespace testsupport
