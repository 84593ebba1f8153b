#include "manual_edit/develop_backend.h"

#include <atomic>

namespace lumvane::manual_edit {
namespace {

constexpr const char* kNoPipeline = "no GPU develop pipeline in this build";

class UnavailableBackend final : public GpuDevelopBackend {
 public:
  Status init_context() override { return Error{kNoPipeline}; }
  Result<GpuDevelopResult> develop(RenderQuality, std::optional<ImageIdentity>, const thumbnails::RgbImage&,
                                   const DevelopAdjustments&, bool) override {
    return Error{kNoPipeline};
  }
  void drop_input_cache(RenderQuality) override {}
};

}  // namespace

ImageIdentity next_image_identity() {
  static std::atomic<ImageIdentity> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::unique_ptr<GpuDevelopBackend> make_gpu_develop_backend() { return std::make_unique<UnavailableBackend>(); }

}  // namespace lumvane::manual_edit
