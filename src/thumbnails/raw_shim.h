// A small C-ABI layer over LibRaw's C API: fixed decoding parameters for each
// use, results copied into plain buffers, a per-handle error text, and the
// metadata the system needs packed into one record. Every int-returning
// function gives 1 on success and 0 on failure; a failure that is not an
// argument error sets the handle's error text. A handle is used by one thread
// at a time; the shim keeps no global state.
#pragma once

#include <cstdint>

extern "C" {

struct RawShimHandle;

struct RawMetadata {
  char make[64];
  char model[64];
  char lens[128];
  char lens_serial[128];
  char body_serial[128];
  char artist[64];
  std::uint32_t width;
  std::uint32_t height;
  std::int32_t flip;
  float iso;
  float aperture;
  float shutter;
  float focal_len;
};

// Asked between decoding steps; a non-zero answer stops the decode, which then
// fails with LibRaw's cancellation message.
typedef int (*RawShimStopCheck)(void* data);

// A new handle on the file, or null (nothing survives a failed open).
RawShimHandle* rawshim_open(const char* path);
void rawshim_close(RawShimHandle* handle);
void rawshim_set_stop_check(RawShimHandle* handle, RawShimStopCheck check, void* data);
std::int32_t rawshim_flip(const RawShimHandle* handle);
int rawshim_full_rgb(RawShimHandle* handle, std::uint8_t** pixels, std::uint32_t* width,
                     std::uint32_t* height);
int rawshim_half_rgb(RawShimHandle* handle, std::uint8_t** pixels, std::uint32_t* width,
                     std::uint32_t* height, std::uint32_t* full_width, std::int32_t* full_height);
// The most memory a full (half = 0) or half-size (half = 1) demosaic of the
// open file takes: the unpacked sensor data, LibRaw's working image and the
// copies of the result. 0 for a null handle, and for a frame over the pixel
// limit, which the demosaic refuses before it allocates.
std::uint64_t rawshim_demosaic_bytes(const RawShimHandle* handle, int half);
// The most memory LibRaw may take for one file, in MiB (its own check).
void rawshim_set_memory_limit(RawShimHandle* handle, unsigned megabytes);
int rawshim_jpeg_thumb(RawShimHandle* handle, std::uint8_t** bytes, std::uint64_t* length,
                       std::int32_t* width, std::int32_t* height);
int rawshim_metadata(const RawShimHandle* handle, RawMetadata* out);
// Never null: "" for a null handle or an empty text.
const char* rawshim_last_error(const RawShimHandle* handle);
void rawshim_free(void* buffer);

}  // extern "C"
