// Copies out of the shim into program-owned buffers, and the metadata record
// turned into optional fields.
#include "thumbnails/raw_decode.h"

#include <cmath>

#include "base/file_io.h"
#include "base/memory_budget.h"
#include "base/unicode_trim.h"
#include "base/utf8.h"

namespace lumvane::thumbnails {
namespace {

// Deleter that hands shim buffers back to rawshim_free, so an OwnedShimBuffer releases them on
// every return path.
struct ShimBuffer {
  void operator()(void* p) const { rawshim_free(p); }
};
using OwnedShimBuffer = std::unique_ptr<std::uint8_t, ShimBuffer>;

// The shim's stop callback: `data` is the stop_token that RawHandle keeps on the heap; 1 asks the
// decode to stop.
int stop_requested(void* data) {
  return static_cast<const std::stop_token*>(data)->stop_requested() ? 1 : 0;
}

// Zero, negative, NaN and infinite metadata values all become none.
std::optional<double> positive(float v) {
  if (!std::isfinite(v) || v <= 0) return std::nullopt;
  return static_cast<double>(v);
}

Result<RawRgb> copy_rgb(const RawHandle& handle, OwnedShimBuffer buffer, int ok, std::uint32_t w,
                        std::uint32_t h, std::string_view fixed) {
  // The buffer is owned by this call, so it is freed here on failure and after the copy on
  // success.
  if (!ok || !buffer || w == 0 || h == 0) return Error{raw_error_text(handle, fixed)};
  // Computed in size_t: 6000 x 4000 gives 72,000,000 bytes, which is how many the shim's buffer is
  // taken to hold.
  const std::size_t size = std::size_t{w} * h * 3;
  RawRgb out;
  out.pixels.assign(buffer.get(), buffer.get() + size);
  out.width = w;
  out.height = h;
  return out;
}

}  // namespace

void RawHandle::set_stop_token(std::stop_token token) {
  stop_ = std::make_unique<std::stop_token>(std::move(token));
  // The shim receives the address of the heap-held token, which stays the same when the RawHandle
  // is moved.
  rawshim_set_stop_check(handle_.get(), &stop_requested, stop_.get());
}

Result<RawHandle> raw_open(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!base::is_valid_utf8(text)) return Error{"RAW path is not valid UTF-8"};
  if (text.find('\0') != std::string::npos) return Error{"RAW path contains NUL"};
  // LibRaw opens by name and would wait for ever on a FIFO: it gets the name
  // of a file already opened and checked.
  auto file = base::open_regular_file(path);
  if (!file) return file.error();
  // The shim opens the name that refers to the descriptor already opened and checked as a regular
  // file.
  RawShimHandle* h = rawshim_open(file->name_of_descriptor().c_str());
  if (!h) return Error{"libraw open failed"};
  // The decode budget's capacity in whole megabytes, e.g. 2 GiB becomes 2048.
  rawshim_set_memory_limit(h, static_cast<unsigned>(base::decode_memory_budget().capacity_bytes() >> 20));
  return RawHandle(h);
}

namespace {

// Reserves the demosaic's memory in the calling thread's decode scope.
Status reserve_demosaic(const RawHandle& handle, bool half) {
  base::MemoryScope scope;
  // The shim's estimate is reserved before any decoding, so a frame that does not fit fails with
  // the budget's text and no demosaic work is done.
  return scope.reserve(rawshim_demosaic_bytes(handle.get(), half ? 1 : 0));
}

}  // namespace

Result<RawRgb> raw_full_size_rgb(RawHandle& handle) {
  if (Status s = reserve_demosaic(handle, false); !s) return s.error();
  std::uint8_t* pixels = nullptr;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  int ok = rawshim_full_rgb(handle.get(), &pixels, &w, &h);
  return copy_rgb(handle, OwnedShimBuffer(pixels), ok, w, h, "full_size rgb failed");
}

Result<RawRgb> raw_half_size_rgb(RawHandle& handle) {
  if (Status s = reserve_demosaic(handle, true); !s) return s.error();
  std::uint8_t* pixels = nullptr;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint32_t fw = 0;
  std::int32_t fh = 0;
  int ok = rawshim_half_rgb(handle.get(), &pixels, &w, &h, &fw, &fh);
  auto out = copy_rgb(handle, OwnedShimBuffer(pixels), ok, w, h, "half_size rgb failed");
  if (out) {
    out->full_width = fw;
    // The shim reports the full height as signed; a negative value becomes 0.
    out->full_height = fh > 0 ? static_cast<std::uint32_t>(fh) : 0;
  }
  return out;
}

Result<RawJpegThumb> raw_jpeg_thumb(RawHandle& handle) {
  std::uint8_t* bytes = nullptr;
  std::uint64_t length = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  int ok = rawshim_jpeg_thumb(handle.get(), &bytes, &length, &w, &h);
  // Ownership is taken before the checks, so a buffer returned with a failure is still freed.
  OwnedShimBuffer owned(bytes);
  if (!ok || !owned || length == 0) return Error{raw_error_text(handle, "jpeg thumb failed")};
  return RawJpegThumb{std::string(reinterpret_cast<const char*>(owned.get()), length), w, h};
}

Result<RawMetadataFields> raw_metadata(RawHandle& handle) {
  RawMetadata record{};
  // The record starts zeroed, so fields the shim leaves alone read as zero or empty.
  if (!rawshim_metadata(handle.get(), &record)) return Error{raw_error_text(handle, "metadata failed")};
  return raw_metadata_fields(record);
}

RawMetadataFields raw_metadata_fields(const RawMetadata& r) {
  RawMetadataFields f;
  if (r.width != 0) f.width = r.width;
  if (r.height != 0) f.height = r.height;
  // Rounded to the nearest whole: 99.6 becomes 100; zero or non-finite gives none.
  if (std::isfinite(r.iso) && r.iso > 0) f.iso = std::llround(static_cast<double>(r.iso));
  f.aperture = positive(r.aperture);
  f.shutter = positive(r.shutter);
  f.focal_length = positive(r.focal_len);
  f.make = raw_text_field(r.make);
  f.model = raw_text_field(r.model);
  f.lens = raw_text_field(r.lens);
  f.lens_serial = raw_text_field(r.lens_serial);
  f.body_serial = raw_text_field(r.body_serial);
  f.artist = raw_text_field(r.artist);
  // Unlike the other fields, flip is always copied, zero included.
  f.flip = r.flip;
  return f;
}

std::string raw_error_text(const RawHandle& handle, std::string_view fixed) {
  std::string_view text = rawshim_last_error(handle.get());
  if (text.empty()) return std::string(fixed);
  return base::to_utf8_lossy(text);
}

std::optional<std::string> raw_text_field(std::string_view field) {
  // Example: "Canon\0junk" keeps "Canon"; a field of only spaces ends up empty after trimming and
  // gives none.
  if (auto nul = field.find('\0'); nul != std::string_view::npos) field = field.substr(0, nul);
  std::string text = base::to_utf8_lossy(field);
  std::string trimmed(base::trim_unicode_whitespace(text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace lumvane::thumbnails
