// Renders while the user edits: the live frame and the preview JPEG of new
// settings, the settled preview, and its delayed sidecar write on a clock the
// test moves by hand.
#include "manual_edit/session_previews.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "manual_edit/edit_commands.h"
#include "manual_edit/edit_record.h"
#include "manual_edit/edit_session.h"
#include "support/edit_session_fixture.h"
#include "support/files.h"

namespace lumvane::manual_edit {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

class SessionPreviewsTest : public testing::EditSessionFixture {};

// The inode of a path, or 0 when stat fails.
std::uint64_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(SessionPreviewsTest, InteractiveRendersTheDraftIntoTheLiveFrameAndWritesNoSidecar) {
  // Only the draft is rendered, whatever the size of the base.
  insert_session("s", default_adjustments(), testing::solid_image(6000, 4000, 80, 90, 100),
                 testing::solid_image(960, 640, 80, 90, 100));
  const json settings = settings_with("exposure", 0.5);
  auto preview = set_adjustments(state_, kUser, "s", settings, PreviewRender::kInteractive);
  ASSERT_TRUE(preview) << preview.message();

  const fs::path live = state_.manual_edit_dir / "manual_edit_s_live.rgba";
  EXPECT_EQ(preview->preview_path, live);
  // 960 × 640 pixels at 4 bytes each (RGBA) is 2,457,600 bytes.
  EXPECT_EQ(fs::file_size(live), 2'457'600u);
  // ordered_json keeps insertion order, so the dump pins both the key order and the values.
  EXPECT_EQ(edit_preview_response(*preview).dump(), nlohmann::ordered_json({{"previewPath", live.string()},
                                                                            {"adjustments", settings},
                                                                            {"width", 960},
                                                                            {"height", 640},
                                                                            {"rgbaRaw", true}})
                                                        .dump());
  // An interactive render writes no sidecar; the new settings are kept only in the session.
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_EQ(get_edit_preview(state_, kUser, "s")->adjustments, settings);
}

// A full render returns only after the JPEG preview and the sidecar are on disk. It answers a crop
// view because the rotation is not zero.
TEST_F(SessionPreviewsTest, AFullRenderWritesThePreviewAndTheSidecarsBeforeItReturns) {
  insert_session("s", default_adjustments());
  const json settings = settings_with("rotation", 2);
  auto preview = set_adjustments(state_, kUser, "s", settings, PreviewRender::kFull);
  ASSERT_TRUE(preview) << preview.message();

  EXPECT_EQ(preview->preview_path, state_.manual_edit_dir / "manual_edit_s.jpg");
  EXPECT_EQ(testing::read_file(preview->preview_path).substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(preview->crop_view, crop_view());
  const json response = json::parse(edit_preview_response(*preview).dump());
  // The size and rgbaRaw keys belong only to live-frame answers.
  EXPECT_FALSE(response.contains("width"));
  EXPECT_FALSE(response.contains("height"));
  EXPECT_FALSE(response.contains("rgbaRaw"));
  EXPECT_EQ(response["cropViewPath"], crop_view().string());
  EXPECT_EQ(read_rrdata_sidecar(record()), settings);

  // Without crop or rotation the crop view goes and no path is answered.
  auto straight = set_adjustments(state_, kUser, "s", default_adjustments(), PreviewRender::kFull);
  ASSERT_TRUE(straight) << straight.message();
  EXPECT_FALSE(straight->crop_view);
  EXPECT_FALSE(fs::exists(crop_view()));
}

TEST_F(SessionPreviewsTest, RefusalsChangeNothing) {
  insert_session("s", default_adjustments());
  // An array, a null and a string: each must be refused with the same message, before the session
  // is touched.
  for (const json& not_object : {json::array({1}), json(nullptr), json("exposure")}) {
    SCOPED_TRACE(not_object.dump());
    auto refused = set_adjustments(state_, kUser, "s", not_object, PreviewRender::kFull);
    EXPECT_EQ(refused.message(), "adjustments must be a JSON object");
  }
  EXPECT_EQ(set_adjustments(state_, kUser, "gone", default_adjustments(), PreviewRender::kFull).message(),
            "Edit session not found");
  EXPECT_EQ(set_adjustments(state_, kOtherUser, "s", default_adjustments(), PreviewRender::kFull).message(),
            "Edit session not found");
  EXPECT_EQ(settle_preview(state_, kOtherUser, "s").message(), "Edit session not found");
  // None of the refusals above may change the settings or leave a preview or record behind.
  EXPECT_EQ(get_edit_preview(state_, kUser, "s")->adjustments, default_adjustments());
  EXPECT_FALSE(fs::exists(state_.manual_edit_dir / "manual_edit_s.jpg"));
  EXPECT_FALSE(fs::exists(record()));
}

TEST_F(SessionPreviewsTest, AFailedRenderKeepsTheNewSettings) {
  insert_session("s", default_adjustments());
  // A folder where the live frame goes makes its write fail.
  fs::create_directories(state_.manual_edit_dir / "manual_edit_s_live.rgba" / "x");
  const json settings = settings_with("contrast", 30);
  auto failed = set_adjustments(state_, kUser, "s", settings, PreviewRender::kInteractive);
  ASSERT_FALSE(failed);
  // The OS error text is passed through at the end of the message; on Linux, error 21 is EISDIR.
  EXPECT_TRUE(failed.message().ends_with("Is a directory (os error 21)")) << failed.message();
  // The settings are stored before the render, so they survive the failed write.
  EXPECT_EQ(get_edit_preview(state_, kUser, "s")->adjustments, settings);
}

// A settle writes its JPEG at once, but the sidecar only after 300 ms on the test clock.
TEST_F(SessionPreviewsTest, SettleWritesThePreviewNowAndTheSidecarsOnlyAfterTheDelay) {
  insert_session("s", settings_with("rotation", 2));
  auto settled = settle_preview(state_, kUser, "s");
  ASSERT_TRUE(settled) << settled.message();
  EXPECT_EQ(settled->preview_path, state_.manual_edit_dir / "manual_edit_s.jpg");
  EXPECT_EQ(testing::read_file(settled->preview_path).substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(settled->crop_view, crop_view());
  EXPECT_EQ(json::parse(edit_preview_response(*settled).dump()).size(), 3u);  // and cropViewPath

  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  EXPECT_FALSE(fs::exists(record()));
  // At 299 ms the write is still asleep and the record must not exist; 1 ms more wakes it.
  clock_->advance(milliseconds(299));
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  EXPECT_FALSE(fs::exists(record()));
  clock_->advance(milliseconds(1));
  ASSERT_TRUE(workers_idle());
  EXPECT_EQ(read_rrdata_sidecar(record()), settings_with("rotation", 2));
}

// The first settle sleeps from 0 ms and the second from 100 ms, so their delays end at 300 ms and
// 400 ms.
TEST_F(SessionPreviewsTest, TwoSettlesWithinTheDelayWriteOnceWithTheSecondSettings) {
  insert_session("s", default_adjustments());
  ASSERT_TRUE(set_adjustments(state_, kUser, "s", settings_with("exposure", 1), PreviewRender::kInteractive));
  ASSERT_TRUE(settle_preview(state_, kUser, "s"));
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  clock_->advance(milliseconds(100));
  ASSERT_TRUE(set_adjustments(state_, kUser, "s", settings_with("exposure", 2), PreviewRender::kInteractive));
  ASSERT_TRUE(settle_preview(state_, kUser, "s"));
  ASSERT_TRUE(clock_->wait_for_sleepers(2));

  // The first settle's time is up, the second's is not: nothing is written.
  clock_->advance(milliseconds(200));
  // Waits until only the second settle's worker is left. The first one finished without writing,
  // because a newer settle had replaced it.
  ASSERT_TRUE(testing::eventually([&] { return state_.workers->running() == 1; }));
  EXPECT_FALSE(fs::exists(record()));

  // At 400 ms the second delay ends, and the record holds exposure 2.
  clock_->advance(milliseconds(100));
  ASSERT_TRUE(workers_idle());
  EXPECT_EQ(read_rrdata_sidecar(record()), settings_with("exposure", 2));
}

// The close writes the record at once; the settle's pending write must then do nothing.
TEST_F(SessionPreviewsTest, ASettleFollowedByACloseWritesOnlyThroughTheClose) {
  insert_session("s", settings_with("exposure", 1));
  ASSERT_TRUE(settle_preview(state_, kUser, "s"));
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  close_session(state_, kUser, "s");
  ASSERT_TRUE(fs::exists(record()));
  // Kept so that a later replacement of the file can be detected.
  const std::uint64_t written_by_close = inode_of(record());

  clock_->advance(milliseconds(300));
  ASSERT_TRUE(workers_idle());
  // Every write replaces the file, so a second write would show a new inode.
  EXPECT_EQ(inode_of(record()), written_by_close);
}

// A flush for a different session must not cancel or take over session a's pending write.
TEST_F(SessionPreviewsTest, AnotherSessionsFlushLeavesAPendingWrite) {
  insert_session("a", settings_with("exposure", 1));
  ASSERT_TRUE(settle_preview(state_, kUser, "a"));
  ASSERT_TRUE(clock_->wait_for_sleepers(1));

  const fs::path other_photo = dir_ / "shoot" / "b.jpg";
  // Session b gets its own photo and record path, so its flush writes a different file.
  manual_edit::EditSession& b = insert_session("b", default_adjustments());
  b.photo_path = other_photo;
  b.rrdata_path = edit_record_path(other_photo);
  ASSERT_TRUE(flush_sidecar(state_, kUser, "b"));

  clock_->advance(milliseconds(300));
  ASSERT_TRUE(workers_idle());
  // After the delay, a's own write still lands with its settings.
  EXPECT_EQ(read_rrdata_sidecar(record()), settings_with("exposure", 1));
}

TEST_F(SessionPreviewsTest, ADueWriteIsMadeWhenTheStateGoesAtExit) {
  // The pending write is asleep and its delay never ends on the test clock.
  insert_session("s", settings_with("exposure", 1));
  ASSERT_TRUE(settle_preview(state_, kUser, "s"));
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  // What the state's end does at exit, with the clock never moved.
  state_.workers.reset();
  // Resetting the workers must still carry out the write, with the settings scheduled.
  EXPECT_EQ(read_rrdata_sidecar(record()), settings_with("exposure", 1));
}

}  // namespace
}  // namespace lumvane::manual_edit
