// How the export engine reaches a photo's saved edit: the edit sidecars and
// the develop pipeline live above this layer, so the application hands both
// services in.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::exporting {

// An image with a saved edit rendered into it, and how it was rendered
// ("gpu" or "cpu").
struct RenderedEdit {
  thumbnails::RgbImage image;
  std::string path;
};

// Renders saved develop settings into an upright decoded image. One per
// batch, made and called on the batch's edit-apply thread only, so the
// develop context it holds is used by one thread. Throwing ends that thread.
using EditRenderer = std::function<Result<RenderedEdit>(const nlohmann::json& settings, thumbnails::RgbImage image)>;

struct SavedEdits {
  // The photo's saved develop settings; none when it has no saved edit. An
  // error fails the photo with its text. Called by several workers at once.
  // Empty: no photo has a saved edit.
  std::function<Result<std::optional<nlohmann::json>>(const std::filesystem::path& photo)> find;
  // Makes the batch's renderer when its first edited photo arrives.
  std::function<EditRenderer()> start_renderer;
};

}  // namespace lumvane::exporting
