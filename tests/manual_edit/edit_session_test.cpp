// Edit sessions on a real edit state: opening (draft, seed, ids, stored
// settings), the warm-up's live frame, flushing the edit record, and closing
// with its file clean-up and crop view.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "manual_edit/edit_record.h"
#include "manual_edit/edit_session.h"
#include "support/edit_session_fixture.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::manual_edit {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Exercises the edit-session functions against the state held by EditSessionFixture: open_session
// builds a draft, shows the seed as the first preview and starts a warm-up render;
// find_edit_session and get_edit_preview look a session up by user and id; flush_sidecar writes
// the edit record; close_session flushes, deletes the session's files and writes or removes the
// crop view. The open helper passes an already decoded image, so no photo decoding takes part.
// Lookups answer "Edit session not found" for an unknown id or another user's session.
class EditSessionTest : public testing::EditSessionFixture {
 protected:
  Result<OpenedSession> open(const fs::path& photo, thumbnails::RgbImage image,
                             std::optional<fs::path> seed = std::nullopt) {
    // Every session opened through this helper is marked not RAW.
    return open_session(state_, kUser, kAlbum, 77, photo, EditDecode{std::move(image), std::move(seed), false});
  }
};

TEST_F(EditSessionTest, DraftFitsWithinNineHundredSixty) {
  struct Case {
    std::uint32_t width, height, draft_width, draft_height;
  };
  // The long side is scaled to 960 with the ratio kept: 6000x4000 becomes 960x640 (4000 x
  // 960/6000), a 960-wide image is left alone, and 4000x1 keeps a height of 1 instead of rounding
  // to 0.
  for (const Case& c : {Case{6000, 4000, 960, 640}, Case{960, 500, 960, 500}, Case{4000, 1, 960, 1}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto opened = open(photo_, testing::solid_image(c.width, c.height, 90, 120, 150));
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_EQ(opened->live_width, c.draft_width);
    EXPECT_EQ(opened->live_height, c.draft_height);
    // The session keeps the full-size image; only the live frame is reduced.
    EXPECT_EQ(find_edit_session(state_, kUser, opened->session_id).value(), std::pair(c.width, c.height));
    // Closing each case's session keeps the cases apart.
    close_session(state_, kUser, opened->session_id);
  }
}

TEST_F(EditSessionTest, OpenAnswersAtOnceAndTheWarmUpWritesTheLiveFrame) {
  fs::create_directories(photo_.parent_path());
  const std::string seed_bytes = testing::make_jpeg(40, 30);
  const fs::path seed = dir_ / "fit.jpg";
  testing::write_file(seed, seed_bytes);

  // The warm-up waits for the develop slot held here, so it cannot have
  // replaced the seed yet when the preview is read.
  std::unique_lock gpu(state_.gpu_slot->mu);
  auto opened = open(photo_, testing::gradient_image(40, 30), seed);
  ASSERT_TRUE(opened) << opened.message();
  // The seed is the first preview, there when the open returns.
  EXPECT_EQ(testing::read_file(opened->preview_path), seed_bytes);
  // Releasing the slot lets the warm-up run; the checks after this do not depend on its timing
  // until the eventually loops.
  gpu.unlock();
  EXPECT_EQ(opened->adjustments, default_adjustments());
  EXPECT_EQ(opened->mask_section_state, MaskSectionState::kAbsent);
  EXPECT_EQ(opened->rrdata_path, dir_ / "shoot" / "a.jpg.rrdata");
  EXPECT_EQ(opened->preview_path, previews_ / "manual_edit" / ("manual_edit_" + opened->session_id + ".jpg"));
  EXPECT_EQ(opened->live_path, previews_ / "manual_edit" / ("manual_edit_" + opened->session_id + "_live.rgba"));
  const std::string& id = opened->session_id;
  // The id has the shape of a random UUID: 36 characters, dashes at indexes 8, 13, 18 and 23,
  // version digit 4 at index 14, a variant digit from 8 to b at index 19, lower-case hex only.
  ASSERT_EQ(id.size(), 36u);
  for (std::size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[dash], '-') << id;
  EXPECT_EQ(id[14], '4') << id;
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;

  std::error_code ec;
  // The live frame is RGBA at the 40x30 size, four bytes a pixel, so it is complete at 4800 bytes;
  // file_size with an error code returns an error value while the file is missing instead of
  // throwing.
  ASSERT_TRUE(testing::eventually([&] { return fs::file_size(opened->live_path, ec) == 40u * 30 * 4; }));
  // The warm-up replaces the seed with its own full render.
  EXPECT_TRUE(testing::eventually([&] { return testing::read_file(opened->preview_path) != seed_bytes; }));
}

TEST_F(EditSessionTest, OpeningReadsTheEditRecordAndTwoOpensAreIndependent) {
  json stored = default_adjustments();
  stored["exposure"] = 0.7;
  // Written before opening so the session starts from exposure 0.7 instead of the defaults.
  ASSERT_TRUE(write_rrdata_sidecar(edit_record_path(photo_), stored));

  auto first = open(photo_, testing::gradient_image(40, 30));
  auto second = open(photo_, testing::gradient_image(40, 30));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->session_id, second->session_id);
  EXPECT_EQ(first->adjustments, stored);

  // Closing one session must leave the other, which shares the same photo and record, fully
  // usable.
  close_session(state_, kUser, first->session_id);
  EXPECT_EQ(get_edit_preview(state_, kUser, first->session_id).message(), "Edit session not found");
  auto still = get_edit_preview(state_, kUser, second->session_id);
  ASSERT_TRUE(still) << still.message();
  EXPECT_EQ(still->preview_path, second->preview_path);
  EXPECT_EQ(still->adjustments, stored);
}

