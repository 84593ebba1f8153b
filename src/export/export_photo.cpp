// The export of one photo, run by a batch worker.
#include <chrono>
#include <cmath>

#include "cull/xmp/sidecar_copy.h"
#include "export/export_encode.h"
#include "export/export_engine_internal.h"
#include "export/export_source.h"
#include "export/output_names.h"
#include "thumbnails/image_resize.h"

namespace lumvane::exporting {
namespace {

using Clock = std::chrono::steady_clock;

// Steady-clock milliseconds since start, truncated by duration_cast.
std::uint64_t ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A missing, null or non-numeric member reads as 0, which crop_factor_of treats as no usable crop.
double number_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Renders the saved edit on the edit-apply thread and waits for the answer.
Result<RenderedEdit> apply_saved_edit(const base::Sender<ExportApplyJob>& apply, thumbnails::RgbImage image,
                                      const nlohmann::json& settings) {
  // Each call makes a fresh reply channel and sends a copy of the settings. It blocks this worker
  // until its render is answered, so renders from all workers run one after another. A failed
  // send, or a reply channel closed without an answer, both give kEditApplyStopped.
  auto [reply, answer] = base::make_channel<Result<RenderedEdit>>();
  if (!apply.send(ExportApplyJob{std::move(image), settings, std::move(reply)})) return Error{kEditApplyStopped};
  std::optional<Result<RenderedEdit>> rendered = answer.recv();
  if (!rendered) return Error{kEditApplyStopped};
  return std::move(*rendered);
}

}  // namespace

// With unit "%" the values are divided by 100. Otherwise both must already lie in (0, 1]. Example:
// width 50% and height 25% give 0.5 and 0.25; the larger, 0.5, gives a factor of 2. A width and
// height of 5% would give 20, which is capped at 16.
double crop_factor_of(const nlohmann::json& settings) {
  if (!settings.is_object()) return 1;
  auto crop = settings.find("crop");
  if (crop == settings.end() || !crop->is_object()) return 1;
  double w = number_member(*crop, "width");
  double h = number_member(*crop, "height");
  auto unit = crop->find("unit");
  if (unit != crop->end() && unit->is_string() && unit->get_ref<const std::string&>() == "%") {
    w /= 100;
    h /= 100;
  } else if (!(w > 0 && w <= 1 && h > 0 && h <= 1)) {
    return 1;  // a crop in pixels says nothing of the fraction kept
  }
  // The larger side is used, so the budget grows only as far as the less-cropped side needs. An m
  // of 0, 1 or a non-finite value gives 1.
  const double m = std::max(w, h);
  if (std::isfinite(m) && m > 0 && m < 1) return std::min(1 / m, 16.0);
  return 1;
}

thumbnails::RgbImage resize_for_export(thumbnails::RgbImage image, const ExportSettingsDto& settings) {
  const auto [w, h] = export_target_dimensions(image.width, image.height, settings);
  if (w == image.width && h == image.height) return image;
  // Box averaging is used when the source has at least four times the target's pixels. 6000x4000
  // (24M) to 2048x1365 (about 2.8M) qualifies; 4000x3000 (12M) to 2048x1536 (about 3.1M, times
  // four is 12.6M) uses the triangle filter. The products are taken in 64 bits so they cannot
  // overflow.
  if (std::uint64_t{image.width} * image.height >= 4 * (std::uint64_t{w} * h)) {
    return thumbnails::resize_area(image, w, h);
  }
  return thumbnails::resize_triangle(image, w, h);
}

Result<ExportedPhoto> export_one_photo(const std::string& path_text, const ExportSettingsDto& settings,
                                       const std::filesystem::path& folder, const SavedEdits& edits,
                                       const ExportAdmission& admit, const base::Sender<ExportApplyJob>& apply) {
  const Clock::time_point start = Clock::now();
  if (is_refused_export_type(settings.image_type)) return export_format_unavailable_error(settings.image_type);
  // An empty admit hook admits every path. A refusal fails the photo with the hook's text before
  // its name is reserved or any file is read.
  if (admit) {
    if (Status s = admit(path_text); !s) return s.error();
  }
  const std::filesystem::path path(path_text);
  const bool original = settings.image_type == ExportImageType::kOriginal;
  // An original's sidecar name must be free too: a stale sidecar there would
  // give the copy someone else's ratings.
  const ReservedOutput out =
      reserve_output_path(folder, export_stem(path), export_extension(settings.image_type, path),
                          original ? SidecarCompanion::kSidecar : SidecarCompanion::kNone);
  ExportedPhoto r;
  r.output_path = out.path();

  // An original skips the saved edit, decoding and resizing. Its copy time is reported as
  // encode_ms, and width and height stay 0.
  if (original) {
    const Clock::time_point copy_start = Clock::now();
    // The sidecar carries the culling user's ratings and the saved edit.
    if (Status s = cull::copy_sidecar_to_export(path, out.path()); !s) return s.error();
    r.source = "original";
    r.encode_ms = ms_since(copy_start);
    r.total_ms = ms_since(start);
    return r;
  }

  std::optional<nlohmann::json> saved;
  // With no find hook, no photo has a saved edit. An error from find fails the photo.
  if (edits.find) {
    auto found = edits.find(path);
    if (!found) return found.error();
    saved = std::move(*found);
  }
  const double crop_factor = saved ? crop_factor_of(*saved) : 1.0;
  // Passing the source JPEG through is only allowed for JPEG output with no saved edit, since
  // rendering an edit needs pixels.
  const PassThrough pass_through =
      !saved && settings.image_type == ExportImageType::kJpg ? PassThrough::kAllowed : PassThrough::kRefused;

  const Clock::time_point decode_start = Clock::now();
  auto source = load_export_source(path, settings, crop_factor, pass_through);
  if (!source) return source.error();
  r.decode_ms = ms_since(decode_start);

  // The source bytes are written unchanged, which skips rendering, resizing and encoding;
  // apply_path stays "skip".
  if (auto* jpeg = std::get_if<PassThroughJpeg>(&*source)) {
    const Clock::time_point write_start = Clock::now();
    if (Status s = write_export_bytes(out.path(), jpeg->bytes); !s) return s.error();
    r.source = "jpeg";
    r.width = jpeg->width;
    r.height = jpeg->height;
    r.encode_ms = ms_since(write_start);
    r.total_ms = ms_since(start);
    return r;
  }

  thumbnails::RgbImage image = std::move(std::get<thumbnails::RgbImage>(*source));
  const Clock::time_point apply_start = Clock::now();
  if (saved) {
    auto rendered = apply_saved_edit(apply, std::move(image), *saved);
    if (!rendered) return rendered.error();
    image = std::move(rendered->image);
    r.apply_path = std::move(rendered->path);
    r.edits = true;
  }
  // apply_ms is recorded even without a saved edit, when it only covers the check.
  r.apply_ms = ms_since(apply_start);

  const Clock::time_point resize_start = Clock::now();
  // Resizing comes after the edit, so a crop is applied before the image is sized. The decode
  // budget was widened by the crop factor so the cropped result can still reach the target size.
  image = resize_for_export(std::move(image), settings);
  r.resize_ms = ms_since(resize_start);

  const Clock::time_point encode_start = Clock::now();
  if (Status s = encode_export_image(image, out.path(), settings.image_type, settings.quality); !s) return s.error();
  r.encode_ms = ms_since(encode_start);
  r.width = image.width;
  r.height = image.height;
  r.total_ms = ms_since(start);
  return r;
}

}  // namespace lumvane::exporting
