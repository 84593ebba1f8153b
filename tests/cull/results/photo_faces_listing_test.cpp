// The faces listing of one photo: order, the box and landmark rules, keys
// left out when empty, numbers that are not finite, and whose photo it is.
#include "cull/results/photo_faces_listing.h"

#include <gtest/gtest.h>

#include <string>

#include "db/catalogue_fixture.h"

namespace lumvane::cull {
namespace {

using db::testing_fixture::Catalogue;

// The photo belongs to an album owned by `user`, and the listing returns faces only to that owner.
struct FacesFixture {
  Catalogue cat;
  std::int64_t user = cat.add_user();
  std::int64_t album = cat.add_album(user);
  std::int64_t photo = cat.add_photo(album, "/photos/a.jpg");

  // A face row; `columns` and `values` add to the required ones.
  void face(int idx, const std::string& bbox, const std::string& columns = "", const std::string& values = "") {
    // `columns` and `values` must each start with ", " because they are appended to the required
    // lists. bbox is quoted as an SQL string literal.
    cat.exec("INSERT INTO photo_faces (photo_id, album_id, face_idx, bbox_json" + columns + ") VALUES (" +
             std::to_string(photo) + ", " + std::to_string(album) + ", " + std::to_string(idx) + ", '" + bbox + "'" +
             values + ")");
  }
  // On failure the helper records the error and returns a null JSON value, so the caller's checks
  // fail rather than crash.
  nlohmann::ordered_json list(std::int64_t as_user, std::int64_t photo_id) {
    auto faces = list_photo_faces(cat.db(), as_user, photo_id);
    EXPECT_TRUE(faces) << faces.message();
    return faces ? *faces : nlohmann::ordered_json();
  }
  nlohmann::ordered_json list() { return list(user, photo); }
};

TEST(PhotoFacesListing, MostProminentFirstThenSharpestThenByIndex) {
  FacesFixture f;
  f.face(0, "[0,0,1,1]");
  f.face(1, "[0,0,1,1]", ", relative_prominence, sharpness_score", ", 0.3, 5");
  f.face(2, "[0,0,1,1]", ", relative_prominence, sharpness_score", ", 0.3, 9");
  f.face(3, "[0,0,1,1]", ", relative_prominence, sharpness_score", ", 0.3, 9");
  f.face(4, "[0,0,1,1]", ", relative_prominence", ", 0.9");
  std::string order;
  for (const auto& face : f.list()) order += std::to_string(face["faceIdx"].get<int>());
  EXPECT_EQ(order, "42310");
}

// An array of at least four numbers gives its first four, and extra elements and surrounding
// whitespace are ignored. Anything else gives four zeros. 1e39 is beyond the largest float, and
// only that element comes out null.
TEST(PhotoFacesListing, TheBoxRuleTakesFourNumbersOrGivesZeros) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"[10, 20, 30, 40]", "[10.0,20.0,30.0,40.0]"},
      {" [10.5,20,30,40,50] ", "[10.5,20.0,30.0,40.0]"},
      {"[10, 20, 30]", "[0.0,0.0,0.0,0.0]"},
      {"[10, 20, 30, 40]x", "[0.0,0.0,0.0,0.0]"},
      {"[10, \"20\", 30, 40]", "[0.0,0.0,0.0,0.0]"},
      {"{\"x\": 1}", "[0.0,0.0,0.0,0.0]"},
      {"[1e39, 0.1, 0, 0]", "[null,0.1,0.0,0.0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FacesFixture f;
    f.face(0, c.text);
    EXPECT_EQ(f.list()[0]["bbox"].dump(), c.want);
  }
}

// The gaze direction, eye ratio and source, source box size and landmarks keys are left out
// entirely rather than written as null, and eyesClosed reads false.
TEST(PhotoFacesListing, KeysOfEmptyColumnsAreNullOrLeftOut) {
  FacesFixture f;
  f.face(0, "[1,2,3,4]");
  EXPECT_EQ(f.list().dump(),
            R"([{"faceIdx":0,"bbox":[1.0,2.0,3.0,4.0],"detScore":null,"sharpnessScore":null,"eyesClosed":false,)"
            R"("faceWidth":null,"faceHeight":null,"areaRatio":null,"relativeProminence":null,"centerX":null,)"
            R"("centerY":null,"headPitch":null,"headYaw":null,"headRoll":null,"gazeYaw":null,"gazePitch":null,)"
            R"("expression":null,"expressionConfidence":null}])");
}

