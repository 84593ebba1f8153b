/*
 * Tests that writing XMP sidecars for a cull run turns each result row's label into a
 * rating-and-colour packet next to its photo, counts the sidecars it could not write without
 * stopping at them, and writes nothing when the catalogue read fails. The RunSidecars fixture
 * seeds a job, a run and result rows straight into a test catalogue, with photo paths inside a
 * temp folder. RunSidecarsInACull instead drives a whole cull through start_cull_job, with a
 * scoring phase that inserts the given labels. Those tests then check the sidecars, the final
 * event, the album log and the debug log.
 */
#include "cull/results/run_sidecars.h"

#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "cull/run/cull_run_fixture.h"
#include "cull/xmp/xmp_packet.h"
#include "db/catalogue_fixture.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::cull {
namespace {

using db::testing_fixture::Catalogue;

class RunSidecars : public ::testing::Test {
 protected:
  // Inserts a running 'cull' job first, because the run row refers to its id; answers the run's
  // id, not the job's.
  std::int64_t add_run(std::int64_t album) {
    const std::int64_t job = cat_.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'cull', 'running')",
                                         {album});
    return cat_.insert("INSERT INTO cull_runs (album_id, job_id, status, overwrite_xmp) VALUES (?1, ?2, 'running', 1)",
                       {album, job});
  }
  // Every row gets the 'review' tag id whatever its label text. The tests still expect different
  // ratings per label, so the sidecar follows the label column. Answers the new photo's id.
  std::int64_t add_result(std::int64_t album, std::int64_t run, const std::string& file, const std::string& label) {
    const std::int64_t photo = cat_.add_photo(album, file);
    cat_.insert(
        "INSERT INTO photo_cull_results (photo_id, cull_run_id, album_id, label_tag_id, label) "
        "VALUES (?1, ?2, ?3, (SELECT id FROM cull_tags WHERE key = 'review'), ?4)",
        {photo, run, album, label});
    return photo;
  }

  Catalogue cat_;
  testing::TempDir photos_;
};

// Builds the patch that the expected packets are built from; fields other than rating and label
// keep their defaults.
SidecarPatch rating_label(std::uint8_t rating, const std::string& label) {
  SidecarPatch p;
  p.rating = rating;
  p.label = label;
  return p;
}

TEST_F(RunSidecars, EachLabelWritesItsRatingAndColour) {
  const std::int64_t album = cat_.add_album();
  const std::int64_t other_album = cat_.add_album();
  const std::int64_t run = add_run(album);
  add_result(album, run, (photos_ / "s.jpg").string(), "selected");
  // Padded, capitalised " Review " on a raw file is expected to be read as review (3, Blue).
  add_result(album, run, (photos_ / "r.NEF").string(), " Review ");
  add_result(album, run, (photos_ / "x.jpg").string(), "rejected");
  // A row of this run whose photo belongs to another album is not this album's.
  add_result(other_album, run, (photos_ / "other.jpg").string(), "selected");

  // Only rows of this album are written, so the other album's row of the same run is left out and
  // written is 3.
  auto written = write_xmp_for_run(cat_.db(), album, run);
  ASSERT_TRUE(written) << written.message();
  EXPECT_EQ(written->written, 3U);
  EXPECT_EQ(written->failed, 0U);
  // No failure message is produced while failed is zero.
  EXPECT_EQ(xmp_failure_message(*written), std::nullopt);
  // A .jpg keeps its name and gains ".xmp", while the raw "r.NEF" below is expected to give
  // "r.xmp".
  EXPECT_EQ(testing::read_file(photos_ / "s.jpg.xmp"), build_new_packet(rating_label(5, "Green")));
  EXPECT_EQ(testing::read_file(photos_ / "r.xmp"), build_new_packet(rating_label(3, "Blue")));
  EXPECT_EQ(testing::read_file(photos_ / "x.jpg.xmp"), build_new_packet(rating_label(1, "Red")));
  EXPECT_FALSE(std::filesystem::exists(photos_ / "other.jpg.xmp"));
}