TEST_F(EditSessionTest, ASessionAnswersOnlyItsOwnUser) {
  // s1 belongs to kUser, as the lookup near the end shows.
  insert_session("s1", default_adjustments());
  EXPECT_EQ(find_edit_session(state_, kOtherUser, "s1").message(), "Edit session not found");
  EXPECT_EQ(get_edit_preview(state_, kOtherUser, "s1").message(), "Edit session not found");
  EXPECT_EQ(flush_sidecar(state_, kOtherUser, "s1").message(), "Edit session not found");
  // A close by the wrong user must do nothing: the session stays and no record is flushed, which
  // the two checks below confirm.
  close_session(state_, kOtherUser, "s1");
  EXPECT_TRUE(get_edit_preview(state_, kUser, "s1"));
  EXPECT_FALSE(fs::exists(edit_record_path(photo_)));
}

TEST_F(EditSessionTest, FlushWritesTheRecordAndCancelsOnlyThisSessionsPendingWrite) {
  json settings = default_adjustments();
  settings["contrast"] = 20;
  EditSession& a = insert_session("a", settings);
  auto a_generation = a.sidecar_generation;
  auto b_generation = insert_session("b", default_adjustments()).sidecar_generation;

  ASSERT_TRUE(flush_sidecar(state_, kUser, "a"));
  EXPECT_EQ(read_rrdata_sidecar(edit_record_path(photo_)), settings);
  // Flushing a raises only its own generation from 0 to 1; b's stays 0 although both sessions
  // point at the same photo's record.
  EXPECT_EQ(a_generation->load(), 1u);
  EXPECT_EQ(b_generation->load(), 0u);
  EXPECT_EQ(flush_sidecar(state_, kUser, "nope").message(), "Edit session not found");
}

