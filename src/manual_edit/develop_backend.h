// The GPU develop pipeline as the develop dispatch sees it, and the one slot
// that holds it. The pipeline itself (device, passes, input caches) lives
// behind GpuDevelopBackend: the Vulkan device, or the C++ reference of the
// same passes, which develops when no device can be made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/result.h"
#include "manual_edit/develop_settings.h"
#include "manual_edit/edit_image.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::manual_edit {

// The purpose of a develop; also picks the GPU input cache.
enum class RenderQuality : std::uint8_t { kInteractive = 0, kFull = 1, kZoom = 2 };

// Names a shared image a session keeps (base, draft, zoom source) for the
// input caches. Never reused within a run, so a freed image's identity cannot
// match a new one's.
using ImageIdentity = std::uint64_t;
ImageIdentity next_image_identity();

struct GpuDevelopResult {
  EditImage image;  // RGBA, the input's size
  double upload_ms = 0;
  double gpu_run_ms = 0;
  bool cache_hit = false;
};

// Every call happens under the slot's mutex, so implementations need no lock
// of their own.
class GpuDevelopBackend {
 public:
  virtual ~GpuDevelopBackend() = default;

  // Creates the device context. Error: which of adapter or device could not
  // be had (an empty text is allowed and reported as a missing context).
  virtual Status init_context() = 0;

  // REQUIRES: init_context succeeded. Develops the image with the global
  // settings only (local masks are never rendered here). The quality's input
  // texture is reused when `key` is given and equals the cached key at the
  // same size; otherwise the input is uploaded and the cache entry replaced.
  // Error: the failed upload, pass or read-back.
  virtual Result<GpuDevelopResult> develop(RenderQuality quality, std::optional<ImageIdentity> key,
                                           const thumbnails::RgbImage& image, const DevelopAdjustments& adjustments,
                                           bool is_raw) = 0;

  // Forgets the quality's cached input (its source image went away).
  virtual void drop_input_cache(RenderQuality quality) = 0;

  // True once the device is lost: no later develop can succeed on it.
  virtual bool is_lost() const { return false; }
};

// The passes on the best Vulkan device.
std::unique_ptr<GpuDevelopBackend> make_gpu_develop_backend();

// The same passes on the C++ reference (no device needed).
std::unique_ptr<GpuDevelopBackend> make_reference_develop_backend();

// The one GPU develop context of the program; callers hold the slot's mutex
// for the whole of a develop call.
struct GpuDevelopSlot {
  std::unique_ptr<GpuDevelopBackend> backend;
  bool context_ready = false;
  bool init_failed = false;  // set once (failed creation or lost device), never cleared
  // The fallback when the GPU cannot develop; none leaves the CPU tone
  // adjustment alone.
  std::unique_ptr<GpuDevelopBackend> reference;
  bool reference_ready = false;
};

}  // namespace lumvane::manual_edit
