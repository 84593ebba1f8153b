/*
 * Develops a photo's colours and tones through a chain of three steps: the slot's GPU backend,
 * then the slot's reference backend, then cpu_develop. develop_on_gpu creates the backend context
 * on first use and latches init_failed on a failed creation or a lost device, so later calls
 * return at once without touching the device. develop_image calls it first and logs only the first
 * fallback of the process. It then tries the reference, whose context is also created lazily. The
 * slot's flags change without any lock here, so the caller's hold of the slot mutex is what orders
 * them.
 */
#include "manual_edit/develop.h"

#include <atomic>
#include <string>

#include "base/debug_log.h"
#include "manual_edit/cpu_develop.h"

namespace lumvane::manual_edit {
namespace {

// The GPU passes on the CPU; an error leaves the tone adjustment to run.
Result<GpuDevelopResult> develop_on_reference(GpuDevelopSlot& slot, const thumbnails::RgbImage& image,
                                              std::optional<ImageIdentity> key, RenderQuality quality,
                                              const DevelopAdjustments& adjustments, bool is_raw) {
  if (!slot.reference) return Error{"no reference develop"};
  // reference_ready is set only after a successful creation, so a failed one is retried on the
  // next fallback; no failure is latched for the reference.
  if (!slot.reference_ready) {
    if (Status made = slot.reference->init_context(); !made) return made.error();
    slot.reference_ready = true;
  }
  return slot.reference->develop(quality, key, image, adjustments, is_raw);
}

}  // namespace

Result<DevelopOutput> develop_on_gpu(GpuDevelopSlot& slot, const thumbnails::RgbImage& image,
                                     std::optional<ImageIdentity> key, RenderQuality quality,
                                     const DevelopAdjustments& adjustments, bool is_raw) {
  if (slot.init_failed) return Error{"GPU previously failed to initialize"};
  if (!slot.context_ready) {
    // A missing backend becomes an error with empty text, so it takes the same path as a failed
    // creation and latches init_failed.
    Status made = slot.backend ? slot.backend->init_context() : Status(Error{""});
    if (!made) {
      slot.init_failed = true;
      return Error{made.message().empty() ? "GPU context missing after init" : made.message()};
    }
    slot.context_ready = true;
  }
  auto developed = slot.backend->develop(quality, key, image, adjustments, is_raw);
  // An ordinary pipeline error leaves init_failed clear, so the next call tries the GPU again.
  if (!developed) {
    // A lost device fails every later call, each after its own wait.
    if (slot.backend->is_lost()) slot.init_failed = true;
    return developed.error();
  }
  // The false marks this as no CPU fallback.
  return DevelopOutput{std::move(developed->image), false, developed->upload_ms, developed->gpu_run_ms,
                       developed->cache_hit};
}

DevelopOutput develop_image(GpuDevelopSlot& slot, const thumbnails::RgbImage& image, std::optional<ImageIdentity> key,
                            RenderQuality quality, const DevelopAdjustments& adjustments, bool is_raw) {
  auto gpu = develop_on_gpu(slot, image, key, quality, adjustments, is_raw);
  if (gpu) return std::move(*gpu);
  // One flag shared by every slot and thread; exchange returns the old value, so only one caller
  // logs, even under a race.
  static std::atomic<bool> fallback_logged{false};
  if (!fallback_logged.exchange(true)) {
    base::push_debug_log("manual_edit: GPU unavailable, using CPU tone fallback (" + gpu.message() + ")");
  }
  // The reference's own error is dropped; a failure here only moves on to cpu_develop.
  if (auto reference = develop_on_reference(slot, image, key, quality, adjustments, is_raw)) {
    return DevelopOutput{std::move(reference->image), true, 0, 0, false};
  }
  // The last step ignores key, quality and is_raw.
  return DevelopOutput{to_edit_image(cpu_develop(image, adjustments)), true, 0, 0, false};
}

}  // namespace lumvane::manual_edit
