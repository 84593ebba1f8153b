// An owned TurboJPEG instance, destroyed when it goes out of scope.
#pragma once

#include <memory>
#include <type_traits>

#include <turbojpeg.h>

namespace lumvane::thumbnails {

struct TurboJpegDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpegHandle = std::unique_ptr<std::remove_pointer_t<tjhandle>, TurboJpegDeleter>;

inline TurboJpegHandle make_decompressor() { return TurboJpegHandle(tjInitDecompress()); }
inline TurboJpegHandle make_compressor() { return TurboJpegHandle(tjInitCompress()); }
inline TurboJpegHandle make_transformer() { return TurboJpegHandle(tjInitTransform()); }

}  // namespace lumvane::thumbnails
