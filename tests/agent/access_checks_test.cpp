// The sign-in and ownership checks over a catalogue with two users: another
// user's album answers exactly as a missing one.
#include "agent/access_checks.h"

#include <gtest/gtest.h>

#include "agent/agent_tool_fixture.h"

namespace lumvane::agent {
namespace {

using testing_fixture::outcome;

// Renders a checked id as "ok <id>", or as "<code> <message>" on failure, so one string comparison
// covers the error kind and its exact wording. The using declaration above keeps the fixture's
// other outcome overloads callable beside this one.
std::string outcome(const ToolValue<std::int64_t>& v) {
  if (v) return "ok " + std::to_string(*v);
  return std::string(v.error().code()) + " " + v.error().message();
}

// Ann's two albums (album_ and other_; the mixed-path cases accept both) and Bob's album each hold
// one photo. Ann's and Bob's albums each get one completed cull run, so every check can be asked
// about an own, a foreign and a missing id.
class AccessChecks : public testing_fixture::AgentToolFixture {
 protected:
  void SetUp() override {
    add_ann_and_bob();
    ann_photo_ = cat_.add_photo(album_, "/photos/Ann/IMG_1.jpg");
    // Both of Ann's photos end in IMG_1.jpg, so only the folder part tells them apart when paths
    // are matched.
    other_photo_ = cat_.add_photo(other_, "/photos/Ann2/IMG_1.jpg");
    bob_photo_ = cat_.add_photo(bob_album_, "/photos/Bob/IMG_1.jpg");
    // The run is a raw row with the album id bound to ?1; the returned row id is the run id the
    // checks receive.
    ann_run_ = cat_.insert("INSERT INTO cull_runs (album_id, status) VALUES (?1, 'completed')", {album_});
    bob_run_ = cat_.insert("INSERT INTO cull_runs (album_id, status) VALUES (?1, 'completed')", {bob_album_});
  }

