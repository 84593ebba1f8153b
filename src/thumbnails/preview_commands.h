// The bodies of update_thumbnail_queue and request_loupe_preview_cmd, with
// their request records. Each runs the access check it is handed before it
// reads a file or makes a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "thumbnails/preview_workers.h"

namespace lumvane::thumbnails {

// Succeeds only when every path is a photo of the album and the album is
// the signed-in user's; its error text is the command's answer.
using PhotoAccessCheck = std::function<Status(std::int64_t album_id, const std::vector<std::string>& file_paths)>;

struct UpdateThumbnailQueueRequest {
  std::int64_t album_id = 0;
  std::vector<std::string> paths;
};

struct RequestLoupePreviewRequest {
  std::int64_t album_id = 0;
  std::string file_path;
  std::string tier;
};

// Record readers for the command table ("albumId", "paths"; "albumId",
// "filePath", "tier"); throw base::JsonReadError.
UpdateThumbnailQueueRequest read_update_thumbnail_queue_request(const nlohmann::json& v);
RequestLoupePreviewRequest read_request_loupe_preview_request(const nlohmann::json& v);

// Queues the batch at the head of the fast queue; answers null.
Status update_thumbnail_queue(const ThumbnailWorkers& workers, const PhotoAccessCheck& access,
                              const UpdateThumbnailQueueRequest& request);

// {albumId, filePath, tier, previewPath, cached}: a usable cache file at
// once, else null and a queued render announced by "loupe-preview-ready".
Result<nlohmann::ordered_json> request_loupe_preview(const LoupeWorkers& workers,
                                                     const std::filesystem::path& previews_root,
                                                     const PhotoAccessCheck& access,
                                                     const RequestLoupePreviewRequest& request);

}  // namespace lumvane::thumbnails