TEST_F(EditSessionTest, FlushAnswersTheWriteErrorWhenTheRecordCannotBeWritten) {
  insert_session("s", default_adjustments());
  // A folder standing where the record goes fails the rename, root or not.
  fs::create_directories(edit_record_path(photo_) / "x");
  Status blocked = flush_sidecar(state_, kUser, "s");
  ASSERT_FALSE(blocked);
  // The text names the failing step, renaming onto the record path.
  EXPECT_TRUE(blocked.message().starts_with("rename ")) << blocked.message();
  EXPECT_TRUE(blocked.message().ends_with(": Is a directory (os error 21)")) << blocked.message();
  // Removes the blocking folder so the second half starts from a writable path.
  fs::remove_all(edit_record_path(photo_));

  // Root writes into read-only folders.
  if (::geteuid() != 0) {
    ::chmod(photo_.parent_path().c_str(), 0555);
    Status refused = flush_sidecar(state_, kUser, "s");
    ::chmod(photo_.parent_path().c_str(), 0755);
    // Here the write fails earlier, at creating the .tmp file beside the record.
    EXPECT_TRUE(refused.message().ends_with(".tmp: Permission denied (os error 13)")) << refused.message();
  }
}

TEST_F(EditSessionTest, CloseRemovesTheSessionFilesAndKeepsThePreview) {
  EditSession& s = insert_session("c", default_adjustments());
  const fs::path live = s.live_path;
  const fs::path preview = s.preview_path;
  const fs::path zoom = state_.manual_edit_dir / "manual_edit_c_zw_1.jpg";
  // The overlay is not added to zoom_files, yet close must remove it too.
  const fs::path overlay = state_.manual_edit_dir / "manual_edit_c_maskov.r8";
  s.zoom_files.push_back(zoom);
  for (const fs::path& p : {live, preview, zoom, overlay}) testing::write_file(p, "x");

  close_session(state_, kUser, "c");
  EXPECT_FALSE(fs::exists(live));
  EXPECT_FALSE(fs::exists(zoom));
  EXPECT_FALSE(fs::exists(overlay));
  EXPECT_TRUE(fs::exists(preview));
  // The close flushed the settings first.
  EXPECT_EQ(read_rrdata_sidecar(edit_record_path(photo_)), default_adjustments());
  EXPECT_EQ(get_edit_preview(state_, kUser, "c").message(), "Edit session not found");

  // A second close, and a close of an id never opened, change nothing.
  fs::remove(edit_record_path(photo_));
  // The record was deleted first, so its absence after these calls shows neither close flushed
  // again.
  close_session(state_, kUser, "c");
  close_session(state_, kUser, "never");
  EXPECT_FALSE(fs::exists(edit_record_path(photo_)));
  EXPECT_TRUE(fs::exists(preview));
}

TEST_F(EditSessionTest, CloseWritesTheCropViewForARotationAndRemovesItOtherwise) {
  insert_session("turned", [] {
    json s = default_adjustments();
    s["rotation"] = 2;
    return s;
  }());
  ASSERT_FALSE(fs::exists(crop_view()));
  // Rotation 2 with no view on disk makes close render one.
  close_session(state_, kUser, "turned");
  const std::string view = testing::read_file(crop_view());
  ASSERT_GE(view.size(), 2u);
  // Only the first two bytes are checked, enough to tell an image was written rather than an empty
  // or text file.
  EXPECT_EQ(view.substr(0, 2), "\xFF\xD8");

  // An existing view is kept while the settings still rotate.
  testing::write_file(crop_view(), "kept");
  insert_session("again", [] {
    json s = default_adjustments();
    s["rotation"] = 2;
    return s;
  }());
  close_session(state_, kUser, "again");
  // Close does not overwrite it, so the text written above comes back unchanged.
  EXPECT_EQ(testing::read_file(crop_view()), "kept");

  insert_session("straight", [] {
    json s = default_adjustments();
    s["rotation"] = 0.005;
    return s;
  }());
  close_session(state_, kUser, "straight");
  // A rotation of 0.005 counts as straight, so close removes the view; the exact cut-off between
  // the two values is not pinned here.
  EXPECT_FALSE(fs::exists(crop_view()));
}

}  // namespace
}  // namespace lumvane::manual_edit
