// The develop passes in C++: the shared shader text (shaders/*.glsl) run
// over a pool of threads, row bands at a time, with every rgba16float store
// rounded to the nearest half float and every rgba8unorm store rounded half
// to even, as the device stores them. Built with -ffp-contract=off.
#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "manual_edit/gpu/compute_backend.h"
#include "manual_edit/gpu/half_float.h"
#include "manual_edit/gpu/shader_functions.h"
#include "manual_edit/gpu/shader_vector.h"
#include "shell/task_runtime.h"

namespace lumvane::manual_edit::gpu {
namespace {

using shader::ivec2;
using shader::vec4;

// Every half float's value, so a texel read is four look-ups.
const std::array<float, 65536>& half_values() {
  static const std::array<float, 65536> table = [] {
    std::array<float, 65536> t{};
    for (std::uint32_t h = 0; h < t.size(); ++h) t[h] = half_to_float(static_cast<std::uint16_t>(h));
    return t;
  }();
  return table;
}

// An rgba16float texture: 4 halves a texel, rows of `width` texels.
struct HalfPlane {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> texels;

  vec4 at(ivec2 p) const {
    const std::uint16_t* t = &texels[(std::size_t(p.y) * width + std::size_t(p.x)) * 4];
    const auto& value = half_values();
    return vec4(value[t[0]], value[t[1]], value[t[2]], value[t[3]]);
  }
  void store(ivec2 p, vec4 v) {
    std::uint16_t* t = &texels[(std::size_t(p.y) * width + std::size_t(p.x)) * 4];
    for (int c = 0; c < 4; ++c) t[c] = float_to_half(v[c]);
  }
};

std::uint8_t to_unorm8(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  return static_cast<std::uint8_t>(shader::roundEven(std::min(v, 1.0f) * 255.0f));
}

class ReferenceInput final : public InputTexture {
 public:
  explicit ReferenceInput(HalfPlane plane) : plane(std::move(plane)) {}
  HalfPlane plane;
};

class ReferenceResources final : public PassResources {
 public:
  ReferenceResources(std::uint32_t width, std::uint32_t height) : width(width), height(height) {
    for (HalfPlane& p : halves) p = HalfPlane{width, height, std::vector<std::uint16_t>(std::size_t{width} * height * 4)};
    output.resize(std::size_t{width} * height * 4);
  }
  std::uint32_t width;
  std::uint32_t height;
  std::array<HalfPlane, 5> halves;  // the four blurs, then the ping-pong texture
  std::vector<std::uint8_t> output;  // rgba8unorm
};

HalfPlane& half_texture(ReferenceResources& r, WorkTexture t) { return r.halves[static_cast<std::size_t>(t)]; }

namespace shader_kernels {
using namespace shader;

// The blur shader's kernel over one source texture; the weights are
// tabulated once per pass from the same gaussian_weight.
struct BlurKernel {
  const HalfPlane* source_plane;
  int radius_;
  std::vector<float> weights;

  BlurKernel(const HalfPlane& source, int radius) : source_plane(&source), radius_(radius) {
    for (int o = -radius; o <= radius; ++o) weights.push_back(gaussian_weight(o, radius));
  }
  vec4 blur_source(ivec2 p) { return source_plane->at(p); }
  float tap_weight(int o, int) { return weights[std::size_t(o + radius_)]; }
#include "manual_edit/gpu/shaders/blur_kernel.glsl"
};

// The image-processing shader's frame for one tile.
struct PixelKernel {
  const AllAdjustments& adjustments;
  const HalfPlane& input;
  const std::array<HalfPlane, 5>& blurs;

  vec4 input_at(ivec2 p) { return input.at(p); }
  ivec2 input_size() { return ivec2(int(input.width), int(input.height)); }
  vec4 blur_at(int which, ivec2 p) { return blurs[std::size_t(which)].at(p); }
  // No table is loaded: the placeholder the device binds, one zero texel.
  ivec3 lut_size() { return ivec3(1, 1, 1); }
  vec3 lut_texel(ivec3) { return vec3(0.0f); }
#include "manual_edit/gpu/shaders/lut_sampling.glsl"
#include "manual_edit/gpu/shaders/develop_pixel.glsl"
};

}  // namespace shader_kernels

class ReferenceBackend final : public ComputeBackend {
 public:
  explicit ReferenceBackend(std::size_t threads) : threads_(threads), pool_("develop-ref-", threads) {}

  // Larger than any photo the decoders accept along one side.
  std::uint32_t max_texture_dimension_2d() const override { return 65536; }
  bool is_lost() const override { return false; }
  void wait_idle(std::chrono::milliseconds) override {}