TEST_F(RunSidecars, ARunWithoutResultsWritesNothing) {
  const std::int64_t album = cat_.add_album();
  // An empty run still succeeds, with zero counts and no file in the folder.
  auto written = write_xmp_for_run(cat_.db(), album, add_run(album));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->written, 0U);
  EXPECT_TRUE(std::filesystem::is_empty(photos_.path()));
}

// One photo whose sidecar cannot be written (its folder is a file, its name
// too long for a sidecar) must not cost the others theirs.
TEST_F(RunSidecars, ASidecarThatCannotBeWrittenIsSkippedAndCounted) {
  const std::int64_t album = cat_.add_album();
  const std::int64_t run = add_run(album);
  // A plain file where a folder is needed, so any path beneath it fails as "Not a directory".
  testing::write_file(photos_ / "not_a_folder", "x");
  const std::string blocked = (photos_ / "not_a_folder" / "a.jpg").string();
  add_result(album, run, blocked, "selected");
  add_result(album, run, (photos_ / "b.jpg").string(), "rejected");
  // The sidecar name here is 250 + 4 + 4 = 258 characters, past the 255-byte name limit of common
  // filesystems, while the photo's own name fits.
  add_result(album, run, (photos_ / (std::string(250, 'n') + ".jpg")).string(), "selected");
  add_result(album, run, (photos_ / "c.jpg").string(), "review");

  auto written = write_xmp_for_run(cat_.db(), album, run);
  ASSERT_TRUE(written) << written.message();
  EXPECT_EQ(written->written, 2U);
  EXPECT_EQ(written->failed, 2U);
  // first_error keeps only the first failure in row order, the blocked path; the long name's error
  // is counted but not reported.
  EXPECT_EQ(written->first_error, blocked + ": Not a directory (os error 20)");
  // The message is built as "<failed> of <written + failed>", here 2 of 2 + 2.
  EXPECT_EQ(xmp_failure_message(*written),
            "2 of 4 XMP sidecars could not be written; first error: " + blocked + ": Not a directory (os error 20)");
  EXPECT_EQ(testing::read_file(photos_ / "b.jpg.xmp"), build_new_packet(rating_label(1, "Red")));
  EXPECT_EQ(testing::read_file(photos_ / "c.jpg.xmp"), build_new_packet(rating_label(3, "Blue")));
}

TEST_F(RunSidecars, ACatalogueErrorTouchesNoSidecar) {
  const std::int64_t album = cat_.add_album();
  const std::int64_t run = add_run(album);
  add_result(album, run, (photos_ / "a.jpg").string(), "selected");
  // Renaming the column makes the run's query fail before any sidecar is written.
  cat_.exec("ALTER TABLE photo_cull_results RENAME COLUMN label TO old_label");

  auto written = write_xmp_for_run(cat_.db(), album, run);
  ASSERT_FALSE(written);
  // The error names the query's alias "r", showing that the error text comes from sqlite
  // unchanged.
  EXPECT_EQ(written.message(), "sqlite: no such column: r.label");
  EXPECT_TRUE(std::filesystem::is_empty(photos_.path()));
}

// The program's XMP phase inside a whole cull: a scoring phase of the test
// labels the photos, the run asks for sidecars.
class RunSidecarsInACull : public testing_fixture::CullFixture {
 protected:
  // Runs a cull with overwrite_xmp whose scoring gives each photo its label,
  // in the order given; answers the job's status.
  std::string run_with_labels(const std::vector<std::pair<std::string, std::string>>& files_and_labels) {
    std::vector<std::pair<std::int64_t, std::string>> photos;
    for (const auto& [file, label] : files_and_labels) photos.emplace_back(cat_.add_photo(album_, file), label);
    CullPhases phases = standard_cull_phases();
    // Captures photos by value because the phase runs on the job thread after this function has
    // moved on to waiting.
    phases.scoring = [photos](const ScoringPhaseInput& in) {
      return db::with_conn(in.db, [&](db::Connection& conn) -> db::DbStatus {
        for (const auto& [photo, label] : photos) {
          // Here the tag is looked up by the label itself, unlike add_result above.
          auto r = conn.execute(
              "INSERT INTO photo_cull_results (photo_id, cull_run_id, album_id, label_tag_id, label) "
              "VALUES (?1, ?2, ?3, (SELECT id FROM cull_tags WHERE key = ?4), ?4)",
              {photo, in.cull_run_id, in.album_id, label});
          // The first failing insert ends the phase with its error.
          if (!r) return r.error();
        }
        return db::DbStatus::ok();
      });
    };
    StartCullRequest r = request();
    // Asks the run for its sidecar phase.
    r.overwrite_xmp = true;
    auto started = start_cull_job(state_, services(phases, models(std::nullopt, std::nullopt)), user_, r);
    // Answering the start error instead of a status makes a caller's "completed" check fail with
    // the reason shown.
    if (!started) return started.message();
    // The job's status is read only after the final progress event has come.
    EXPECT_TRUE(events_.wait_for_end());
    return cat_.value("SELECT status FROM jobs WHERE id = " + std::to_string((*started)["id"].get<std::int64_t>()));
  }

