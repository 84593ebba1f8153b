// The develop backends of this build: the passes on the Vulkan device, and
// the same passes on the C++ reference, the fallback when no device exists.
#include <array>
#include <memory>
#include <optional>

#include "manual_edit/develop_backend.h"
#include "manual_edit/gpu/adjustments_from_json.h"
#include "manual_edit/gpu/develop_passes.h"

namespace lumvane::manual_edit {
namespace {

using ComputeFactory = Result<std::unique_ptr<gpu::ComputeBackend>> (*)();

class PassDevelopBackend final : public GpuDevelopBackend {
 public:
  explicit PassDevelopBackend(ComputeFactory factory) : factory_(factory) {}

  Status init_context() override {
    auto made = factory_();
    if (!made) return made.error();
    compute_ = std::move(*made);
    return Status::ok();
  }

  Result<GpuDevelopResult> develop(RenderQuality quality, std::optional<ImageIdentity> key,
                                   const thumbnails::RgbImage& image, const DevelopAdjustments& adjustments,
                                   bool is_raw) override {
    // 45 KB: kept off the stack of whichever thread develops.
    auto record = std::make_unique<gpu::AllAdjustments>(gpu::develop_record(adjustments, is_raw));
    return gpu::process_and_readback(*compute_, cache_, slots_[static_cast<std::size_t>(quality)], key, image,
                                     *record);
  }

  void drop_input_cache(RenderQuality quality) override { slots_[static_cast<std::size_t>(quality)] = {}; }

  bool is_lost() const override { return compute_ && compute_->is_lost(); }

 private:
  ComputeFactory factory_;
  // Declared before the cache and the slots, whose resources it must outlive.
  std::unique_ptr<gpu::ComputeBackend> compute_;
  std::optional<gpu::PipelineCache> cache_;
  std::array<gpu::InputSlot, 3> slots_;
};

}  // namespace

std::unique_ptr<GpuDevelopBackend> make_gpu_develop_backend() {
  return std::make_unique<PassDevelopBackend>(&gpu::create_vulkan_backend);
}

std::unique_ptr<GpuDevelopBackend> make_reference_develop_backend() {
  return std::make_unique<PassDevelopBackend>(&gpu::create_reference_backend);
}

}  // namespace lumvane::manual_edit
