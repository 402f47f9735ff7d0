#include "libs/imaging/jpegcodec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/imaging/builtincolortables.h"
#include "libs/imaging/colorconverter.h"
#include "libs/imaging/diagnostics.h"
#include "libs/imaging/imagesize.h"
#include "libs/imaging/jpegerrormanager.h"
#include "libs/imaging/surfacehelpers.h"
#include "libs/imaging/surfacestretch.h"
#include "platform/kernel/debugapi.h"

namespace imaging {

namespace {

constexpr char kLengthFixupText[] = "~~~***JPEG Warning: Fixing up JPEG length!***~~~\n";
// The most rows one raw read can deliver for a component: sampling factors go up to 4 and a block
// has 8 rows, so 32.
constexpr int kMaxRawRows = MAX_SAMP_FACTOR * DCTSIZE;

std::atomic<uint64_t> g_planeRowsConverted{0};
std::atomic<uint64_t> g_outputSurfacesMade{0};

void InitMemorySource(j_decompress_ptr) {}
// FALSE tells libjpeg that no more input is available now. Its calls then return early (a header
// status other than JPEG_HEADER_OK, or zero rows read) instead of raising an error, and the
// decoders below test for exactly that.
boolean FillMemoryInput(j_decompress_ptr) { return FALSE; }
void TermMemorySource(j_decompress_ptr) {}

void SkipMemoryInput(j_decompress_ptr cinfo, long count) {  // NOLINT: libjpeg's signature
  jpeg_source_mgr* src = cinfo->src;
  if (count <= 0) return;
  // Clamping keeps the pointer inside the caller's buffer: a skip of 500 with 200 bytes left moves
  // 200, and the next read finds the buffer empty and suspends.
  const size_t skip = std::min(size_t(count), src->bytes_in_buffer);
  src->next_input_byte += skip;
  src->bytes_in_buffer -= skip;
}

// One decompression and everything it makes, as plain data: libjpeg's
// errors longjmp across the frames that use it.
struct JpegJob {
  jpeg_decompress_struct cinfo;
  JpegErrorManager error;
  bool created;
  SURFOBJ* surface;  // the decoded surface, once made
  ULONG format;      // of the decoded surface
  size_t leftover;   // bytes after the image
  bool whole;        // every row read and the end-of-image marker reached
  JDIMENSION decodedRows;  // rows of the image that the data reached
  LONG deliveredRows;      // the same rows on the delivered surface
  // The deblocked decode.
  DeblockParams params;
  BytePlanes planes;
  BytePlanes views;
  uint8_t* scratch;  // where raw rows outside a plane go
  DeblockQuantTables quant;
  bool quantLoaded;
};

void InitJob(JpegJob* job) {
  *job = JpegJob{};
}

// Can be called again on the same job, since what it frees is reset to null or false. The plane
// counts in `params` must still be those of the allocation, because the free functions use them to
// find the blocks.
void ReleaseJob(JpegJob* job) {
  if (job->created) jpeg_destroy_decompress(&job->cinfo);
  job->created = false;
  FreeInteriorRowViews(job->views, &job->params);
  FreePaddedPlanes(job->planes, &job->params);
  DeblockFree(job->scratch);
  job->views = job->planes = nullptr;
  job->scratch = nullptr;
}

// Starts the record on the data; call after setjmp(job->error.jump).
void OpenJob(JpegJob* job, const BYTE* data, size_t length) {
  // The error manager has to be in place first, because creating the record can already raise an
  // error.
  job->cinfo.err = InitJpegErrorManager(&job->error);
  jpeg_create_decompress(&job->cinfo);
  job->created = true;
  SetJpegMemorySource(&job->cinfo, data, length);
}

// Whether the bytes after the first scan's header can hold that scan.  Each
// block of each component of the scan costs at least one bit in a whole
// file (no Huffman code is shorter), so data below that bound is cut or
// crafted: a frame it cannot fill would cost in proportion to what the
// header claims, not to the bytes given.
bool DataCanFillFirstScan(const jpeg_decompress_struct& cinfo) {
  uint64_t blocks = 0;
  for (int i = 0; i < cinfo.comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
    const jpeg_component_info* c = cinfo.cur_comp_info[i];
    if (c != nullptr) blocks += uint64_t(c->width_in_blocks) * c->height_in_blocks;
  }
  return blocks != 0 && cinfo.src->bytes_in_buffer >= (blocks + 7) / 8;
}

bool ProbeJob(JpegJob* job, const BYTE* data, size_t length) {
  if (setjmp(job->error.jump) != 0) return false;
  OpenJob(job, data, length);
  // A header cut short suspends the reader: not decodable.
  if (jpeg_read_header(&job->cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (!DataCanFillFirstScan(job->cinfo)) return false;
  jpeg_start_decompress(&job->cinfo);
  jpeg_abort_decompress(&job->cinfo);
  return true;
}

// Leaves the record open on success, so that the caller can read the frame size from it before
// releasing the job.
bool ReadHeaderJob(JpegJob* job, const BYTE* data, size_t length) {
  if (setjmp(job->error.jump) != 0) return false;
  OpenJob(job, data, length);
  return jpeg_read_header(&job->cinfo, TRUE) == JPEG_HEADER_OK;
}

// The JPEG part of a pass-through surface: from its first start-of-image
// marker to the end of its bytes.
bool FindJpeg(const SURFOBJ* jpeg, const BYTE** data, size_t* length) {
  if (jpeg == nullptr || jpeg->pvBits == nullptr || jpeg->cjBits == 0) return false;
  const BYTE* bytes = static_cast<const BYTE*>(jpeg->pvBits);
  // The probe builds and releases a job of its own, so the header is parsed here once and again by
  // the decoder that follows.
  if (!IsDecodableJpeg(bytes, jpeg->cjBits)) return false;
  for (size_t i = 0; i + 1 < jpeg->cjBits; ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8) {
      *data = bytes + i;
      *length = jpeg->cjBits - i;
      return true;
    }
  }
  return false;
}

// Asks the library for output at about the pass-through surface's size.
void RequestScaling(j_decompress_ptr cinfo, const SURFOBJ* jpeg) {
  const LONG width = jpeg->sizlBitmap.cx, height = jpeg->sizlBitmap.cy;
  // Without a usable target size, or when the sizes already agree, the library's default of full
  // size stands.
  if (width <= 0 || height <= 0 ||
      (JDIMENSION(width) == cinfo->image_width && JDIMENSION(height) == cinfo->image_height)) {
    return;
  }
  // The ratio is taken along the surface's longer side. For a 3000 x 2000 image on a 700 x 500
  // surface it is 700/3000; the library works in eighths and takes the next one up, 2/8, which
  // gives 750 x 500. DeliverDecoded stretches the remainder.
  cinfo->scale_num = unsigned(std::max(width, height));
  cinfo->scale_denom = width > height ? cinfo->image_width : cinfo->image_height;
}

// A new bottom-up surface for the decoded image, its rows left for the
// decoder to write (ZeroRowsFrom covers those it does not reach); false
// when the size is empty or past the cap.
bool MakeOutput(JpegJob* job, HDEV device, JDIMENSION width, JDIMENSION height, ULONG format) {
  if (width == 0 || height == 0 || width > kImageByteCap || height > kImageByteCap) return false;
  job->format = format;
  job->surface = CreateSurface(device, LONG(width), LONG(height), 0, format, BMF_NOZEROINIT,
                               nullptr);
  if (job->surface != nullptr) g_outputSurfacesMade.fetch_add(1, std::memory_order_relaxed);
  return job->surface != nullptr;
}

// Rows `from` to the last of the image (top row 0) are zero: the data did
// not reach them.
void ZeroRowsFrom(SURFOBJ* surface, JDIMENSION from) {
  const JDIMENSION height = JDIMENSION(surface->sizlBitmap.cy);
  const ULONG stride = SurfaceStrideOf(surface);
  for (JDIMENSION y = from; y < height; ++y) {
    std::memset(static_cast<BYTE*>(surface->pvScan0) + ptrdiff_t(y) * surface->lDelta, 0, stride);
  }
}

// Ends the decompression: one whose rows were all read is finished, so that
// the source stands just after the image, and is whole when that reaches the
// end-of-image marker within the data; a cut one is abandoned.
void FinishJob(JpegJob* job, bool allRows) {
  job->decodedRows = std::min(job->cinfo.output_scanline, job->cinfo.output_height);
  job->whole = allRows && jpeg_finish_decompress(&job->cinfo);
  if (job->whole) {
    job->leftover = job->cinfo.src->bytes_in_buffer;
  } else {
    jpeg_abort_decompress(&job->cinfo);
  }
}

bool DecodeJob(JpegJob* job, SURFOBJ* jpeg, const BYTE* data, size_t length) {
  if (setjmp(job->error.jump) != 0) return false;
  OpenJob(job, data, length);
  j_decompress_ptr cinfo = &job->cinfo;
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
  RequestScaling(cinfo, jpeg);
  ULONG format = 0;
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
      cinfo->out_color_space = JCS_EXT_BGR;
      format = BMF_24BPP;
      break;
    case JCS_CMYK:
      cinfo->out_color_space = JCS_CMYK;
      format = BMF_32BPP;
      break;
    default:
      return false;
  }
  jpeg_calc_output_dimensions(cinfo);
  if (cinfo->output_width == 0 || cinfo->output_height == 0) return false;
  if (!jpeg_start_decompress(cinfo)) return false;
  if (!MakeOutput(job, jpeg->hdev, cinfo->output_width, cinfo->output_height, format)) {
    return false;
  }
  SURFOBJ* surface = job->surface;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = static_cast<JSAMPROW>(surface->pvScan0) +
                   ptrdiff_t(cinfo->output_scanline) * surface->lDelta;
    if (jpeg_read_scanlines(cinfo, &row, 1) == 0) break;  // the data ends early
  }
  ZeroRowsFrom(surface, cinfo->output_scanline);
  FinishJob(job, cinfo->output_scanline == cinfo->output_height);
  return true;
}

// Library messages of a check, held until it is known whether the check
// stands for the decode (which would have written them) or a decode follows
// (which writes them itself).
constexpr int kHeldMessages = 4;
struct HeldMessages {
  char lines[kHeldMessages][JMSG_LENGTH_MAX];
  int count;
};

void HoldJpegMessage(j_common_ptr cinfo) {
  auto* held = static_cast<HeldMessages*>(cinfo->client_data);
  if (held == nullptr || held->count >= kHeldMessages) return;
  (*cinfo->err->format_message)(cinfo, held->lines[held->count++]);
}

// The plain decode of a YCbCr JPEG at the surface's own size, without its
// pixels: the entropy data is read to the end of the image (the library
// skips the rows' reconstruction, and the last row is read into one row of
// the library's own memory), so that the data is known to be whole and
// where the image ends.  False when only a decode can answer: another
// colour space or size, a surface the decode could not make, data that is
// not whole, or a library error.
bool CheckJob(JpegJob* job, const SURFOBJ* jpeg, const BYTE* data, size_t length,
              HeldMessages* held) {
  if (setjmp(job->error.jump) != 0) return false;
  OpenJob(job, data, length);
  job->cinfo.client_data = held;
  job->error.pub.output_message = HoldJpegMessage;
  j_decompress_ptr cinfo = &job->cinfo;
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK || cinfo->jpeg_color_space != JCS_YCbCr ||
      LONG(cinfo->image_width) != jpeg->sizlBitmap.cx ||
      LONG(cinfo->image_height) != jpeg->sizlBitmap.cy) {
    return false;
  }
  cinfo->out_color_space = JCS_EXT_BGR;
  jpeg_calc_output_dimensions(cinfo);
  const JDIMENSION width = cinfo->output_width, height = cinfo->output_height;
  uint64_t stride = 0, total = 0;
  if (width == 0 || height == 0 || width > kImageByteCap || height > kImageByteCap ||
      !CappedSurfaceStride(BMF_24BPP, width, &stride) || !CappedProduct({stride, height}, &total) ||
      !jpeg_start_decompress(cinfo)) {
    return false;
  }
  JSAMPROW row = static_cast<JSAMPROW>((*cinfo->mem->alloc_large)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, size_t(width) * 3));
  // Skipping stops short of the last row: a skip to the very end would not
  // read the data.
  if (height > 1) jpeg_skip_scanlines(cinfo, height - 1);
  const bool allRows = cinfo->output_scanline + 1 == height && jpeg_read_scanlines(cinfo, &row, 1) == 1;
  FinishJob(job, allRows);
  return job->whole;
}