  // Tests clear the debug log first, so entries from earlier tests cannot match.
  static bool logged_with_prefix(const std::string& prefix) {
    for (const auto& entry : base::get_debug_logs()) {
      if (entry.message.starts_with(prefix)) return true;
    }
    return false;
  }

  testing::TempDir photos_;
};

TEST_F(RunSidecarsInACull, ARunWithOverwriteXmpWritesEachLabelsRatingAndColour) {
  base::clear_debug_logs();
  EXPECT_EQ(run_with_labels({{(photos_ / "s.jpg").string(), "selected"},
                             {(photos_ / "r.CR2").string(), "review"},
                             {(photos_ / "x.jpg").string(), "rejected"}}),
            "completed");
  EXPECT_EQ(testing::read_file(photos_ / "s.jpg.xmp"), build_new_packet(rating_label(5, "Green")));
  EXPECT_EQ(testing::read_file(photos_ / "r.xmp"), build_new_packet(rating_label(3, "Blue")));
  EXPECT_EQ(testing::read_file(photos_ / "x.jpg.xmp"), build_new_packet(rating_label(1, "Red")));
  // With nothing failed, the xmp log line has no failed field, unlike the one in the next test.
  EXPECT_TRUE(logged_with_prefix("[cull] phase=xmp wrote=3 duration_ms="));
}

// A run whose sidecars partly failed completes, and says so where the
// photographer and a developer look: the last event, the album log and the
// debug log.
TEST_F(RunSidecarsInACull, SkippedSidecarsAreReportedInTheRunsCompletion) {
  base::clear_debug_logs();
  testing::write_file(photos_ / "not_a_folder", "x");
  const std::string blocked = (photos_ / "not_a_folder" / "a.jpg").string();
  // One blocked photo and one writable one: the run is still expected to complete.
  EXPECT_EQ(run_with_labels({{blocked, "selected"}, {(photos_ / "b.jpg").string(), "selected"}}), "completed");
  EXPECT_EQ(testing::read_file(photos_ / "b.jpg.xmp"), build_new_packet(rating_label(5, "Green")));

  const std::string message =
      "1 of 2 XMP sidecars could not be written; first error: " + blocked + ": Not a directory (os error 20)";
  const auto events = events_.all();
  ASSERT_FALSE(events.empty());
  // The final event says completed, and its message carries the sidecar failure.
  EXPECT_EQ(events.back().second["status"], "completed");
  EXPECT_EQ(events.back().second.value("message", ""), message);
  bool in_album_log = false;
  for (const auto& record : album_log()) {
    // The message is JSON-encoded before searching, so quotes and slashes match how the record is
    // serialised.
    in_album_log |= record.dump().find("\"message\":" + nlohmann::json(message).dump()) != std::string::npos;
  }
  EXPECT_TRUE(in_album_log);
  EXPECT_TRUE(logged_with_prefix("[cull] phase=xmp wrote=1 failed=1 duration_ms="));
  // Logged just after the last event.
  EXPECT_TRUE(testing::eventually([&] {
    // Polled, because this line is written after the last event, which wait_for_end has already
    // seen.
    for (const auto& entry : base::get_debug_logs()) {
      if (entry.message.starts_with("[cull] pipeline done album=" + std::to_string(album_)) &&
          entry.message.ends_with(" warning=" + message)) {
        return true;
      }
    }
    return false;
  }));
}

}  // namespace
}  // namespace lumvane::cull