  // These stay 0 until SetUp runs; 0 is also the id the below-one test expects to be refused
  // before any lookup.
  std::int64_t ann_photo_ = 0, other_photo_ = 0, bob_photo_ = 0;
  std::int64_t ann_run_ = 0, bob_run_ = 0;
};

TEST_F(AccessChecks, SignInFailuresMapToUnauthenticatedExceptAPoisonedLock) {
  // With nobody signed in, the answer carries the fixed text "not authenticated".
  EXPECT_EQ(outcome(require_agent_user(sign_in_)), "unauthenticated not authenticated");
  sign_in(ann_);
  EXPECT_EQ(outcome(require_agent_user(sign_in_)), "ok " + std::to_string(ann_));
  sign_in(ann_, std::chrono::seconds(-1));  // "Access token expired; refresh required"
  EXPECT_EQ(outcome(require_agent_user(sign_in_)), "unauthenticated not authenticated");
  sign_in_with_token(ann_, "not.a.token");  // "Invalid or expired access token: ..."
  EXPECT_EQ(outcome(require_agent_user(sign_in_)), "unauthenticated not authenticated");
  // Only this case differs: a poisoned lock is an internal_error, while every token failure above
  // is reported as a plain "not authenticated".
  poison_sign_in();
  EXPECT_EQ(outcome(require_agent_user(sign_in_)), "internal_error Auth session lock poisoned");
}

TEST_F(AccessChecks, AnotherUsersAlbumAnswersExactlyAsAMissingOne) {
  const db::SharedDb& db = cat_.db();
  EXPECT_EQ(outcome(require_album_owner(db, ann_, album_)), "ok");
  // A foreign album and one that does not exist give the same code and text, so a caller cannot
  // learn whether another user's album exists.
  EXPECT_EQ(outcome(require_album_owner(db, ann_, bob_album_)), "not_found album not found");
  EXPECT_EQ(outcome(require_album_owner(db, ann_, bob_album_ + 100)), "not_found album not found");

  struct Case {
    const char* name;
    ToolValue<std::int64_t> got;
    std::string want;
  };
  // All six calls run here, when the array is built, before any expectation. A foreign photo or
  // run is found and then fails on its album, hence "album not found"; a missing one fails
  // earlier, with its own noun. Success carries the owning album id.
  const Case cases[] = {
      {"own photo", require_photo_owned(db, ann_, ann_photo_), "ok " + std::to_string(album_)},
      {"foreign photo", require_photo_owned(db, ann_, bob_photo_), "not_found album not found"},
      {"missing photo", require_photo_owned(db, ann_, bob_photo_ + 100), "not_found photo not found"},
      {"own run", require_cull_run_owned(db, ann_, ann_run_), "ok " + std::to_string(album_)},
      {"foreign run", require_cull_run_owned(db, ann_, bob_run_), "not_found album not found"},
      {"missing run", require_cull_run_owned(db, ann_, bob_run_ + 100), "not_found cull run not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.got), c.want);
  }
}

TEST_F(AccessChecks, IdsBelowOneAreRefusedBeforeAnyLookup) {
  // With the catalogue poisoned, an invalid_input answer proves that the id check ran before any
  // catalogue access.
  poison_catalogue();  // any lookup would answer "database lock poisoned"
  const db::SharedDb& db = cat_.db();
  EXPECT_EQ(outcome(require_photo_owned(db, ann_, 0)), "invalid_input photoId must be a positive integer");
  EXPECT_EQ(outcome(require_photo_owned(db, ann_, -5)), "invalid_input photoId must be a positive integer");
  EXPECT_EQ(outcome(require_cull_run_owned(db, ann_, 0)), "invalid_input cullRunId must be a positive integer");
  // The path itself would be valid, yet albumId 0 is refused first.
  EXPECT_EQ(outcome(require_photo_paths_owned(db, ann_, 0, {"/photos/Ann/IMG_1.jpg"})),
            "invalid_input albumId must be a positive integer");
  // Positive ids do reach the catalogue; this confirms that the poison is in effect for the cases
  // above.
  EXPECT_EQ(outcome(require_photo_owned(db, ann_, ann_photo_)), "internal_error database lock poisoned");
  EXPECT_EQ(outcome(require_album_owner(db, ann_, album_)), "internal_error database lock poisoned");
}

TEST_F(AccessChecks, PhotoPathsMatchByteForByteAndMayMixTheUsersAlbums) {
  const db::SharedDb& db = cat_.db();
  const std::vector<std::string> mixed = {"/photos/Ann/IMG_1.jpg", "/photos/Ann2/IMG_1.jpg"};
  struct Case {
    const char* name;
    std::optional<std::int64_t> album;
    std::vector<std::string> paths;
    std::string want;
  };
  // "empty before the album" passes albumId 0 with no paths and still gets "photoPaths is empty",
  // so the list check comes first. Paths are compared byte for byte (case and a doubled slash
  // miss). Without an albumId a foreign photo fails as its album; with Ann's albumId the same
  // photo fails the membership check instead.
  const Case cases[] = {
      {"empty", std::nullopt, {}, "invalid_input photoPaths is empty"},
      {"empty before the album", 0, {}, "invalid_input photoPaths is empty"},
      {"mixed albums without albumId", std::nullopt, mixed, "ok"},
      {"mixed albums with albumId", album_, mixed, "invalid_input a photo is not in albumId"},
      {"one album with albumId", album_, {"/photos/Ann/IMG_1.jpg"}, "ok"},
      {"case differs", std::nullopt, {"/photos/ann/IMG_1.jpg"}, "not_found photo not found"},
      {"separator differs", std::nullopt, {"/photos//Ann/IMG_1.jpg"}, "not_found photo not found"},
      {"foreign photo without albumId", std::nullopt, {"/photos/Ann/IMG_1.jpg", "/photos/Bob/IMG_1.jpg"},
       "not_found album not found"},
      {"foreign albumId", bob_album_, {"/photos/Bob/IMG_1.jpg"}, "not_found album not found"},
      {"foreign photo in own albumId", album_, {"/photos/Bob/IMG_1.jpg"}, "invalid_input a photo is not in albumId"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(require_photo_paths_owned(db, ann_, c.album, c.paths)), c.want);
  }
}

TEST_F(AccessChecks, AMissingPhotosPathIsACatalogueErrorNotNotFound) {
  // A photo id that matches no row comes back as a database error, not as a not-found answer.
  auto path = photo_file_path(cat_.db(), bob_photo_ + 100);
  ASSERT_FALSE(path);
  EXPECT_EQ(outcome(ToolStatus(db_error_to_tool_error(path.error()))), "internal_error sqlite: Query returned no rows");
  EXPECT_EQ(photo_file_path(cat_.db(), ann_photo_).value(), "/photos/Ann/IMG_1.jpg");
  EXPECT_EQ(db_error_to_tool_error(db::DbError::io("disk gone")).message(), "io: disk gone");
}

}  // namespace
}  // namespace lumvane::agent