// The library's subsampling code of a three-component image whose raw
// planes the converter takes; -1 for other sampling factors.
int RawSubsampling(const jpeg_decompress_struct& cinfo) {
  if (cinfo.num_components != 3) return -1;
  // Both chroma components must have factors of 1, so that the luma factors alone name the
  // subsampling: luma 2 x 2 is 4:2:0, luma 2 x 1 is 4:2:2.
  for (int c = 1; c < 3; ++c) {
    if (cinfo.comp_info[c].h_samp_factor != 1 || cinfo.comp_info[c].v_samp_factor != 1) return -1;
  }
  const int h = cinfo.comp_info[0].h_samp_factor, v = cinfo.comp_info[0].v_samp_factor;
  if (h == 1 && v == 1) return TJSAMP_444;
  if (h == 2 && v == 1) return TJSAMP_422;
  if (h == 2 && v == 2) return TJSAMP_420;
  if (h == 1 && v == 2) return TJSAMP_440;
  return -1;
}

// kFailed ends the decode, kNotFiltered sends the image to the plain decoder, and kStarted means
// that the planes are usable, even if the data ended early.
enum class RawStart { kFailed, kNotFiltered, kStarted };

// Header, settings choice and raw planes of the deblocked decode.
RawStart StartRawJob(JpegJob* job, const BYTE* data, size_t length,
                     const JpegDeblockSettings& settings, int* subsampling) {
  j_decompress_ptr cinfo = &job->cinfo;
  OpenJob(job, data, length);
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return RawStart::kFailed;
  // Needs the header, because the choice depends on the quantiser table of the first component.
  ChooseDeblockSettings(&job->params, settings, cinfo);
  *subsampling = RawSubsampling(*cinfo);
  // Filtering needs a YCbCr image with known subsampling, the switch in the parameters, and a mode
  // that ChooseDeblockSettings has turned on.
  if (cinfo->jpeg_color_space != JCS_YCbCr || *subsampling < 0 ||
      !IsDeblockEnabled(&job->params) ||
      GetDeblockMode(&job->params) != kDeblockModeIntegerTransform) {
    return RawStart::kNotFiltered;
  }
  // The filter runs at full size: an image whose full-size raster passes
  // the cap takes the plain decoder, which scales while it decodes.
  uint64_t rowBytes = 0, rasterBytes = 0;
  if (!CappedSurfaceStride(BMF_24BPP, cinfo->image_width, &rowBytes) ||
      !CappedProduct({rowBytes, cinfo->image_height}, &rasterBytes)) {
    return RawStart::kNotFiltered;
  }
  int32_t heights[kDeblockMaxPlanes], widths[kDeblockMaxPlanes];
  // Planes are sized in whole blocks. A 100 x 70 image in 4:2:0 has 13 x 9 luma blocks, so 104 x
  // 72 samples, and 7 x 5 chroma blocks, so 56 x 40.
  for (int c = 0; c < 3; ++c) {
    heights[c] = int32_t(std::min<uint64_t>(cinfo->comp_info[c].height_in_blocks * 8ull,
                                            kImageByteCap));
    widths[c] = int32_t(std::min<uint64_t>(cinfo->comp_info[c].width_in_blocks * 8ull,
                                           kImageByteCap));
  }
  if (!SetDeblockPlaneSizes(&job->params, heights, widths, 3)) return RawStart::kNotFiltered;
  // The converter reads whole MCUs; they must lie within the planes.
  const int32_t border = GetDeblockBorder(&job->params);
  for (int c = 0; c < 3; ++c) {
    // Reading starts at the first interior sample, so a row offers the interior width plus the
    // right border, and a column likewise reaches into the bottom border.
    if (tjPlaneWidth(c, int(cinfo->image_width), *subsampling) > widths[c] + border ||
        tjPlaneHeight(c, int(cinfo->image_height), *subsampling) > heights[c] + border) {
      return RawStart::kNotFiltered;
    }
  }
  job->planes = AllocPadded8BitPlanes(&job->params);
  job->views = MakeInteriorRowViews(job->planes, &job->params);
  const int32_t* padded = GetDeblockPaddedWidths(&job->params);
  job->scratch = static_cast<uint8_t*>(
      DeblockMalloc(size_t(*std::max_element(padded, padded + 3))));
  // A failed plane allocation also shows up here, since no views are made from null planes. The
  // caller's ReleaseJob frees whatever was allocated.
  if (job->views == nullptr || job->scratch == nullptr) return RawStart::kNotFiltered;
  // Samples that the data does not reach stay defined.
  for (int c = 0; c < 3; ++c) {
    // The rows of a plane lie back to back, so one memset from row 0 clears the whole plane with
    // its border.
    std::memset(job->planes[c][0], 0,
                size_t(GetDeblockPaddedHeights(&job->params)[c]) * size_t(padded[c]));
  }
  return RawStart::kStarted;
}

