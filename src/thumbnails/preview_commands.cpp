/*
 * Turns two front-end commands into queue work. The record readers check a JSON object's fields
 * and types. The command bodies then run the caller's access check before they touch the cache or
 * the queues. The loupe command answers at once, with either a cached file's path or null after a
 * job is pushed onto the queue its tier selects.
 */
#include "thumbnails/preview_commands.h"

#include "base/json_reader.h"
#include "thumbnails/loupe_preview.h"

namespace lumvane::thumbnails {

UpdateThumbnailQueueRequest read_update_thumbnail_queue_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "UpdateThumbnailQueueRequest", {"albumId", "paths"});
  UpdateThumbnailQueueRequest request;
  request.album_id = base::read_i64(fields.required("albumId"));
  const nlohmann::json& paths = fields.required("paths");
  // A "paths" value that is not an array is a type error, and each element must itself read as a
  // string.
  if (!paths.is_array()) base::throw_invalid_type(paths, "a sequence");
  for (const auto& p : paths) request.paths.push_back(base::read_string(p));
  return request;
}

RequestLoupePreviewRequest read_request_loupe_preview_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "RequestLoupePreviewRequest", {"albumId", "filePath", "tier"});
  return RequestLoupePreviewRequest{base::read_i64(fields.required("albumId")), fields.text("filePath"),
                                    fields.text("tier")};
}

Status update_thumbnail_queue(const ThumbnailWorkers& workers, const PhotoAccessCheck& access,
                              const UpdateThumbnailQueueRequest& request) {
  // An empty batch answers at once, without running the access check.
  if (request.paths.empty()) return Status::ok();
  if (auto allowed = access(request.album_id, request.paths); !allowed) return allowed.error();
  enqueue_thumbnail_batch(*workers.fast_queue, request.album_id, request.paths);
  return Status::ok();
}

Result<nlohmann::ordered_json> request_loupe_preview(const LoupeWorkers& workers,
                                                     const std::filesystem::path& previews_root,
                                                     const PhotoAccessCheck& access,
                                                     const RequestLoupePreviewRequest& request) {
  auto tier = parse_loupe_tier(request.tier);
  if (!tier) return tier.error();
  if (auto allowed = access(request.album_id, {request.file_path}); !allowed) return allowed.error();
  // The tier is parsed and access is checked before this lookup, so a bad tier or a foreign path
  // never reaches the previews folder.
  auto found = lookup_loupe_preview(previews_root, request.album_id, request.file_path, *tier);
  if (!found) {
    LoupeQueue& queue = *tier == LoupeTier::kFit ? *workers.fit_queue : *workers.one_to_one_queue;
    // Repeated requests while a job is waiting or rendering add nothing, because the queue ignores
    // a key it already holds.
    queue.push(LoupeJob{request.file_path, request.album_id});
  }
  nlohmann::ordered_json answer;
  answer["albumId"] = request.album_id;
  answer["filePath"] = request.file_path;
  answer["tier"] = loupe_tier_wire_name(*tier);
  answer["previewPath"] = found ? nlohmann::ordered_json(found->string()) : nlohmann::ordered_json(nullptr);
  answer["cached"] = found.has_value();
  return answer;
}

}  // namespace lumvane::thumbnails
