// The develop passes as one host procedure over any compute backend: the
// size check, the pipeline cache, the input slots, the tile walk with its
// blur and image-processing passes, and the read-back into one raster.
// Not thread-safe: runs under the develop slot's mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "manual_edit/develop_backend.h"
#include "manual_edit/gpu/adjustment_record.h"
#include "manual_edit/gpu/compute_backend.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::manual_edit::gpu {

inline constexpr std::uint32_t kTileSize = 2048;
inline constexpr std::uint32_t kMinTileMargin = 128;

// Base radii of the four blurs, sharpness to structure.
inline constexpr float kBlurBaseRadii[4] = {1.0f, 3.5f, 8.0f, 40.0f};

// max(ceil(base x min(w, h) / 1080), 1).
std::uint32_t blur_radius(float base_radius, std::uint32_t width, std::uint32_t height);

// The vertical blur repeats a padded tile's edge row, so the margin is at
// least the largest radius: with the fixed 128, photos whose short side is
// above 3456 px would show structure seams at every tile border.
std::uint32_t tile_margin(std::uint32_t width, std::uint32_t height);

struct Tile {
  std::uint32_t x0, x1, y0, y1;      // the core, kept
  std::uint32_t px0, px1, py0, py1;  // with the margin, computed
};

// Rows top to bottom, columns left to right.
std::vector<Tile> plan_tiles(std::uint32_t width, std::uint32_t height, std::uint32_t margin);

// DevelopPipelineCache: resources for images up to capacity.
struct PipelineCache {
  std::uint32_t capacity_width = 0;  // multiples of 256
  std::uint32_t capacity_height = 0;
  std::uint32_t work_width = 0;  // the largest padded tile
  std::uint32_t work_height = 0;
  std::unique_ptr<PassResources> resources;
};

// InputTextureSlot: the last image uploaded through it.
struct InputSlot {
  std::optional<ImageIdentity> key;
  std::unique_ptr<InputTexture> texture;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Develops `image` with `record` (whose tile offsets it sets per tile).
// Rebuilds `cache` when the image exceeds its capacity (to the image's size
// rounded up to 256, not the larger of old and new); reuses the slot's
// upload when `key` equals its key at the same size. Errors: "Image WxH
// exceeds GPU max texture dimension M", "GPU readback size mismatch", or the
// backend's text of the failing step; the cache and slot stay usable.
Result<GpuDevelopResult> process_and_readback(ComputeBackend& backend, std::optional<PipelineCache>& cache,
                                              InputSlot& slot, std::optional<ImageIdentity> key,
                                              const thumbnails::RgbImage& image, const AllAdjustments& record);

// The image as rgba16float texels: each channel / 255 as a half float,
// alpha 1.
std::vector<std::uint16_t> to_half_texels(const thumbnails::RgbImage& image);

}  // namespace lumvane::manual_edit::gpu