// After a cut the planes end at the last block row that the data reached
// (`rows` of the image), so that their borders repeat it and the filter and
// the conversion run over decoded rows only.  Call before the decompression
// ends: the component records go with it.
void KeepDecodedPlaneRows(JpegJob* job, JDIMENSION rows) {
  const jpeg_decompress_struct& cinfo = job->cinfo;
  if (rows == 0 || rows >= cinfo.output_height) return;
  int32_t heights[kDeblockMaxPlanes], widths[kDeblockMaxPlanes];
  for (int c = 0; c < 3; ++c) {
    const int v = cinfo.comp_info[c].v_samp_factor, maxV = cinfo.max_v_samp_factor;
    const uint64_t planeRows = (uint64_t(rows) * v + maxV - 1) / maxV;
    heights[c] = int32_t(std::min<uint64_t>((planeRows + DCTSIZE - 1) / DCTSIZE * DCTSIZE,
                                            uint64_t(GetDeblockPlaneHeights(&job->params)[c])));
    widths[c] = GetDeblockPlaneWidths(&job->params)[c];
  }
  SetDeblockPlaneSizes(&job->params, heights, widths, 3);
}

RawStart DecodeRawJob(JpegJob* job, const BYTE* data, size_t length,
                      const JpegDeblockSettings& settings, int* subsampling) {
  if (setjmp(job->error.jump) != 0) return RawStart::kFailed;
  const RawStart start = StartRawJob(job, data, length, settings, subsampling);
  if (start != RawStart::kStarted) return start;
  j_decompress_ptr cinfo = &job->cinfo;
  cinfo->raw_data_out = TRUE;
  if (!jpeg_start_decompress(cinfo)) return RawStart::kFailed;
  const int lines = cinfo->max_v_samp_factor * DCTSIZE;
  JSAMPROW rows[kDeblockMaxPlanes][kMaxRawRows];
  JSAMPARRAY arrays[kDeblockMaxPlanes] = {rows[0], rows[1], rows[2]};
  for (JDIMENSION band = 0; cinfo->output_scanline < cinfo->output_height; ++band) {
    for (int c = 0; c < 3; ++c) {
      const int count = cinfo->comp_info[c].v_samp_factor * DCTSIZE;
      const int32_t height = GetDeblockPlaneHeights(&job->params)[c];
      for (int i = 0; i < count; ++i) {
        const uint64_t y = uint64_t(band) * count + i;
        rows[c][i] = y < uint64_t(height) ? job->views[c][y] : job->scratch;
      }
    }
    if (jpeg_read_raw_data(cinfo, arrays, JDIMENSION(lines)) == 0) break;  // data ends early
  }
  job->quantLoaded = LoadQuantTables(job->quant, cinfo);
  KeepDecodedPlaneRows(job, std::min(cinfo->output_scanline, cinfo->output_height));
  FinishJob(job, cinfo->output_scanline == cinfo->output_height);
  return RawStart::kStarted;
}

