/*
 * Moves albums between JSON, catalogue rows and the records. The create request is read through
 * base::RecordFields with its field names in declaration order, and the answer and AlbumDto are
 * written as ordered JSON, so the front-end sees keys in a fixed order.
 */
#include "library/album_records.h"

#include "base/json_optional.h"
#include "base/json_reader.h"

namespace lumvane::library {

CreateAlbumRequest read_create_album_request(const nlohmann::json& v) {
  base::RecordFields fields(
      v, "CreateAlbumRequest", {"name", "rootPath", "photographyType", "includeSubfolders", "generatePreviews"});
  CreateAlbumRequest request;
  request.name = fields.text("name");
  request.root_path = fields.text("rootPath");
  request.photography_type = fields.text("photographyType");
  // Both flags come from required fields, so an absent flag fails the read instead of taking the
  // struct's default true.
  request.include_subfolders = base::read_bool(fields.required("includeSubfolders"));
  request.generate_previews = base::read_bool(fields.required("generatePreviews"));
  return request;
}

nlohmann::ordered_json to_json(const CreateAlbumResponse& response) {
  return {{"albumId", response.album_id}, {"jobId", response.job_id}};
}

nlohmann::ordered_json to_json(const AlbumDto& album) {
  nlohmann::ordered_json out;
  out["id"] = album.id;
  out["name"] = album.name;
  out["rootPath"] = album.root_path;
  out["photographyType"] = album.photography_type;
  out["includeSubfolders"] = album.include_subfolders;
  out["generatePreviews"] = album.generate_previews;
  out["status"] = album.status;
  out["photoCount"] = album.photo_count;
  out["createdAt"] = album.created_at;
  out["updatedAt"] = album.updated_at;
  out["coverPath"] = base::or_null(album.cover_path);
  return out;
}

AlbumDto map_album_row(db::CheckedRow& row) {
  AlbumDto album;
  album.id = row.integer(0);
  album.name = row.text(1);
  album.root_path = row.text(2);
  album.photography_type = row.text(3);
  // Stored as integers; any nonzero value reads as true.
  album.include_subfolders = row.integer(4) != 0;
  album.generate_previews = row.integer(5) != 0;
  album.status = row.text(6);
  album.created_at = row.text(7);
  album.updated_at = row.text(8);
  // photo_count is column 9 although the DTO declares it before created_at: the index follows the
  // query's order, not the struct's.
  album.photo_count = row.integer(9);
  album.cover_path = row.optional_text(10);
  return album;
}

}  // namespace lumvane::library
