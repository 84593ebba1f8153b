// A photo decoded for export, rendered with saved or session settings: the
// develop at full quality, then the masks and the geometry. Used by the
// export engine's edit-apply thread and by session exports.
#pragma once


#include "base/result.h"
#include "manual_edit/develop_settings.h"
#include "manual_edit/edit_state.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::manual_edit {

struct ExportRender {
  thumbnails::RgbImage image;  // upright, framed by the settings' geometry
  bool cpu_fallback = false;   // developed by the CPU fallback, not the GPU
};

// Develops `image` with no cache key (an earlier upload is never reused),
// holding the slot's lock for the develop only. Thread-safe.
Result<ExportRender> render_edit_for_export(SharedGpuSlot& slot, const DevelopAdjustments& adjustments,
                                            const thumbnails::RgbImage& image, bool is_raw);

}  // namespace lumvane::manual_edit