// The filter over the read planes; false when it could not run.
bool FilterPlanes(JpegJob* job) {
  const DeblockParams* params = &job->params;
  if (!job->quantLoaded) return false;
  DeblockWeights weights;
  BuildDeblockWeightTable(weights, GetDeblockStrength(params));
  IntPlanes work = AllocPadded32BitPlanes(params);
  WidePlanes sums = AllocPadded64BitPlanes(params);
  const bool ok = work != nullptr && sums != nullptr;
  if (ok) {
    BytePlanesToInt(job->planes, work, params);
    DeblockIntegerTransform(work, sums, job->quant, weights, params);
    Fixed16PlanesToBytes(sums, job->planes, params);
  }
  FreePaddedPlanes(work, params);
  FreePaddedPlanes(sums, params);
  return ok;
}

// The planes' interior into B, G, R rows of a new bottom-up surface; rows
// that the data did not reach stay zero.
bool ConvertPlanes(JpegJob* job, HDEV device, int subsampling) {
  const JDIMENSION width = job->cinfo.image_width, height = job->cinfo.image_height;
  if (!MakeOutput(job, device, width, height, BMF_24BPP)) return false;
  const JDIMENSION rows = job->decodedRows;
  ZeroRowsFrom(job->surface, rows);
  if (rows == 0) return true;
  const unsigned char* planes[3];
  int strides[3];
  for (int c = 0; c < 3; ++c) {
    planes[c] = job->views[c][0];
    strides[c] = GetDeblockPaddedWidths(&job->params)[c];
  }
  SURFOBJ* surface = job->surface;
  tjhandle converter = tjInitDecompress();
  if (converter == nullptr) {
    WriteDiagnostic(std::string(tjGetErrorStr2(nullptr)) + "\n");
    return false;
  }
  // Bottom-up: the image's last decoded row lies `height - rows` rows into
  // the buffer.
  const ULONG stride = SurfaceStrideOf(surface);
  g_planeRowsConverted.fetch_add(rows, std::memory_order_relaxed);
  const int status = tjDecodeYUVPlanes(
      converter, planes, strides, subsampling,
      static_cast<unsigned char*>(surface->pvBits) + size_t(height - rows) * stride, int(width),
      int(stride), int(rows), TJPF_BGR, TJFLAG_BOTTOMUP);
  if (status != 0) WriteDiagnostic(std::string(tjGetErrorStr2(converter)) + "\n");
  tjDestroy(converter);
  return status == 0;
}

