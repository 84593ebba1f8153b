/*
 * Checks the ownership guards require_user_album and require_user_album_photo. An album is
 * reachable only by the user who owns it. Another user's album and an unknown id both yield the
 * database's no-rows error, so a caller cannot learn that a foreign album exists.
 */
#include "library/photo_access.h"

#include <gtest/gtest.h>

#include "db/catalogue_fixture.h"

namespace lumvane::library {
namespace {

class PhotoAccessTest : public ::testing::Test {
 protected:
  db::testing_fixture::Catalogue cat_;
  const std::int64_t owner_ = cat_.add_user();
  const std::int64_t stranger_ = cat_.add_user();
  const std::int64_t album_ = cat_.add_album(owner_);
};

TEST_F(PhotoAccessTest, AnAlbumIsReachableOnlyByItsOwnerAndAForeignOneReadsAsMissing) {
  EXPECT_TRUE(require_user_album(cat_.db(), owner_, album_));
  for (const auto& [user, album] : {std::pair{stranger_, album_}, std::pair{owner_, album_ + 1}}) {
    SCOPED_TRACE(std::to_string(user) + "/" + std::to_string(album));
    const db::DbStatus refused = require_user_album(cat_.db(), user, album);
    ASSERT_FALSE(refused);
    // is_no_rows lets a caller map this refusal to not-found while the raw sqlite text stays
    // available.
    EXPECT_TRUE(refused.error().is_no_rows());
    EXPECT_EQ(refused.error().text(), "sqlite: Query returned no rows");
  }
}

TEST_F(PhotoAccessTest, APhotoIsReachableOnlyThroughItsOwnersAlbum) {
  cat_.add_photo(album_, "/photos/shoot/a.jpg");
  EXPECT_TRUE(require_user_album_photo(cat_.db(), owner_, album_, "/photos/shoot/a.jpg"));
  // The photo guard reports a foreign album and an unknown path alike, with kPhotoNotFound instead
  // of the sqlite text.
  EXPECT_EQ(require_user_album_photo(cat_.db(), stranger_, album_, "/photos/shoot/a.jpg").message(), kPhotoNotFound);
  EXPECT_EQ(require_user_album_photo(cat_.db(), owner_, album_, "/photos/shoot/b.jpg").message(), kPhotoNotFound);
}

}  // namespace
}  // namespace lumvane::library
