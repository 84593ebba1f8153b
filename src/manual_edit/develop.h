// The one entry point through which every render of an edited photo is
// developed: the GPU pipeline of the slot, or the CPU tone fallback when the
// GPU cannot be used. Colours and tones only: callers apply masks and
// geometry to the result.
#pragma once

#include <optional>

#include "base/result.h"
#include "manual_edit/develop_backend.h"
#include "manual_edit/develop_settings.h"
#include "manual_edit/edit_image.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::manual_edit {

struct DevelopOutput {
  EditImage image;  // the input's size: RGBA from the GPU, RGB from the CPU
  bool cpu_fallback = false;
  double upload_ms = 0;
  double gpu_run_ms = 0;
  bool cache_hit = false;
};

// REQUIRES: the caller holds the slot's mutex for the whole call. `key`
// names a shared image the caller keeps, so the GPU can reuse its upload;
// one-off renders pass none. Never fails: a GPU failure falls back to the
// slot's reference develop (the same passes on the CPU), or, should that
// fail too, to the CPU tone adjustment; the result says cpu_fallback, and the
// first fallback of the process logs "manual_edit: GPU unavailable, using CPU
// tone fallback (<error>)".
DevelopOutput develop_image(GpuDevelopSlot& slot, const thumbnails::RgbImage& image, std::optional<ImageIdentity> key,
                            RenderQuality quality, const DevelopAdjustments& adjustments, bool is_raw);

// The GPU path alone. Makes the context on first use; a failed creation
// marks the slot for good. Errors: "GPU previously failed to initialize",
// the creation's text ("GPU context missing after init" when it gave none),
// or the pipeline's text (the next call tries the GPU again, unless the
// device is lost: that marks the slot failed too).
Result<DevelopOutput> develop_on_gpu(GpuDevelopSlot& slot, const thumbnails::RgbImage& image,
                                     std::optional<ImageIdentity> key, RenderQuality quality,
                                     const DevelopAdjustments& adjustments, bool is_raw);

}  // namespace lumvane::manual_edit