// The common end of both decoders: the JPEG surface loses the bytes after
// the image, the decoded surface takes *out's place and is stretched to the
// JPEG surface's size.  False (and *out null) when the stretch fails.
bool DeliverDecoded(JpegJob* job, SURFOBJ* jpeg, SURFOBJ** out) {
  if (job->leftover != 0 && job->leftover <= jpeg->cjBits) {
    OutputDebugStringA(kLengthFixupText);
    jpeg->cjBits -= ULONG(job->leftover);
  }
  DeleteSurface(out);
  SURFOBJ* decoded = job->surface;
  job->surface = nullptr;
  const LONG decodedHeight = decoded->sizlBitmap.cy;
  job->deliveredRows = LONG(std::min<uint64_t>(job->decodedRows, uint64_t(decodedHeight)));
  const LONG width = jpeg->sizlBitmap.cx, height = jpeg->sizlBitmap.cy;
  if (width > 0 && height > 0 &&
      (decoded->sizlBitmap.cx != width || decoded->sizlBitmap.cy != height)) {
    // The stretch takes each row from the nearest decoded row: one more
    // row may still come from the decoded part.
    if (job->deliveredRows < decodedHeight) {
      const uint64_t scaled =
          (uint64_t(job->deliveredRows) * uint64_t(height) + uint64_t(decodedHeight) - 1) /
          uint64_t(decodedHeight);
      job->deliveredRows = LONG(std::min<uint64_t>(scaled + 1, uint64_t(height)));
    } else {
      job->deliveredRows = height;
    }
    SURFOBJ* stretched = decoded;
    const StretchScaling scaling{double(width) / decoded->sizlBitmap.cx,
                                 double(height) / decoded->sizlBitmap.cy, job->format};
    const bool ok = StretchSurface(&stretched, scaling, nullptr, nullptr);
    DeleteSurface(&decoded);
    if (!ok) return false;
    decoded = stretched;
  }
  *out = decoded;
  return true;
}

