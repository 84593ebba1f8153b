// The records in which albums travel: the create request and its answer, and
// AlbumDto, the album as the front-end and the agent read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/checked_row.h"

namespace lumvane::library {

struct CreateAlbumRequest {
  std::string name;
  std::string root_path;
  std::string photography_type;
  bool include_subfolders = true;
  bool generate_previews = true;
};

// Reads a CreateAlbumRequest from an object or an array of its five fields
// in declaration order; every field is required and null is refused.
// Throws base::JsonReadError naming "struct CreateAlbumRequest".
CreateAlbumRequest read_create_album_request(const nlohmann::json& v);

struct CreateAlbumResponse {
  std::int64_t album_id = 0;
  std::int64_t job_id = 0;
};

// {"albumId", "jobId"}.
nlohmann::ordered_json to_json(const CreateAlbumResponse& response);

struct AlbumDto {
  std::int64_t id = 0;
  std::string name;
  std::string root_path;
  std::string photography_type;
  bool include_subfolders = false;
  bool generate_previews = false;
  std::string status;
  std::int64_t photo_count = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> cover_path;
};

// Keys in declaration order; coverPath is written as null when absent.
nlohmann::ordered_json to_json(const AlbumDto& album);

// The columns of the album query, in its order: id, name, root_path,
// photography_type, include_subfolders, generate_previews, status,
// created_at, updated_at, photo_count, cover_path. A column of another
// storage class is noted in `row`.
AlbumDto map_album_row(db::CheckedRow& row);

}  // namespace lumvane::library
