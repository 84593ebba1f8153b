// What the two libjpeg-API decoders (whole images and regions) share: the
// error manager that turns libjpeg's exits into texts, and the checks that
// stand between reading a header and letting libjpeg allocate: the pixel
// limit, entropy-coded data the frame could come from, and the memory of the
// decode reserved in the decode budget and set as libjpeg's own limit.
//
// libjpeg reports errors by longjmp. Each decoder runs its libjpeg calls in
// phase functions that call setjmp themselves and keep nothing with a
// destructor in their frame; everything lives in the Decompressor.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "base/memory_budget.h"
#include "base/result.h"

namespace lumvane::thumbnails::libjpeg {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  // The first warning (corrupt data the decoder stepped over), if any.
  bool warned;
  char warning[JMSG_LENGTH_MAX];
};

// One libjpeg decompressor; destroyed with its owner.
struct Decompressor {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  bool created = false;

  Decompressor();
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

// Creates the decompressor on `bytes` and reads the header. False on a
// decoder error, whose text is then in d.err.message. `bytes` must outlive `d`.
bool read_header(Decompressor& d, const unsigned char* bytes, std::size_t size);

// Between header and decode: refuses a frame over the pixel limit, one whose
// entropy-coded data is missing (the file is too short to hold one bit per
// block, so a few bytes cannot make libjpeg allocate for gigapixels), and
// reserves in `scope` libjpeg's working memory (the whole-image coefficient
// arrays of a progressive file) plus `output_bytes`, capping libjpeg at the
// working memory. REQUIRES: read_header succeeded.
Status prepare_decode(Decompressor& d, std::size_t file_bytes, std::uint64_t output_bytes, base::MemoryScope& scope);

// What libjpeg itself may allocate for this frame.
std::uint64_t working_bytes(const jpeg_decompress_struct& cinfo);

// "JPEG data missing: N bytes cannot hold a WxH image".
std::string data_missing_text(std::size_t file_bytes, std::uint32_t width, std::uint32_t height);

}  // namespace lumvane::thumbnails::libjpeg