// Releases the job; then a decoded surface is delivered and `result`
// answered, or the decode fails.  A JPEG whose data is not whole never goes
// out as it is: its raster (rows past the cut zero) must be used.
int Conclude(JpegJob* job, bool decoded, SURFOBJ* jpeg, SURFOBJ** out, int result) {
  ReleaseJob(job);
  if (!decoded) {
    DeleteSurface(&job->surface);
    return kJpegDecodeFailed;
  }
  if (!job->whole) result = kJpegDecodedRaster;
  return DeliverDecoded(job, jpeg, out) ? result : kJpegDecodeFailed;
}

}  // namespace

void SetJpegMemorySource(j_decompress_ptr cinfo, const BYTE* data, size_t length) {
  // The fill callback's address identifies a source manager made here, which is then reused. The
  // record must already be created, as its memory manager supplies the block. The data is not
  // copied and has to outlive the decompression.
  if (cinfo->src == nullptr || cinfo->src->fill_input_buffer != FillMemoryInput) {
    cinfo->src = static_cast<jpeg_source_mgr*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
  }
  jpeg_source_mgr* src = cinfo->src;
  src->init_source = InitMemorySource;
  src->fill_input_buffer = FillMemoryInput;
  src->skip_input_data = SkipMemoryInput;
  src->resync_to_restart = jpeg_resync_to_restart;
  src->term_source = TermMemorySource;
  src->next_input_byte = data;
  src->bytes_in_buffer = length;
}

bool ProbeJpegHeader(const BYTE* data, size_t length) {
  JpegJob job;
  InitJob(&job);
  const bool ok = ProbeJob(&job, data, length);
  ReleaseJob(&job);
  return ok;
}

bool ReadJpegFrameSize(const SURFOBJ* jpeg, LONG* width, LONG* height) {
  const BYTE* data = nullptr;
  size_t length = 0;
  if (width == nullptr || height == nullptr || !FindJpeg(jpeg, &data, &length)) return false;
  JpegJob job;
  InitJob(&job);
  // The cap is checked before the sizes are cast to LONG, and the outputs are written only if
  // everything succeeded.
  const bool ok = ReadHeaderJob(&job, data, length) && job.cinfo.image_width <= kImageByteCap &&
                  job.cinfo.image_height <= kImageByteCap;
  if (ok) {
    *width = LONG(job.cinfo.image_width);
    *height = LONG(job.cinfo.image_height);
  }
  ReleaseJob(&job);
  return ok;
}

bool IsDecodableJpeg(const BYTE* data, size_t length) {
  return data != nullptr && length != 0 && ProbeJpegHeader(data, length);
}

