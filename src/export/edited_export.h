// The export of one photo with an edit rendered into it, as an open edit
// session asks for it: "<stem>_edited.<ext>" beside the photo or in a chosen
// folder, at the size the settings give.
#pragma once

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "export/export_settings.h"
#include "export/saved_edits.h"

namespace lumvane::exporting {

inline constexpr std::string_view kEditedSuffix = "_edited";

// Decodes the photo for export (the settings' decode budget, widened by the
// edit's crop), renders `edit` into it with `render`, resizes and encodes it;
// type original copies the photo unchanged under its own stem and extension
// instead. Without a destination the file goes beside the photo. The name is
// taken by creating the file exclusively (the next number when taken) and the
// image is renamed over it, so no file is ever overwritten and a failure
// leaves none. Errors: "Export format <type> is not available yet" (nothing
// created), "Cannot create export folder <folder>: <text>", or the texts of
// the loader, `render`, the copy and the encoder. Thread-safe.
Result<std::filesystem::path> export_edited_photo(const std::filesystem::path& photo, const nlohmann::json& edit,
                                                  const ExportSettingsDto& settings,
                                                  const std::optional<std::filesystem::path>& destination,
                                                  const EditRenderer& render);

}  // namespace lumvane::exporting