  Result<std::unique_ptr<PassResources>> create_pass_resources(std::uint32_t work_width,
                                                               std::uint32_t work_height) override {
    return std::unique_ptr<PassResources>(std::make_unique<ReferenceResources>(work_width, work_height));
  }

  Result<std::unique_ptr<InputTexture>> create_input_texture(std::uint32_t width, std::uint32_t height,
                                                             std::span<const std::uint16_t> texels) override {
    HalfPlane plane{width, height, std::vector<std::uint16_t>(texels.begin(), texels.end())};
    return std::unique_ptr<InputTexture>(std::make_unique<ReferenceInput>(std::move(plane)));
  }

  Status run_blur_pass(PassResources& resources, const InputTexture& input, WorkTexture target,
                       const BlurParams& params) override {
    auto& r = static_cast<ReferenceResources&>(resources);
    const HalfPlane& source = static_cast<const ReferenceInput&>(input).plane;
    HalfPlane& ping_pong = half_texture(r, WorkTexture::kPingPong);
    HalfPlane& out = half_texture(r, target);
    const int radius = static_cast<int>(params.radius);
    const int pw = static_cast<int>(params.input_width);
    const int ph = static_cast<int>(params.input_height);
    const ivec2 offset(static_cast<int>(params.tile_offset_x), static_cast<int>(params.tile_offset_y));
    for_rows(ph, [&](int y0, int y1) {
      shader_kernels::BlurKernel kernel(source, radius);
      for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < pw; ++x) {
          ping_pong.store(ivec2(x, y), kernel.horizontal_blur_texel(ivec2(x, y) + offset, radius, int(source.width)));
        }
      }
    });
    for_rows(ph, [&](int y0, int y1) {
      shader_kernels::BlurKernel kernel(ping_pong, radius);
      for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < pw; ++x) out.store(ivec2(x, y), kernel.vertical_blur_texel(ivec2(x, y), radius, ph));
      }
    });
    return Status::ok();
  }

  Status run_tile_pass(PassResources& resources, const InputTexture& input, const AllAdjustments& record,
                       std::uint32_t pw, std::uint32_t ph) override {
    auto& r = static_cast<ReferenceResources&>(resources);
    const HalfPlane& source = static_cast<const ReferenceInput&>(input).plane;
    // Columns and rows past the photo are left as they were, as the shader leaves them.
    const int width = static_cast<int>(std::min(pw, source.width - record.tile_offset_x));
    const int height = static_cast<int>(std::min(ph, source.height - record.tile_offset_y));
    for_rows(height, [&](int y0, int y1) {
      shader_kernels::PixelKernel kernel{record, source, r.halves};
      for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < width; ++x) {
          const vec4 c = kernel.develop_pixel(ivec2(x, y));
          std::uint8_t* t = &r.output[(std::size_t(y) * r.width + std::size_t(x)) * 4];
          for (int k = 0; k < 4; ++k) t[k] = to_unorm8(c[k]);
        }
      }
    });
    return Status::ok();
  }

  Result<std::vector<std::uint8_t>> read_texture_region(PassResources& resources, WorkTexture texture,
                                                        std::uint32_t pw, std::uint32_t ph) override {
    auto& r = static_cast<ReferenceResources&>(resources);
    const bool output = texture == WorkTexture::kTileOutput;
    const std::size_t texel = output ? 4 : 8;
    const auto* bytes = output ? r.output.data()
                               : reinterpret_cast<const std::uint8_t*>(half_texture(r, texture).texels.data());
    std::vector<std::uint8_t> out(std::size_t{pw} * ph * texel);
    for (std::uint32_t y = 0; y < ph; ++y) {
      std::memcpy(&out[y * pw * texel], bytes + std::size_t{y} * r.width * texel, pw * texel);
    }
    return out;
  }

 private:
  // band(y0, y1) over [0, rows) in bands, on the pool; returns when all ran.
  template <class Band>
  void for_rows(int rows, const Band& band) {
    if (rows <= 0) return;
    const int bands = std::min(rows, static_cast<int>(threads_) * 4);
    for (int b = 0; b < bands; ++b) {
      const int y0 = static_cast<int>(std::int64_t{rows} * b / bands);
      const int y1 = static_cast<int>(std::int64_t{rows} * (b + 1) / bands);
      pool_.post([&band, y0, y1] { band(y0, y1); });
    }
    pool_.wait_idle();
  }

  std::size_t threads_;
  shell::WorkerPool pool_;
};

}  // namespace

Result<std::unique_ptr<ComputeBackend>> create_reference_backend() {
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  try {
    return std::unique_ptr<ComputeBackend>(std::make_unique<ReferenceBackend>(threads));
  } catch (const std::system_error& e) {
    return Error{e.what()};
  }
}

}  // namespace lumvane::manual_edit::gpu
