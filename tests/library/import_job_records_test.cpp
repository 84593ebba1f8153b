/*
 * Checks how import jobs are read back for a user: one job by id, rendered to JSON, and the newest
 * import job of an album. Each test seeds rows straight into the jobs table through the fixture,
 * then calls load_import_job or load_latest_import_job as a given user. Jobs of another type, jobs
 * in another user's album and unknown ids all return the same no-rows error, so a caller cannot
 * tell these cases apart.
 */
#include "library/import_job_records.h"

#include <gtest/gtest.h>

#include "db/catalogue_fixture.h"

namespace lumvane::library {
namespace {

class ImportJobRecordsTest : public ::testing::Test {
 protected:
  // Inserts one jobs row with album bound to ?1 and returns its id. The columns and values are
  // spliced into the SQL text, so each value must already be a quoted SQL literal.
  std::int64_t add_job(std::int64_t album, const std::string& columns, const std::string& values) {
    return cat_.insert("INSERT INTO jobs (album_id, " + columns + ") VALUES (?1, " + values + ")", {album});
  }

  db::testing_fixture::Catalogue cat_;
  // Members initialise in declaration order after cat_, so this user exists before album_ is
  // created for it.
  const std::int64_t owner_ = cat_.add_user();
  const std::int64_t album_ = cat_.add_album(owner_);
};

TEST_F(ImportJobRecordsTest, AJobIsSentWithAllNineKeysAndNullCountsAsZero) {
  // Leaves total and processed unset and both counts NULL. All four still render as 0, while
  // errorMessage and phase render as null.
  const auto fresh = add_job(album_, "job_type, status, valid_count, invalid_count", "'import', 'pending', NULL, NULL");
  const auto failed = add_job(album_, "job_type, status, total, processed, valid_count, invalid_count, error_message",
                              "'import', 'failed', 12, 7, 5, 2, 'disk gone'");
  auto job = load_import_job(cat_.db(), owner_, fresh);
  ASSERT_TRUE(job) << job.error().text();
  EXPECT_EQ(to_json(*job).dump(), R"({"id":)" + std::to_string(fresh) + R"(,"albumId":)" + std::to_string(album_) +
                                       R"(,"status":"pending","totalDiscovered":0,"processed":0,"validCount":0,)"
                                       R"("invalidCount":0,"errorMessage":null,"phase":null})");
  auto other = load_import_job(cat_.db(), owner_, failed);
  ASSERT_TRUE(other) << other.error().text();
  EXPECT_EQ(to_json(*other).dump(), R"({"id":)" + std::to_string(failed) + R"(,"albumId":)" +
                                        std::to_string(album_) +
                                        R"(,"status":"failed","totalDiscovered":12,"processed":7,"validCount":5,)"
                                        R"("invalidCount":2,"errorMessage":"disk gone","phase":null})");
}

TEST_F(ImportJobRecordsTest, ACullJobAForeignJobAndAnUnknownIdAreAllNotFound) {
  const auto cull = add_job(album_, "job_type, status, phase", "'cull', 'running', 'features'");
  const std::int64_t stranger = cat_.add_user();
  const auto foreign = add_job(cat_.add_album(stranger), "job_type, status", "'import', 'running'");
  // Every pair asks as owner_. foreign + 50 stands for an id that matches no job.
  for (const auto& [user, job] : {std::pair{owner_, cull}, std::pair{owner_, foreign}, std::pair{owner_, foreign + 50}}) {
    SCOPED_TRACE(job);
    auto found = load_import_job(cat_.db(), user, job);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text(), "sqlite: Query returned no rows");
  }
  // The same foreign job loads for its real owner, so the refusal above comes from ownership and
  // not from the row itself.
  EXPECT_TRUE(load_import_job(cat_.db(), stranger, foreign));
}

TEST_F(ImportJobRecordsTest, TheLatestJobIsTheLargestImportIdOfTheUsersAlbum) {
  auto none = load_latest_import_job(cat_.db(), owner_, album_);
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_FALSE(*none);

  add_job(album_, "job_type, status", "'import', 'completed'");
  const auto newest = add_job(album_, "job_type, status", "'import', 'running'");
  // This cull job is inserted last and has the largest id. The latest import is still newest,
  // because only import jobs count.
  add_job(album_, "job_type, status", "'cull', 'running'");
  auto latest = load_latest_import_job(cat_.db(), owner_, album_);
  ASSERT_TRUE(latest) << latest.error().text();
  ASSERT_TRUE(*latest);
  EXPECT_EQ((*latest)->id, newest);
  EXPECT_EQ((*latest)->status, "running");

  // A freshly added user does not own album_, so the lookup succeeds with an empty result rather
  // than failing.
  auto foreign = load_latest_import_job(cat_.db(), cat_.add_user(), album_);
  ASSERT_TRUE(foreign) << foreign.error().text();
  EXPECT_FALSE(*foreign);
}

}  // namespace
}  // namespace lumvane::library
