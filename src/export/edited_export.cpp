/*
 * Exports one edited photo. First it settles the output folder, which is the given destination or
 * else the photo's own folder. Type original then copies the file unchanged. Any other type
 * decodes the photo, renders the edit, resizes and encodes it. Both paths claim their output name
 * through claim_output_file and call keep() only after the content is written; every earlier
 * return leaves the claim unkept.
 */
#include "export/edited_export.h"

#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "base/file_io.h"
#include "cull/xmp/sidecar_copy.h"
#include "export/export_encode.h"
#include "export/export_engine.h"
#include "export/export_source.h"
#include "export/output_names.h"

namespace lumvane::exporting {
namespace {

namespace fs = std::filesystem;

// A given destination always wins. Example: a bare "IMG.CR2" has an empty parent, so it exports to
// ".".
fs::path output_folder(const fs::path& photo, const std::optional<fs::path>& destination) {
  if (destination) return *destination;
  const fs::path parent = photo.parent_path();
  // An empty path or a root has no folder of its own.
  if (parent.empty() || parent == photo) return ".";
  return parent;
}

// The error text names the folder and includes the system's reason.
Status create_output_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error{"Cannot create export folder " + folder.string() + ": " + base::io_error(ec.value()).message};
  return Status::ok();
}

Result<fs::path> copy_original(const fs::path& photo, const fs::path& folder) {
  if (Status s = create_output_folder(folder); !s) return s.error();
  // The original keeps its own stem and extension, with no edited suffix.
  auto out = claim_output_file(folder, export_stem(photo), export_extension(ExportImageType::kOriginal, photo));
  if (!out) return out.error();
  if (Status s = cull::copy_original_file(photo, out->path()); !s) return s.error();
  out->keep();
  return out->path();
}

}  // namespace

Result<fs::path> export_edited_photo(const fs::path& photo, const nlohmann::json& edit,
                                     const ExportSettingsDto& settings, const std::optional<fs::path>& destination,
                                     const EditRenderer& render) {
  // Refused types are turned away before any folder or file is created.
  if (is_refused_export_type(settings.image_type)) return export_format_unavailable_error(settings.image_type);
  const fs::path folder = output_folder(photo, destination);
  if (settings.image_type == ExportImageType::kOriginal) return copy_original(photo, folder);

  // Decoded for export, not taken from the session's preview-sized base: a
  // full-size export must have the photo's own resolution. Crops and masks
  // are relative, so they apply unchanged.
  auto source = load_export_source(photo, settings, crop_factor_of(edit), PassThrough::kRefused);
  if (!source) return source.error();
  // The load asks for PassThrough::kRefused, and this guard turns any non-pixel result into an
  // error rather than rendering it.
  auto* decoded = std::get_if<thumbnails::RgbImage>(&*source);
  if (!decoded) return Error{"Decoded photo had no pixels"};
  auto rendered = render(edit, std::move(*decoded));
  if (!rendered) return rendered.error();
  // The folder is created only after rendering succeeds, so a failed render leaves no new folder.
  if (Status s = create_output_folder(folder); !s) return s.error();
  const thumbnails::RgbImage image = resize_for_export(std::move(rendered->image), settings);

  auto out = claim_output_file(folder, export_stem(photo) + std::string(kEditedSuffix),
                               export_extension(settings.image_type, photo));
  if (!out) return out.error();
  if (Status s = encode_export_image(image, out->path(), settings.image_type, settings.quality); !s) return s.error();
  out->keep();
  return out->path();
}

}  // namespace lumvane::exporting
