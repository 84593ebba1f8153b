/*
 * Writes one photo's metadata row with a single SQLite upsert. A new photo gets a row holding
 * every value, with NULL for absent ones. An existing row keeps, through COALESCE, each stored
 * value the new reading lacks. The update's WHERE clause lets it run only when some non-null new
 * value differs from the stored one; IS NOT compares NULLs as ordinary values. The connection's
 * change count therefore tells the caller whether anything really changed.
 */
#include "library/photo_metadata_store.h"

namespace lumvane::library {

namespace {

// The update is skipped, and no row counts as changed, unless some value read
// now differs from the stored one.
constexpr const char* kUpsertPhotoMetadata = R"(INSERT INTO photo_metadata (
      photo_id, capture_time, camera_make, camera_model, camera_serial, lens, lens_serial,
      photographer, iso, aperture, shutter_speed, focal_length, orientation, width, height)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)
    ON CONFLICT(photo_id) DO UPDATE SET
      capture_time = COALESCE(excluded.capture_time, photo_metadata.capture_time),
      camera_make = COALESCE(excluded.camera_make, photo_metadata.camera_make),
      camera_model = COALESCE(excluded.camera_model, photo_metadata.camera_model),
      camera_serial = COALESCE(excluded.camera_serial, photo_metadata.camera_serial),
      lens = COALESCE(excluded.lens, photo_metadata.lens),
      lens_serial = COALESCE(excluded.lens_serial, photo_metadata.lens_serial),
      photographer = COALESCE(excluded.photographer, photo_metadata.photographer),
      iso = COALESCE(excluded.iso, photo_metadata.iso),
      aperture = COALESCE(excluded.aperture, photo_metadata.aperture),
      shutter_speed = COALESCE(excluded.shutter_speed, photo_metadata.shutter_speed),
      focal_length = COALESCE(excluded.focal_length, photo_metadata.focal_length),
      orientation = COALESCE(excluded.orientation, photo_metadata.orientation),
      width = COALESCE(excluded.width, photo_metadata.width),
      height = COALESCE(excluded.height, photo_metadata.height)
    WHERE excluded.capture_time IS NOT NULL AND excluded.capture_time IS NOT photo_metadata.capture_time
      OR excluded.camera_make IS NOT NULL AND excluded.camera_make IS NOT photo_metadata.camera_make
      OR excluded.camera_model IS NOT NULL AND excluded.camera_model IS NOT photo_metadata.camera_model
      OR excluded.camera_serial IS NOT NULL AND excluded.camera_serial IS NOT photo_metadata.camera_serial
      OR excluded.lens IS NOT NULL AND excluded.lens IS NOT photo_metadata.lens
      OR excluded.lens_serial IS NOT NULL AND excluded.lens_serial IS NOT photo_metadata.lens_serial
      OR excluded.photographer IS NOT NULL AND excluded.photographer IS NOT photo_metadata.photographer
      OR excluded.iso IS NOT NULL AND excluded.iso IS NOT photo_metadata.iso
      OR excluded.aperture IS NOT NULL AND excluded.aperture IS NOT photo_metadata.aperture
      OR excluded.shutter_speed IS NOT NULL AND excluded.shutter_speed IS NOT photo_metadata.shutter_speed
      OR excluded.focal_length IS NOT NULL AND excluded.focal_length IS NOT photo_metadata.focal_length
      OR excluded.orientation IS NOT NULL AND excluded.orientation IS NOT photo_metadata.orientation
      OR excluded.width IS NOT NULL AND excluded.width IS NOT photo_metadata.width
      OR excluded.height IS NOT NULL AND excluded.height IS NOT photo_metadata.height)";

}  // namespace

// Record and table names differ: body_serial is stored as camera_serial and artist as
// photographer. The argument order must match ?1 to ?15 in the statement.
db::DbResult<bool> upsert_photo_metadata(db::Connection& conn, std::int64_t photo_id, const PhotoMetadata& m) {
  // Example: with iso 200 stored, a reading with iso 200 and nothing else hits the conflict, but
  // the WHERE is false, so no row is updated and the count is 0. A reading with iso 400 updates
  // iso alone and counts 1.
  auto changed = conn.execute(kUpsertPhotoMetadata,
                              {photo_id, m.capture_time, m.camera_make, m.camera_model, m.body_serial, m.lens,
                               m.lens_serial, m.artist, m.iso, m.aperture, m.shutter_speed, m.focal_length,
                               m.orientation, m.width, m.height});
  // A database error is returned to the caller as it came.
  if (!changed) return changed.error();
  // A fresh insert counts as one changed row, so a new photo reports true even when every field is
  // NULL.
  return *changed != 0;
}

}  // namespace lumvane::library