int EstimateJpegQuality(double s) {
  // The clamp bounds the result to 1 to 99: 0.02 gives 1.98 x 50 = 99, and 50.78 gives 1. In
  // between, a first quantiser of 16 has s = 0.889 and gives 56, and one of 36 has s = 2 and gives
  // 25.
  s = std::clamp(s, 0.02, 50.78);
  const double quality = s <= 1.0 ? (2.0 - s) * 50.0 : 50.78 / s;
  return int(std::floor(quality + 0.5));
}

void ChooseDeblockSettings(DeblockParams* params, const JpegDeblockSettings& settings,
                           j_decompress_ptr cinfo) {
  // Set first, so that the early returns below leave the filter off.
  SetDeblockMode(params, kDeblockModeOff);
  SetDeblockShiftCount(params, 1);
  if (!settings.enabled || settings.destWidth == 0 || settings.destHeight == 0 ||
      cinfo == nullptr || cinfo->comp_info == nullptr || cinfo->num_components < 1) {
    return;
  }
  const int number = cinfo->comp_info[0].quant_tbl_no;
  if (number < 0 || number >= NUM_QUANT_TBLS || cinfo->quant_tbl_ptrs[number] == nullptr) return;
  const double resolution = settings.resolution;
  // Geometric mean of the horizontal and vertical resolution at which the source pixels land. On a
  // 600 dpi device, 1000 x 500 pixels drawn at 4000 x 2000 give 150 both ways, so 150.
  const double effective =
      std::sqrt(resolution * std::fabs(double(settings.sourceWidth) / settings.destWidth) *
                (resolution * std::fabs(double(settings.sourceHeight) / settings.destHeight)));
  const int q = EstimateJpegQuality(cinfo->quant_tbl_ptrs[number]->quantval[0] / 18.0);
  int32_t shifts = 0;
  // Coarser images get more shifts. In the 150 example a quality of 56 lies within 31 to 80 and
  // selects 16 shifts; from 576 up nothing is filtered.
  if (effective < 36) {
    shifts = 32;
  } else if (effective < 72) {
    shifts = q > 81 ? 32 : 0;
  } else if (effective < 144) {
    shifts = q >= 51 && q <= 92 ? 16 : 0;
  } else if (effective < 288) {
    shifts = q >= 31 && q <= 80 ? 16 : 0;
  } else if (effective < 407) {
    shifts = q >= 31 && q <= 80 ? 8 : 0;
  } else if (effective < 576) {
    shifts = q >= 26 && q <= 39 ? 4 : 0;
  }
  if (shifts != 0) {
    SetDeblockMode(params, kDeblockModeIntegerTransform);
    SetDeblockShiftCount(params, shifts);
  }
}

namespace {

// The decoders; *rows receives how many rows of the delivered surface, from
// its top, the data reached.
int DecodePlain(SURFOBJ* jpeg, SURFOBJ** out, LONG* rows) {
  const BYTE* data = nullptr;
  size_t length = 0;
  if (out == nullptr || !FindJpeg(jpeg, &data, &length)) return kJpegDecodeFailed;
  JpegJob job;
  InitJob(&job);
  const bool decoded = DecodeJob(&job, jpeg, data, length);
  const bool colour = job.created && job.cinfo.jpeg_color_space == JCS_YCbCr;
  const int result =
      Conclude(&job, decoded, jpeg, out, colour ? kJpegDecodedColour : kJpegDecodedRaster);
  *rows = job.deliveredRows;
  return result;
}

int DecodeDeblocked(SURFOBJ* jpeg, SURFOBJ** out, const JpegDeblockSettings& settings,
                    LONG* rows) {
  const BYTE* data = nullptr;
  size_t length = 0;
  if (out == nullptr || !FindJpeg(jpeg, &data, &length)) return kJpegDecodeFailed;
  JpegJob job;
  InitJob(&job);
  int subsampling = -1;
  const RawStart start = DecodeRawJob(&job, data, length, settings, &subsampling);
  if (job.created) jpeg_destroy_decompress(&job.cinfo);
  job.created = false;
  if (start == RawStart::kNotFiltered) {
    ReleaseJob(&job);
    return DecodePlain(jpeg, out, rows);
  }
  bool ok = start == RawStart::kStarted;
  bool filtered = false;
  if (ok) {
    // Without a decoded row there is nothing to filter: the raster stays zero.
    if (job.decodedRows != 0) {
      PadPlanesByReplication(job.planes, &job.params);
      filtered = FilterPlanes(&job);
    }
    ok = ConvertPlanes(&job, jpeg->hdev, subsampling);
  }
  const int result =
      Conclude(&job, ok, jpeg, out, filtered ? kJpegDecodedRaster : kJpegDecodedColour);
  *rows = job.deliveredRows;
  return result;
}

// The top `rows` rows of a surface, as a surface of their own over the same
// bits.
SURFOBJ TopRows(const SURFOBJ& surface, LONG rows) {
  SURFOBJ view = surface;
  view.sizlBitmap.cy = rows;
  return view;
}

// The CMYK pixels of the decoded rows into RGB through the colour table; the
// other rows stay zero.
bool ConvertCmykRows(SURFOBJ* cmyk, SURFOBJ* rgb, LONG rows) {
  const LONG height = cmyk->sizlBitmap.cy;
  if (rows <= 0) return true;
  // The converter leaves a surface of one pixel alone.
  rows = std::min(height, std::max(rows, LONG(2)));
  SURFOBJ from = TopRows(*cmyk, rows), to = TopRows(*rgb, rows);
  ColorConverter converter;
  return converter.TransformSurface(kCmykColorTable, &from, &to, false) == 1;
}

}  // namespace

