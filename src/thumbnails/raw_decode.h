// Program-side wrappers over the raw decoder shim: owned buffers, optional
// values and error texts. Everything that reads a camera raw file goes
// through these. A RawHandle is used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "thumbnails/raw_shim.h"

namespace lumvane::thumbnails {

// An open raw file; closes it when destroyed.
class RawHandle {
 public:
  RawHandle(RawHandle&&) noexcept = default;
  RawHandle& operator=(RawHandle&&) noexcept = default;

  RawShimHandle* get() const { return handle_.get(); }
  // Later demosaics and thumbnail reads stop early once `token` is stopped.
  void set_stop_token(std::stop_token token);

 private:
  friend Result<RawHandle> raw_open(const std::filesystem::path& path);
  struct Closer {
    void operator()(RawShimHandle* h) const { rawshim_close(h); }
  };
  explicit RawHandle(RawShimHandle* h) : handle_(h) {}
  std::unique_ptr<RawShimHandle, Closer> handle_;
  // Heap-held so its address, given to the shim, survives moves of the handle.
  std::unique_ptr<std::stop_token> stop_;
};

// Errors: "RAW path is not valid UTF-8", "RAW path contains NUL", the
// open's I/O error, "not a regular file (...)", "libraw open failed".
Result<RawHandle> raw_open(const std::filesystem::path& path);

// Packed RGB as stored (not rotated). full_width/full_height are set by the
// half-size decode only.
struct RawRgb {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t full_width = 0;
  std::uint32_t full_height = 0;
};

// The demosaics reserve their memory in the calling thread's decode scope
// first (a flow that opened one keeps it until it ends); the budget's text
// when it cannot.
// AHD demosaic at full size; error: LibRaw's or the shim's text, else
// "full_size rgb failed".
Result<RawRgb> raw_full_size_rgb(RawHandle& handle);
// Linear demosaic at half size with the sensor's full size; fallback text
// "half_size rgb failed".
Result<RawRgb> raw_half_size_rgb(RawHandle& handle);

struct RawJpegThumb {
  std::string bytes;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The embedded JPEG; fallback text "jpeg thumb failed".
Result<RawJpegThumb> raw_jpeg_thumb(RawHandle& handle);

struct RawMetadataFields {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::int64_t> iso;
  std::optional<double> aperture;
  std::optional<double> shutter;
  std::optional<double> focal_length;
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<std::string> lens;
  std::optional<std::string> lens_serial;
  std::optional<std::string> body_serial;
  std::optional<std::string> artist;
  std::int32_t flip = 0;
};

// Fallback text "metadata failed".
Result<RawMetadataFields> raw_metadata(RawHandle& handle);

// The fields of a filled RawMetadata record, by the rules above.
RawMetadataFields raw_metadata_fields(const RawMetadata& record);

// The handle's last error as lossy UTF-8 when not empty, else `fixed`.
std::string raw_error_text(const RawHandle& handle, std::string_view fixed);

// A record text field: the bytes before the first NUL, as lossy UTF-8,
// trimmed of Unicode white space; none when that leaves nothing.
std::optional<std::string> raw_text_field(std::string_view field);
template <std::size_t N>
std::optional<std::string> raw_text_field(const char (&field)[N]) {
  return raw_text_field(std::string_view(field, N));
}

}  // namespace lumvane::thumbnails
