// TurboJPEG compression of packed RGB rows.
#include "thumbnails/jpeg_encode.h"

#include "thumbnails/turbojpeg_handle.h"

namespace lumvane::thumbnails {

// Compression allocates its own output buffer; the result is copied into the returned string, so
// the caller never frees anything.
Result<std::string> encode_jpeg(const RgbImage& image, int quality, ChromaSampling sampling) {
  // Rejects an empty image, or one whose buffer is not exactly width × height × 3 bytes, so the
  // compressor never reads past the pixels.
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 3) {
    return Error{"jpeg encode: image has no pixels"};
  }
  TurboJpegHandle handle = make_compressor();
  if (!handle) return Error{tjGetErrorStr2(nullptr)};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int subsamp = sampling == ChromaSampling::k420 ? TJSAMP_420 : TJSAMP_444;
  // Pitch 0 means the rows are packed, width × 3 bytes apart.
  if (tjCompress2(handle.get(), image.pixels.data(), static_cast<int>(image.width), 0,
                  static_cast<int>(image.height), TJPF_RGB, &out, &size, subsamp, quality, 0) != 0) {
    std::string message = tjGetErrorStr2(handle.get());
    // Frees the output buffer on failure too, since the compressor may already have allocated it.
    tjFree(out);
    return Error{message};
  }
  std::string bytes(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  return bytes;
}

}  // namespace lumvane::thumbnails