namespace DibProcessor {

int DecodeJpeg(SURFOBJ* jpeg, SURFOBJ** out) {
  LONG rows = 0;
  return DecodePlain(jpeg, out, &rows);
}

int DecodeJpegDeblocked(SURFOBJ* jpeg, SURFOBJ** out, const JpegDeblockSettings& settings) {
  LONG rows = 0;
  return DecodeDeblocked(jpeg, out, settings, &rows);
}

}  // namespace DibProcessor

bool CheckPassthroughJpeg(SURFOBJ* jpeg) {
  const BYTE* data = nullptr;
  size_t length = 0;
  if (!FindJpeg(jpeg, &data, &length)) return false;
  JpegJob job;
  InitJob(&job);
  HeldMessages held{};
  const bool whole = CheckJob(&job, jpeg, data, length, &held);
  ReleaseJob(&job);
  if (!whole) return false;
  for (int i = 0; i < held.count; ++i) WriteDiagnostic(std::string(held.lines[i]) + "\n");
  if (job.leftover != 0 && job.leftover <= jpeg->cjBits) {
    OutputDebugStringA(kLengthFixupText);
    jpeg->cjBits -= ULONG(job.leftover);
  }
  return true;
}

int DecodePassthroughJpeg(SURFOBJ* jpeg, SURFOBJ** out, const RECTL* destRect,
                          const RECTL* sourceRect, bool artifactReduction, ULONG resolution,
                          bool /*colour*/) {
  if (jpeg == nullptr || out == nullptr) return kJpegDecodeFailed;
  int result = kJpegDecodeFailed;
  LONG rows = 0;
  if (artifactReduction && destRect != nullptr && sourceRect != nullptr) {
    const JpegDeblockSettings settings{
        LONG(std::llabs(int64_t(sourceRect->right) - sourceRect->left)),
        LONG(std::llabs(int64_t(sourceRect->bottom) - sourceRect->top)),
        LONG(std::llabs(int64_t(destRect->right) - destRect->left)),
        LONG(std::llabs(int64_t(destRect->bottom) - destRect->top)),
        resolution,
        TRUE};
    result = DecodeDeblocked(jpeg, out, settings, &rows);
    // With artifact reduction the JPEG is never sent unchanged.
    if (result == kJpegDecodedColour) result = kJpegDecodedRaster;
  } else {
    result = DecodePlain(jpeg, out, &rows);
  }
  if (result == kJpegDecodeFailed || (*out)->iBitmapFormat != BMF_32BPP) return result;

  // CMYK pixels into RGB through the colour table.
  SURFOBJ* cmyk = *out;
  SURFOBJ* rgb = CreateSurface(cmyk->hdev, cmyk->sizlBitmap.cx, cmyk->sizlBitmap.cy, 0,
                               BMF_24BPP, cmyk->lDelta > 0 ? BMF_TOPDOWN : 0, nullptr);
  const bool converted = rgb != nullptr && ConvertCmykRows(cmyk, rgb, rows);
  DeleteSurface(&cmyk);
  if (!converted) {
    DeleteSurface(&rgb);
    *out = nullptr;
    return kJpegDecodeFailed;
  }
  *out = rgb;
  return kJpegDecodedRaster;
}

}  // namespace imaging

namespace imaging_testing {

uint64_t JpegPlaneRowsConverted() {
  return imaging::g_planeRowsConverted.load(std::memory_order_relaxed);
}

uint64_t JpegOutputSurfacesMade() {
  return imaging::g_outputSurfacesMade.load(std::memory_order_relaxed);
}

}  // namespace imaging_testing