// eyes_closed 2 reads as true. SQLite reads 9e999 as infinity, and headYaw comes out null.
TEST(PhotoFacesListing, EveryColumnInItsPlaceAndNonFiniteNumbersAsNull) {
  FacesFixture f;
  f.face(0, "[1,2,3,4]",
         ", det_score, sharpness_score, eyes_closed, face_width, face_height, area_ratio, relative_prominence, "
         "center_x, center_y, head_pitch, head_yaw, head_roll, gaze_yaw, gaze_pitch, gaze_dir_x, gaze_dir_y, "
         "gaze_dir_z, expression, expression_confidence, eyes_ear, eyes_source, bbox_src_w, bbox_src_h, "
         "landmarks_json",
         ", 0.9, 12.25, 2, 2, 2, 0.1, 1, 0.5, 0.5, 1, 9e999, 3, 4, 5, 0.6, 0.8, 0, 'happy', 0.75, 0.3, "
         "'landmarker', 640, 480, '{\"kps5\":[[1,2],[3,4],[5,6],[7,8],[9,10]]}'");
  EXPECT_EQ(f.list().dump(),
            R"([{"faceIdx":0,"bbox":[1.0,2.0,3.0,4.0],"detScore":0.9,"sharpnessScore":12.25,"eyesClosed":true,)"
            R"("faceWidth":2.0,"faceHeight":2.0,"areaRatio":0.1,"relativeProminence":1.0,"centerX":0.5,)"
            R"("centerY":0.5,"headPitch":1.0,"headYaw":null,"headRoll":3.0,"gazeYaw":4.0,"gazePitch":5.0,)"
            R"("gazeDirX":0.6,"gazeDirY":0.8,"gazeDirZ":0.0,"expression":"happy","expressionConfidence":0.75,)"
            R"("eyesEar":0.3,"eyesSource":"landmarker","bboxSrcW":640.0,"bboxSrcH":480.0,)"
            R"("landmarks5":[[1.0,2.0],[3.0,4.0],[5.0,6.0],[7.0,8.0],[9.0,10.0]]}])");
  // Four points, or a text coordinate: no landmarks5 key.
  FacesFixture g;
  g.face(0, "[1,2,3,4]", ", landmarks_json", ", '{\"kps5\":[[1,2],[3,4],[5,6],[7,8]]}'");
  g.face(1, "[1,2,3,4]", ", landmarks_json", ", '{\"kps5\":[[1,2],[3,4],[5,6],[7,8],[\"9\",10]]}'");
  for (const auto& face : g.list()) EXPECT_FALSE(face.contains("landmarks5")) << face.dump();
}

// An unknown photo, another user, or a photo with no faces each give an empty array rather than an
// error. A text value in a numeric column fails the whole listing instead of nulling that key.
TEST(PhotoFacesListing, OnlyTheOwnerSeesAPhotosFacesAndAWrongValueFailsTheListing) {
  FacesFixture f;
  f.face(0, "[1,2,3,4]");
  EXPECT_EQ(f.list().size(), 1u);
  EXPECT_EQ(f.list(f.user, f.photo + 100).dump(), "[]");
  EXPECT_EQ(f.list(f.cat.add_user(), f.photo).dump(), "[]");
  EXPECT_EQ(f.list(f.user, f.cat.add_photo(f.album, "/photos/b.jpg")).dump(), "[]");

  f.face(1, "[1,2,3,4]", ", head_yaw", ", 'left'");
  auto failed = list_photo_faces(f.cat.db(), f.user, f.photo);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.message().starts_with("sqlite: Invalid column type Text at index 12")) << failed.message();
}

}  // namespace
}  // namespace lumvane::cull
