// What the develop passes need of a compute device, so that the host pass
// code (tiling, caches, parameters, read-back) is written once and runs on
// Vulkan or on the C++ reference. A backend runs the blur and image-
// processing kernels of shaders/ with the bindings those shaders declare.
// Not thread-safe: the develop slot's mutex serialises every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"
#include "manual_edit/gpu/adjustment_record.h"

namespace lumvane::manual_edit::gpu {

// The blur shader's uniform record.
struct BlurParams {
  std::uint32_t radius = 1;
  std::uint32_t tile_offset_x = 0;  // px0
  std::uint32_t tile_offset_y = 0;  // py0
  std::uint32_t input_width = 0;    // pw
  std::uint32_t input_height = 0;   // ph
  std::uint32_t pad[3] = {};
};
static_assert(sizeof(BlurParams) == 32);

// The textures a tile's passes write. The four blurs are rgba16float, like
// the ping-pong texture; the tile output is rgba8unorm.
enum class WorkTexture { kSharpnessBlur, kTonalBlur, kClarityBlur, kStructureBlur, kPingPong, kTileOutput };

// The photo as uploaded: rgba16float, the photo's size. Owned by an input
// slot; outlives no backend.
class InputTexture {
 public:
  virtual ~InputTexture() = default;
};

// Pipelines, parameter buffers, placeholders and work textures, built for
// one work-texture size. Owned by the pipeline cache.
class PassResources {
 public:
  virtual ~PassResources() = default;
};

class ComputeBackend {
 public:
  virtual ~ComputeBackend() = default;

  virtual std::uint32_t max_texture_dimension_2d() const = 0;

  // True once the device is lost (or hung past the read-back limit): no
  // later call can succeed.
  virtual bool is_lost() const = 0;

  // Waits up to `limit` for outstanding work; the outcome is ignored.
  virtual void wait_idle(std::chrono::milliseconds limit) = 0;

  // Work textures of work_width x work_height.
  virtual Result<std::unique_ptr<PassResources>> create_pass_resources(std::uint32_t work_width,
                                                                       std::uint32_t work_height) = 0;

  // `texels`: width x height x 4 half floats, rows packed.
  virtual Result<std::unique_ptr<InputTexture>> create_input_texture(std::uint32_t width, std::uint32_t height,
                                                                     std::span<const std::uint16_t> texels) = 0;

  // The horizontal then the vertical blur of the padded tile `params`
  // describes, into `target` (one of the four blur textures).
  virtual Status run_blur_pass(PassResources& resources, const InputTexture& input, WorkTexture target,
                               const BlurParams& params) = 0;

  // The image-processing shader over pw x ph pixels of the tile output;
  // `record` carries the tile's offsets.
  virtual Status run_tile_pass(PassResources& resources, const InputTexture& input, const AllAdjustments& record,
                               std::uint32_t pw, std::uint32_t ph) = 0;

  // Waits for every pass so far, then the region (0, 0)-(pw, ph) of a work
  // texture, rows tightly packed. Errors: "Failed while polling mapped GPU
  // buffer: ...", "Failed receiving GPU map result: ..." or the mapping's own.
  virtual Result<std::vector<std::uint8_t>> read_texture_region(PassResources& resources, WorkTexture texture,
                                                                std::uint32_t pw, std::uint32_t ph) = 0;
};

// The Vulkan device: the best adapter (discrete, integrated, virtual, then
// CPU). Errors: "Failed to find a Vulkan adapter (GPU required for Manual
// Edit): ..." and "Failed to create Vulkan device (GPU required for Manual
// Edit): ...".
Result<std::unique_ptr<ComputeBackend>> create_vulkan_backend();

// The C++ reference: the same shader text on a pool of threads, with
// rgba16float stores rounded to the nearest half float (ties to even).
// Error: the system's text when its threads cannot start.
Result<std::unique_ptr<ComputeBackend>> create_reference_backend();

}  // namespace lumvane::manual_edit::gpu
