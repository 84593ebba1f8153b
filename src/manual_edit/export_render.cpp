/*
 * Renders a photo for export: one full-quality develop under the slot lock, then crop geometry and
 * conversion to RGB after the lock is released. The CPU-fallback flag is passed through from the
 * develop output.
 */
#include "manual_edit/export_render.h"

#include <mutex>
#include <optional>

#include "manual_edit/crop_geometry.h"
#include "manual_edit/develop.h"

namespace lumvane::manual_edit {

Result<ExportRender> render_edit_for_export(SharedGpuSlot& slot, const DevelopAdjustments& adjustments,
                                            const thumbnails::RgbImage& image, bool is_raw) {
  DevelopOutput developed;
  {
    std::lock_guard gpu(slot.mu);
    developed = develop_image(slot.slot, image, std::nullopt, RenderQuality::kFull, adjustments, is_raw);
  }
  return ExportRender{to_rgb(apply_crop_geometry(developed.image, adjustments)), developed.cpu_fallback};
}

}  // namespace lumvane::manual_edit
