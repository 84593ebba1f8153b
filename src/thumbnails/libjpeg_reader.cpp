#include "thumbnails/libjpeg_reader_internal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "thumbnails/decoded_image.h"

namespace lumvane::thumbnails::libjpeg {
namespace {

[[noreturn]] void on_fatal_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings are kept, never printed: whether one fails the decode is the
// decoder's choice.
void on_message(j_common_ptr cinfo, int msg_level) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (msg_level >= 0) return;
  if (!err->warned) {
    (*cinfo->err->format_message)(cinfo, err->warning);
    err->warned = true;
  }
  ++err->pub.num_warnings;
}

std::uint64_t round_up(std::uint64_t n, std::uint64_t multiple) {
  return multiple == 0 ? n : (n + multiple - 1) / multiple * multiple;
}

// Row buffers for upsampling and colour conversion, with room to spare.
std::uint64_t row_buffer_bytes(const jpeg_decompress_struct& cinfo) {
  return std::uint64_t{cinfo.image_width} * static_cast<std::uint64_t>(std::max(cinfo.num_components, 1)) * 256 +
         (std::uint64_t{4} << 20);
}

}  // namespace

Decompressor::Decompressor() {
  std::memset(&cinfo, 0, sizeof cinfo);
  std::memset(&err, 0, sizeof err);
}

Decompressor::~Decompressor() {
  if (created) jpeg_destroy_decompress(&cinfo);
}

bool read_header(Decompressor& d, const unsigned char* bytes, std::size_t size) {
  d.cinfo.err = jpeg_std_error(&d.err.pub);
  d.err.pub.error_exit = &on_fatal_error;
  d.err.pub.emit_message = &on_message;
  if (setjmp(d.err.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  jpeg_mem_src(&d.cinfo, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&d.cinfo, TRUE);
  return true;
}

std::uint64_t working_bytes(const jpeg_decompress_struct& cinfo) {
  std::uint64_t total = row_buffer_bytes(cinfo);
  // A file of several scans (a progressive one, or one whose first scan
  // lacks a component) is decoded into coefficient arrays of the whole
  // frame, whatever the output scale: 64 coefficients of 2 bytes a block.
  const bool one_scan = !cinfo.progressive_mode && cinfo.comps_in_scan >= cinfo.num_components;
  if (one_scan) return total;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    total += round_up(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor)) *
             round_up(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor)) * DCTSIZE2 *
             sizeof(JCOEF);
  }
  return total;
}

std::string data_missing_text(std::size_t file_bytes, std::uint32_t width, std::uint32_t height) {
  return "JPEG data missing: " + std::to_string(file_bytes) + " bytes cannot hold a " + std::to_string(width) + "x" +
         std::to_string(height) + " image";
}

Status prepare_decode(Decompressor& d, std::size_t file_bytes, std::uint64_t output_bytes, base::MemoryScope& scope) {
  const jpeg_decompress_struct& cinfo = d.cinfo;
  if (cinfo.image_width == 0 || cinfo.image_height == 0) return Error{"JPEG image has no pixels"};
  if (!checked_image_bytes(cinfo.image_width, cinfo.image_height, 3)) {
    return image_too_large_error(cinfo.image_width, cinfo.image_height);
  }
  // Huffman coding spends at least one bit on every block (a progressive
  // file's first DC scan included); arithmetic coding can spend less.
  if (!cinfo.arith_code) {
    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
      blocks += std::uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
    }
    if (std::uint64_t{file_bytes} * 8 < blocks) {
      return Error{data_missing_text(file_bytes, cinfo.image_width, cinfo.image_height)};
    }
  }
  const std::uint64_t working = working_bytes(cinfo);
  if (Status s = scope.reserve(working + output_bytes); !s) return s;
  d.cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(working, LONG_MAX));
  return Status::ok();
}

}  // namespace lumvane::thumbnails::libjpeg
