/*
 * Validates a create request, writes the album and its job, logs the creation and hands the import
 * to spawn_import_pipeline. The catalogue rows must exist before the pipeline starts, because the
 * import request carries the album and job ids they produced.
 */
#include "library/album_creation.h"

#include "base/debug_log.h"
#include "base/unicode_trim.h"
#include "db/album_process_log.h"
#include "library/album_store.h"

namespace lumvane::library {

Result<CreateAlbumResponse> create_album(const db::SharedDb& db, const ImportServices& import,
                                         const std::filesystem::path& previews_root,
                                         const CreateAlbumRequest& request, std::int64_t user_id) {
  // The trimmed texts are what gets stored, logged and imported; a name of only white space counts
  // as empty.
  const std::string name(base::trim_unicode_whitespace(request.name));
  if (name.empty()) return Error{kAlbumNameRequired};
  const std::string root_path(base::trim_unicode_whitespace(request.root_path));
  if (root_path.empty()) return Error{kFolderPathRequired};

  auto created = insert_album_with_import_job(
      db, {user_id, name, root_path, request.photography_type, request.include_subfolders, request.generate_previews});
  if (!created) return created.error().to_error();

  (void)db::register_album_log(created->album_id, name);
  // Keys sorted, as every album log value built in memory is.
  db::append_album_log(created->album_id, "album", "created",
                       {{"generatePreviews", request.generate_previews},
                        {"includeSubfolders", request.include_subfolders},
                        {"jobId", created->job_id},
                        {"photographyType", request.photography_type},
                        {"rootPath", root_path}});

  // The pipeline gets the trimmed root rather than request.root_path, and previews_folder is the
  // shared previews root, not a folder of this album.
  ImportRequest import_request;
  import_request.album_id = created->album_id;
  import_request.job_id = created->job_id;
  import_request.album_name = name;
  import_request.root_folder = root_path;
  import_request.previews_folder = previews_root;
  import_request.include_subfolders = request.include_subfolders;
  if (Status started = spawn_import_pipeline(import, std::move(import_request)); !started) {
    // Left as it is, the album would stay 'importing' with a job nobody runs.
    if (db::DbStatus failed = fail_album_import(db, created->album_id, created->job_id, started.message()); !failed) {
      base::push_debug_log("[import] could not record the failed start album=" + std::to_string(created->album_id) +
                           " err=" + failed.error().text());
    }
    return started.error();
  }
  return *created;
}

}  // namespace lumvane::library
