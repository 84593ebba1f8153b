// The shim's parameter table and copy-out steps. Exceptions never cross the
// C boundary: LibRaw's C API does not throw, and our own allocations use the
// non-throwing forms.
#include "thumbnails/raw_shim.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <libraw/libraw.h>

#include "thumbnails/decoded_image.h"

// Per-file state: `error` holds the text rawshim_last_error returns, and the stop fields are set
// by rawshim_set_stop_check and read by LibRaw's progress callback.
struct RawShimHandle {
  libraw_data_t* processor = nullptr;
  std::string error;
  RawShimStopCheck stop_check = nullptr;
  void* stop_data = nullptr;
};

namespace {

enum class Demosaic { kFull, kHalf };

// Frees LibRaw's processed image with LibRaw's own call on every return from the functions that
// make one.
struct ProcessedImageFree {
  void operator()(libraw_processed_image_t* img) const { libraw_dcraw_clear_mem(img); }
};
using ProcessedImage = std::unique_ptr<libraw_processed_image_t, ProcessedImageFree>;

// A malloc'd copy for the caller to release with rawshim_free; null when out of memory.
std::uint8_t* copy_out(const void* data, std::size_t size) {
  // A zero size still allocates one byte, so a null result always means out of memory.
  auto* out = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
  if (out) std::memcpy(out, data, size);
  return out;
}

// Registered as LibRaw's progress handler with the handle as data; a nonzero return makes LibRaw
// cancel the step in progress.
int stop_check_callback(void* data, LibRaw_progress, int, int) {
  auto* h = static_cast<RawShimHandle*>(data);
  return h->stop_check && h->stop_check(h->stop_data) ? 1 : 0;
}

// LibRaw prints data errors to stderr by default; the failing call reports
// them to our caller instead.
void ignore_data_error(void*, const char*, const int) {}

void set_error(RawShimHandle* h, const char* text) {
  // Assigning may throw bad_alloc; the message is then simply lost.
  try {
    h->error = text;
  } catch (...) {
  }
}

void set_params(libraw_data_t* p, Demosaic mode) {
  libraw_output_params_t& o = p->params;
  // Half mode shrinks during unpack and uses quality 0 (linear); full mode uses quality 3 (AHD).
  // user_flip 0 leaves pixels as stored, camera white balance is used, output is 8-bit and
  // brightness is not auto-scaled.
  o.half_size = mode == Demosaic::kHalf ? 1 : 0;
  o.user_flip = 0;
  o.use_camera_wb = 1;
  o.output_bps = 8;
  o.no_auto_bright = 1;
  o.user_qual = mode == Demosaic::kHalf ? 0 : 3;
}

// Copies `first`, or `fallback` when `first` is empty, bounded by both the
// source array and the field (whose last byte stays 0).
template <std::size_t D, std::size_t A, std::size_t B>
void copy_text(char (&dst)[D], const char (&first)[A], const char (&fallback)[B]) {
  // Example: an empty Lens and a LensMake of "X" copy "X". The length is bounded by the chosen
  // source array as well as by the field, so an unterminated source is never read past its end.
  const bool use_first = first[0] != '\0';
  const char* src = use_first ? first : fallback;
  const std::size_t n = strnlen(src, std::min(D - 1, use_first ? A : B));
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

template <std::size_t D, std::size_t A>
void copy_text(char (&dst)[D], const char (&src)[A]) {
  // With the same array as fallback, an empty source just yields an empty field.
  copy_text(dst, src, src);
}

// Order: size check, parameters, unpack, full size (half mode), processing, in-memory image,
// format and size checks, copy. Every out-parameter is cleared before the first step that can
// fail, so a 0 return leaves null and zero outputs.
int demosaic(RawShimHandle* h, Demosaic mode, std::uint8_t** pixels, std::uint32_t* width,
             std::uint32_t* height, std::uint32_t* full_width, std::int32_t* full_height) {
  const bool half = mode == Demosaic::kHalf;
  if (!h || !h->processor || !pixels || !width || !height || (half && (!full_width || !full_height))) {
    return 0;
  }
  *pixels = nullptr;
  *width = 0;
  *height = 0;
  if (half) {
    *full_width = 0;
    *full_height = 0;
  }
  libraw_data_t* p = h->processor;
  // Refuse before unpacking what a hostile header promises.
  if (!lumvane::thumbnails::checked_image_bytes(p->sizes.raw_width, p->sizes.raw_height, 3)) {
    set_error(h, "raw image too large");
    return 0;
  }
  set_params(p, mode);
  if (int rc = libraw_unpack(p); rc != LIBRAW_SUCCESS) {
    set_error(h, libraw_strerror(rc));
    return 0;
  }
  if (half) {
    *full_width = p->sizes.width;
    *full_height = p->sizes.height;
  }
  if (int rc = libraw_dcraw_process(p); rc != LIBRAW_SUCCESS) {
    set_error(h, libraw_strerror(rc));
    return 0;
  }
  int rc = LIBRAW_SUCCESS;
  ProcessedImage img(libraw_dcraw_make_mem_image(p, &rc));
  if (!img || rc != LIBRAW_SUCCESS) {
    set_error(h, "make_mem_image failed");
    return 0;
  }
  // Only an 8-bit bitmap with three channels is accepted; the buffer must hold at least width x
  // height x 3 bytes, e.g. 18,000,000 for 3000 x 2000.
  if (img->type != LIBRAW_IMAGE_BITMAP || img->colors <= 2 || img->bits != 8) {
    set_error(h, half ? "unexpected half_size image format" : "unexpected full_size image format");
    return 0;
  }
  auto size = lumvane::thumbnails::checked_image_bytes(img->width, img->height, 3);
  if (!size || img->data_size < *size || img->colors != 3) {
    set_error(h, half ? "half_size buffer too small" : "full_size buffer too small");
    return 0;
  }
  // Only the expected bytes are copied; the caller releases them with rawshim_free, and LibRaw's
  // image is freed on return.
  std::uint8_t* out = copy_out(img->data, *size);
  if (!out) {
    set_error(h, half ? "oom copying half rgb" : "oom copying full rgb");
    return 0;
  }
  *pixels = out;
  *width = img->width;
  *height = img->height;
  return 1;
}

}  // namespace

extern "C" {

// The handle and processor are released on every failure here; on success the caller must pass the
// handle to rawshim_close.
RawShimHandle* rawshim_open(const char* path) {
  if (!path) return nullptr;
  auto* h = new (std::nothrow) RawShimHandle;
  if (!h) return nullptr;
  h->processor = libraw_init(0);
  if (!h->processor) {
    delete h;
    return nullptr;
  }
  // The handle is the progress callback's data, so it reaches stop_check and stop_data through it.
  libraw_set_progress_handler(h->processor, &stop_check_callback, h);
  libraw_set_dataerror_handler(h->processor, &ignore_data_error, nullptr);
  if (libraw_open_file(h->processor, path) != LIBRAW_SUCCESS) {
    libraw_close(h->processor);
    delete h;
    return nullptr;
  }
  return h;
}

void rawshim_close(RawShimHandle* handle) {
  if (!handle) return;
  if (handle->processor) libraw_close(handle->processor);
  delete handle;
}

// `data` must stay valid for as long as the handle can decode.
void rawshim_set_stop_check(RawShimHandle* handle, RawShimStopCheck check, void* data) {
  if (!handle) return;
  handle->stop_check = check;
  handle->stop_data = data;
}

std::uint64_t rawshim_demosaic_bytes(const RawShimHandle* handle, int half) {
  if (!handle || !handle->processor) return 0;
  const libraw_data_t* p = handle->processor;
  // Over the pixel limit the demosaic refuses the frame itself, with its own text.
  if (!lumvane::thumbnails::checked_image_bytes(p->sizes.raw_width, p->sizes.raw_height, 3)) return 0;
  // A mosaic holds one 16-bit sample a pixel, anything else up to four.
  const std::uint64_t raw = std::uint64_t{p->sizes.raw_width} * p->sizes.raw_height * (p->idata.filters ? 2 : 8);
  // Half size shrinks only mosaic sensors, rounding odd sides up: width 6001 gives 3001.
  const unsigned shrink = half && p->idata.filters ? 1 : 0;
  // Example: a 6000 x 4000 mosaic at full size gives 48,000,000 + 192,000,000 + 216,000,000 =
  // 456,000,000 bytes; at half size the output is 3000 x 2000 and the total is 150,000,000.
  const std::uint64_t out = std::uint64_t{(p->sizes.width + shrink) >> shrink} * ((p->sizes.height + shrink) >> shrink);
  // LibRaw's image (four 16-bit channels), its 8-bit result, our copy of it
  // and the caller's.
  return raw + out * 8 + out * 3 * 3;
}

void rawshim_set_memory_limit(RawShimHandle* handle, unsigned megabytes) {
  if (!handle || !handle->processor) return;
  // LibRaw's limit on raw data memory, in megabytes.
  handle->processor->params.max_raw_memory_mb = megabytes;
}

std::int32_t rawshim_flip(const RawShimHandle* handle) {
  if (!handle || !handle->processor) return 0;
  return handle->processor->sizes.flip;
}

int rawshim_full_rgb(RawShimHandle* handle, std::uint8_t** pixels, std::uint32_t* width,
                     std::uint32_t* height) {
  std::uint32_t unused_w = 0;
  std::int32_t unused_h = 0;
  // The placeholders fill demosaic's full-size out-parameters; their values are discarded.
  return demosaic(handle, Demosaic::kFull, pixels, width, height, &unused_w, &unused_h);
}

int rawshim_half_rgb(RawShimHandle* handle, std::uint8_t** pixels, std::uint32_t* width,
                     std::uint32_t* height, std::uint32_t* full_width, std::int32_t* full_height) {
  return demosaic(handle, Demosaic::kHalf, pixels, width, height, full_width, full_height);
}

int rawshim_jpeg_thumb(RawShimHandle* handle, std::uint8_t** bytes, std::uint64_t* length,
                       std::int32_t* width, std::int32_t* height) {
  if (!handle || !handle->processor || !bytes || !length || !width || !height) return 0;
  *bytes = nullptr;
  *length = 0;
  *width = 0;
  *height = 0;
  libraw_data_t* p = handle->processor;
  // Bitmap thumbnails are refused below, so only an embedded JPEG is returned.
  if (int rc = libraw_unpack_thumb(p); rc != LIBRAW_SUCCESS) {
    set_error(handle, libraw_strerror(rc));
    return 0;
  }
  int rc = LIBRAW_SUCCESS;
  ProcessedImage img(libraw_dcraw_make_mem_thumb(p, &rc));
  if (!img || rc != LIBRAW_SUCCESS) {
    set_error(handle, "make_mem_thumb failed");
    return 0;
  }
  if (img->type != LIBRAW_IMAGE_JPEG) {
    set_error(handle, "thumb is not JPEG");
    return 0;
  }
  // The whole JPEG stream is copied; a zero length gives a one-byte buffer with length 0, which
  // raw_jpeg_thumb treats as a failure.
  std::uint8_t* out = copy_out(img->data, img->data_size);
  if (!out) {
    set_error(handle, "oom copying jpeg thumb");
    return 0;
  }
  *bytes = out;
  *length = img->data_size;
  // The processed copy of a JPEG thumbnail carries no size; the size LibRaw
  // read for the thumbnail is the one to report.
  *width = p->thumbnail.twidth != 0 ? p->thumbnail.twidth : img->width;
  *height = p->thumbnail.theight != 0 ? p->thumbnail.theight : img->height;
  return 1;
}

int rawshim_metadata(const RawShimHandle* handle, RawMetadata* out) {
  if (!handle || !handle->processor || !out) return 0;
  const libraw_data_t* p = handle->processor;
  // Zeroed first, so every text field is terminated and numbers LibRaw lacks read as 0.
  std::memset(out, 0, sizeof(*out));
  copy_text(out->make, p->idata.make);
  copy_text(out->model, p->idata.model);
  // Lens falls back to the lens maker, and each serial to its internal form, when the first is
  // empty.
  copy_text(out->lens, p->lens.Lens, p->lens.LensMake);
  copy_text(out->lens_serial, p->lens.LensSerial, p->lens.InternalLensSerial);
  copy_text(out->body_serial, p->shootinginfo.BodySerial, p->shootinginfo.InternalBodySerial);
  copy_text(out->artist, p->other.artist);
  // Each size prefers LibRaw's image size when set, else the visible size.
  out->width = p->sizes.iwidth != 0 ? p->sizes.iwidth : p->sizes.width;
  out->height = p->sizes.iheight != 0 ? p->sizes.iheight : p->sizes.height;
  out->flip = p->sizes.flip;
  out->iso = p->other.iso_speed;
  out->aperture = p->other.aperture;
  out->shutter = p->other.shutter;
  out->focal_len = p->other.focal_len;
  return 1;
}

const char* rawshim_last_error(const RawShimHandle* handle) {
  if (!handle) return "";
  // The text lasts until the next error on this handle or its close; a null handle gives an empty
  // string.
  return handle->error.c_str();
}

void rawshim_free(void* buffer) { std::free(buffer); }

}  // extern "C"
