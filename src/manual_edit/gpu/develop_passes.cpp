/*
 * Develops one image on a compute backend by tiles. process_and_readback rejects images over the
 * device's texture limit. It rebuilds the pipeline cache when the image exceeds its capacity, and
 * reuses the uploaded texture when the identity key and size match. It then splits the image with
 * plan_tiles. For each tile, run_tile renders four blurs and the image-processing pass over the
 * padded region, reads that region back, and copies only the unpadded core into the shared raster.
 * The backend calls run strictly in sequence, and the first failing one ends the develop with its
 * error.
 */
#include "manual_edit/gpu/develop_passes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "manual_edit/gpu/half_float.h"

namespace lumvane::manual_edit::gpu {
namespace {

using Clock = std::chrono::steady_clock;

// Index i pairs with kBlurBaseRadii[i], so the structure blur at index 3 is also the one
// tile_margin sizes the margin from.
constexpr WorkTexture kBlurTargets[4] = {WorkTexture::kSharpnessBlur, WorkTexture::kTonalBlur,
                                         WorkTexture::kClarityBlur, WorkTexture::kStructureBlur};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// For example, 1000 becomes 1024, 1024 stays 1024 and 0 stays 0.
std::uint32_t round_up_256(std::uint32_t v) { return (v + 255u) / 256u * 256u; }

Status build_cache(ComputeBackend& backend, std::optional<PipelineCache>& cache, std::uint32_t width,
                   std::uint32_t height) {
  backend.wait_idle(std::chrono::milliseconds(500));
  PipelineCache fresh;
  fresh.capacity_width = round_up_256(width);
  fresh.capacity_height = round_up_256(height);
  // Sized for the largest margin any image within the capacity can need.
  const std::uint32_t span = kTileSize + 2 * tile_margin(fresh.capacity_width, fresh.capacity_height);
  fresh.work_width = std::min(fresh.capacity_width, span);
  fresh.work_height = std::min(fresh.capacity_height, span);
  // If creation then fails, the cache stays empty and the next call tries again.
  cache.reset();  // the old resources go before the new ones are made
  auto resources = backend.create_pass_resources(fresh.work_width, fresh.work_height);
  if (!resources) return resources.error();
  fresh.resources = std::move(*resources);
  cache = std::move(fresh);
  return Status::ok();
}

Status upload(ComputeBackend& backend, InputSlot& slot, std::optional<ImageIdentity> key,
              const thumbnails::RgbImage& image) {
  // If creation fails, the slot has no texture, so the next call's cache_hit test fails and
  // uploads again.
  slot = InputSlot{};  // the earlier texture is released first
  auto texture = backend.create_input_texture(image.width, image.height, to_half_texels(image));
  if (!texture) return texture.error();
  slot = InputSlot{key, std::move(*texture), image.width, image.height};
  return Status::ok();
}

Status run_tile(ComputeBackend& backend, PipelineCache& cache, const InputTexture& input, const Tile& t,
                std::uint32_t width, std::uint32_t height, AllAdjustments& record, std::vector<std::uint8_t>& raster) {
  const std::uint32_t pw = t.px1 - t.px0;
  const std::uint32_t ph = t.py1 - t.py0;
  for (int i = 0; i < 4; ++i) {
    // The blur covers the padded tile, pw x ph from (px0, py0). Its radius depends on the whole
    // image size, not the tile size.
    BlurParams params{blur_radius(kBlurBaseRadii[i], width, height), t.px0, t.py0, pw, ph, {0, 0, 0}};
    if (Status blurred = backend.run_blur_pass(*cache.resources, input, kBlurTargets[i], params); !blurred) {
      return blurred;
    }
  }
  record.tile_offset_x = t.px0;
  record.tile_offset_y = t.py0;
  if (Status ran = backend.run_tile_pass(*cache.resources, input, record, pw, ph); !ran) return ran;
  auto rows = backend.read_texture_region(*cache.resources, WorkTexture::kTileOutput, pw, ph);
  if (!rows) return rows.error();
  const std::size_t core_bytes = std::size_t{t.x1 - t.x0} * 4;
  for (std::uint32_t i = 0; i < t.y1 - t.y0; ++i) {
    // The core starts (x0 - px0, y0 - py0) into the padded rows. For example, with px0 = 448, x0 =
    // 512 and pw = 640, row i of the core begins at ((y0 - py0 + i) * 640 + 64) * 4 in the
    // read-back and at ((y0 + i) * width + 512) * 4 in the raster.
    const std::size_t from = (std::size_t{t.y0 - t.py0 + i} * pw + (t.x0 - t.px0)) * 4;
    const std::size_t to = (std::size_t{t.y0 + i} * width + t.x0) * 4;
    std::memcpy(&raster[to], &(*rows)[from], core_bytes);
  }
  return Status::ok();
}

}  // namespace

std::uint32_t blur_radius(float base_radius, std::uint32_t width, std::uint32_t height) {
  // Scaled by the shorter side relative to 1080 and rounded up. For example, base 10 on a 4000 x
  // 3000 image gives ceil(10 * 2.78) = 28. The result is never below 1.
  const float scale = static_cast<float>(std::min(width, height)) / 1080.0f;
  return std::max(static_cast<std::uint32_t>(std::ceil(base_radius * scale)), 1u);
}

std::uint32_t tile_margin(std::uint32_t width, std::uint32_t height) {
  // Never smaller than kMinTileMargin, and it grows with the image's shorter side.
  return std::max(kMinTileMargin, blur_radius(kBlurBaseRadii[3], width, height));
}

std::vector<Tile> plan_tiles(std::uint32_t width, std::uint32_t height, std::uint32_t margin) {
  std::vector<Tile> tiles;
  for (std::uint32_t y0 = 0; y0 < height; y0 += kTileSize) {
    for (std::uint32_t x0 = 0; x0 < width; x0 += kTileSize) {
      const std::uint32_t x1 = std::min(x0 + kTileSize, width);
      const std::uint32_t y1 = std::min(y0 + kTileSize, height);
      // The x0 > margin test keeps the unsigned subtraction from wrapping at the left and top
      // edges. The padding is clipped at the right and bottom, and edge tiles are smaller than
      // kTileSize. A zero width or height gives no tiles.
      tiles.push_back(Tile{x0, x1, y0, y1, x0 > margin ? x0 - margin : 0, std::min(x1 + margin, width),
                           y0 > margin ? y0 - margin : 0, std::min(y1 + margin, height)});
    }
  }
  return tiles;
}

std::vector<std::uint16_t> to_half_texels(const thumbnails::RgbImage& image) {
  std::array<std::uint16_t, 256> level{};
  // One table of 256 half floats replaces a conversion per channel. Level 255 maps to exactly 1.0.
  for (int v = 0; v < 256; ++v) level[v] = float_to_half(static_cast<float>(v) / 255.0f);
  const std::uint16_t one = float_to_half(1.0f);
  // Three bytes per input pixel become four halves, with alpha always 1.
  const std::size_t n = std::size_t{image.width} * image.height;
  std::vector<std::uint16_t> texels(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    texels[i * 4 + 0] = level[image.pixels[i * 3 + 0]];
    texels[i * 4 + 1] = level[image.pixels[i * 3 + 1]];
    texels[i * 4 + 2] = level[image.pixels[i * 3 + 2]];
    texels[i * 4 + 3] = one;
  }
  return texels;
}

Result<GpuDevelopResult> process_and_readback(ComputeBackend& backend, std::optional<PipelineCache>& cache,
                                              InputSlot& slot, std::optional<ImageIdentity> key,
                                              const thumbnails::RgbImage& image, const AllAdjustments& record) {
  const std::uint32_t w = image.width;
  const std::uint32_t h = image.height;
  const std::uint32_t limit = backend.max_texture_dimension_2d();
  if (w > limit || h > limit) {
    return Error{"Image " + std::to_string(w) + "x" + std::to_string(h) + " exceeds GPU max texture dimension " +
                 std::to_string(limit)};
  }
  if (!cache || cache->capacity_width < w || cache->capacity_height < h) {
    if (Status built = build_cache(backend, cache, w, h); !built) return built.error();
  }

  const auto upload_start = Clock::now();
  // Reuse needs a key. With no key, the image is uploaded on every call.
  const bool cache_hit = key && slot.texture && slot.key == key && slot.width == w && slot.height == h;
  if (!cache_hit) {
    if (Status uploaded = upload(backend, slot, key, image); !uploaded) return uploaded.error();
  }
  // Measured even on a cache hit, when it covers only the check.
  const double upload_ms = ms_since(upload_start);
  const auto run_start = Clock::now();

  const std::uint64_t bytes = std::uint64_t{w} * h * 4;
  // For example, 40000 x 30000 x 4 = 4.8e9 bytes exceeds the uint32 range and is refused before
  // allocation.
  if (bytes > std::numeric_limits<std::uint32_t>::max()) return Error{"GPU readback size mismatch"};
  std::vector<std::uint8_t> raster(static_cast<std::size_t>(bytes));
  // A copy, because run_tile writes the tile offsets into it and `record` is const.
  AllAdjustments tile_record = record;
  for (const Tile& tile : plan_tiles(w, h, tile_margin(w, h))) {
    if (Status ran = run_tile(backend, *cache, *slot.texture, tile, w, h, tile_record, raster); !ran) {
      return ran.error();
    }
  }
  return GpuDevelopResult{EditImage{w, h, 4, std::move(raster)}, upload_ms, ms_since(run_start), cache_hit};
}

}  // namespace lumvane::manual_edit::gpu
